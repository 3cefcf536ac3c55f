/*
 * Looks for a display by environment alone; a variable set but empty counts as none.
 */
#include <cstdlib>

#include "devices/window/window_module.hpp"

namespace kuvero {

bool display_named() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace kuvero
