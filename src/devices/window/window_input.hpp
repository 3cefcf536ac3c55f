// What the window's keyboard and game controllers give the device: a key for
// the game, or one of the keys the window keeps for itself. No SDL here, so
// that the window device and its port can be read and built without it.
#pragma once

#include "console/keys.hpp"

namespace kuvero {

struct WindowInput {
    enum class Kind { key, pause, toggle_fullscreen };
    Kind kind = Kind::key;
    Key key{};
    bool operator==(const WindowInput&) const = default;
};

}  // namespace kuvero
