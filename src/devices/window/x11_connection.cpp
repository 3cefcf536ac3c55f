#include "devices/window/x11_connection.hpp"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "console/messages.hpp"

namespace kuvero {
namespace {

std::atomic<bool> broke{false};
std::atomic<Display*> watched{nullptr};
std::mutex name_lock;
std::string display_name;  // under name_lock

// Returning, rather than ending the process: every later call on the dead
// connection returns at once, and the game can end by its usual path.
void on_io_error_exit(Display*, void*) {}

// Xlib calls this where it would print its own lines and end the process.
// The window's own connection then lives on, dead; SDL's others (its
// wake-ups') it cannot keep from ending the process, but they only break
// after the window's own, or with a signal that comes at the same moment.
int on_io_error(Display* display) {
    const bool first = !broke.exchange(true);
    if (display != watched.load() && first) {
        const std::string line = "kuvero: " + x_connection_break_message() + "; the table was not saved\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    return 0;
}

}  // namespace

void watch_x_connection(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return;
    Display* display = info.info.x11.display;
    {
        std::lock_guard<std::mutex> hold(name_lock);
        const char* name = DisplayString(display);
        display_name = name ? name : "";
    }
    watched = display;
    XSetIOErrorHandler(on_io_error);
    XSetIOErrorExitHandler(display, on_io_error_exit, nullptr);
}

std::optional<bool> x_key_press_with_alt(const SDL_Event& e) {
    if (e.type != SDL_SYSWMEVENT || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return std::nullopt;
    const XEvent& x = e.syswm.msg->msg.x11.event;
    if (x.type != KeyPress) return std::nullopt;
    return (x.xkey.state & Mod1Mask) != 0;
}

bool x_connection_broke() { return broke.load(); }

std::string x_connection_break_message() {
    std::lock_guard<std::mutex> hold(name_lock);
    return "the window is gone: the connection to the X display " + printable(display_name) +
           " broke (the server ended, or the link to it)";
}

}  // namespace kuvero
