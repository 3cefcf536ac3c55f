/*
 * Loads the window module at run time; null means failure, told in `why_not`.
 */
#include "devices/audio/sound_module.hpp"
#include "devices/window/window_module.hpp"

namespace kuvero {

const WindowModule* window_module(std::string& why_not) {
    // The cast checks nothing: what comes back must be a WindowModule.
    const auto* module =
        static_cast<const WindowModule*>(load_module(sdl_module_file, "kuvero_window_module", module_version, why_not));
    if (!module) why_not = "cannot open a window: " + why_not;
    return module;
}

}  // namespace kuvero
