#include "devices/window/wayland_connection.hpp"

#include <SDL_syswm.h>
#include <dlfcn.h>

#include <cstdlib>

#include "console/messages.hpp"

namespace kuvero {
namespace {

using GetError = int (*)(void* display);

void* watched = nullptr;          // the window's wl_display
GetError display_error = nullptr;  // libwayland-client's wl_display_get_error

}  // namespace

// The Wayland library is SDL's own, already loaded with it where SDL speaks
// Wayland: it is looked up there, not linked.
void watch_wayland_connection(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND || !info.info.wl.display) return;
    void* library = ::dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return;
    display_error = reinterpret_cast<GetError>(::dlsym(library, "wl_display_get_error"));
    if (display_error) watched = info.info.wl.display;
#else
    (void)window;
#endif
}

void forget_wayland_connection() { watched = nullptr; }

// A connection that failed keeps its error: every later call on it fails.
bool wayland_connection_broke() { return watched && display_error && display_error(watched) != 0; }

std::string wayland_connection_break_message() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return "the window is gone: the connection to the Wayland display " + printable(name && *name ? name : "wayland-0") +
           " broke (the compositor ended, or the link to it)";
}

}  // namespace kuvero
