// The game in a window, as `kuvero` runs it, with a game controller that
// standard input plays: SDL's virtual joystick driver makes the pad, in this
// process, so the window finds it as it would find a real one. One command
// a line:
//     plug              the pad is plugged in
//     unplug            it is pulled out
//     press BUTTON      BUTTON as SDL's game controller API names it (a, b, dpup, start, ...)
//     release BUTTON
//     axis AXIS VALUE   leftx, lefty, ... to VALUE (-32768 to 32767)
// Every line is answered "ok" or "error: why" on standard error.
#include <SDL.h>
#include <signal.h>

#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/options.hpp"
#include "app/run.hpp"
#include "support/virtual_pad.hpp"

namespace {

SDL_Joystick* pad = nullptr;

std::string plug() {
    if (pad) return "already plugged in";
    pad = kuvero::plug_virtual_pad();
    return pad ? "" : SDL_GetError();
}

std::string unplug() {
    if (!pad) return "not plugged in";
    const bool found = kuvero::unplug_virtual_pad(pad);
    pad = nullptr;
    return found ? "" : "the pad was not found";
}

std::string command(const std::string& line) {
    std::istringstream in(line);
    std::string verb, name;
    int value = 0;
    in >> verb >> name >> value;
    if (verb == "plug") return plug();
    if (verb == "unplug") return unplug();
    if (!pad) return "not plugged in";
    if (verb == "press" || verb == "release") {
        const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name.c_str());
        if (b == SDL_CONTROLLER_BUTTON_INVALID) return "no button " + name;
        return SDL_JoystickSetVirtualButton(pad, b, verb == "press" ? SDL_PRESSED : SDL_RELEASED) == 0 ? ""
                                                                                                      : SDL_GetError();
    }
    if (verb == "axis") {
        const SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(name.c_str());
        if (a == SDL_CONTROLLER_AXIS_INVALID) return "no axis " + name;
        return SDL_JoystickSetVirtualAxis(pad, a, static_cast<Sint16>(value)) == 0 ? "" : SDL_GetError();
    }
    return "no command " + verb;
}

}  // namespace

int main(int argc, char** argv) {
    // The program's signal thread takes these; ours must leave them to it.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        std::cerr << "cannot start SDL's joysticks: " << SDL_GetError() << "\n";
        return 2;
    }
    std::thread([] {
        for (std::string line; std::getline(std::cin, line);) {
            const std::string error = command(line);
            std::cerr << (error.empty() ? "ok" : "error: " + error) << std::endl;
        }
    }).detach();
    kuvero::OptionsResult parsed = kuvero::parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::cerr << parsed.error << "\n";
        return 2;
    }
    return kuvero::run(parsed.options);
}
