// The sound device's side of the SDL module (kuvero-sdl.so): the program
// loads it, and SDL2 with it, only when sound is to be played.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "devices/audio/sound_output.hpp"
#include "devices/common/loadable_module.hpp"

namespace kuvero {

constexpr const char* sdl_module_file = "kuvero-sdl.so";

struct SoundModule {
    ModuleHeader header;
    // As open_sound_output and sound_report.
    std::unique_ptr<SoundOutput> (*open)(std::string& why_not);
    std::string (*report)();
    // Runs `work` on a thread SDL made, and waits for it to end.
    void (*run_on_own_thread)(const std::function<void()>& work);
};

// The SDL sound device itself, in the module (and in the tests of it).
std::unique_ptr<SoundOutput> open_sdl_sound_output(std::string& why_not);
std::string sdl_sound_report();
void run_on_sdl_thread(const std::function<void()>& work);

}  // namespace kuvero
