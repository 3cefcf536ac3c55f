// The window's side of the SDL module (kuvero-sdl.so, with the sound
// device): the program loads it, and SDL2 with it, only to open a window.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "devices/common/loadable_module.hpp"
#include "devices/pixels/frame_scale.hpp"
#include "devices/window/window_port.hpp"

namespace kuvero {

struct WindowSettings {
    Aspect aspect = Aspect::four_by_three;
    bool fullscreen = false;
    // The window's size (in the desktop's points) as it was kept; none: the
    // largest whole multiple of the picture that fits.
    std::optional<Size> size;
    // The demo file the window replays (its name as given); none: a game.
    std::optional<std::string> replay_of;
};

struct WindowModule {
    ModuleHeader header;
    // The module's catch_ending_signals, release_ending_signals,
    // SdlWindow::open and sdl_done (sdl_window.hpp).
    bool (*catch_signals)(std::string& why_not);
    void (*release_signals)();
    std::unique_ptr<WindowPort> (*open)(const WindowSettings& settings, std::string& why_not);
    void (*done)();
    // Once the connection to the display broke (x11_connection.hpp,
    // wayland_connection.hpp), what to say of it; else empty.
    std::string (*display_lost)();
};

// The window module, or null with the reason (the window cannot be opened).
const WindowModule* window_module(std::string& why_not);

// A display to open a window on is named in the environment (DISPLAY or
// WAYLAND_DISPLAY, not empty).
bool display_named();

}  // namespace kuvero
