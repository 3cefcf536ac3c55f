// The SDL module's entry points: the window and the sound device, which the
// program finds by these names once it has loaded the module.
#include "devices/audio/sound_module.hpp"
#include "devices/window/sdl_window.hpp"
#include "devices/window/wayland_connection.hpp"
#include "devices/window/x11_connection.hpp"

namespace kuvero {
namespace {

std::unique_ptr<WindowPort> open_sdl_window(const WindowSettings& settings, std::string& why_not) {
    return SdlWindow::open(settings, why_not);
}

std::string display_lost() {
    if (x_connection_broke()) return x_connection_break_message();
    if (wayland_connection_broke()) return wayland_connection_break_message();
    return {};
}

constexpr WindowModule window_entries{{module_version}, catch_ending_signals, release_ending_signals,
                                      open_sdl_window, sdl_done, display_lost};
#if KUVERO_SOUND_DEVICE
constexpr SoundModule sound_entries{{module_version}, open_sdl_sound_output, sdl_sound_report, run_on_sdl_thread};
#endif

}  // namespace
}  // namespace kuvero

extern "C" __attribute__((visibility("default"))) const void* kuvero_window_module() {
    return &kuvero::window_entries;
}
#if KUVERO_SOUND_DEVICE
extern "C" __attribute__((visibility("default"))) const void* kuvero_sound_module() {
    return &kuvero::sound_entries;
}
#endif
