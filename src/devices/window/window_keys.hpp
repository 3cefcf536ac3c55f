// The window's keyboard: SDL's key and text events turned into the codes the
// game reads, through the PC key table. Typed text comes through SDL's text
// input and becomes code page 437 (a character it lacks is dropped); keys
// without a character, and keys with Ctrl or Alt, are read from the key
// events; the keypad is read as a PC keypad. The keys the window keeps for
// itself (Alt+Enter, Pause) are told apart and never become game keys.
#pragma once

#include <SDL.h>

#include <vector>

#include "console/keys.hpp"
#include "devices/keyboard/pc_keys.hpp"

namespace kuvero {

struct WindowInput {
    enum class Kind { key, pause, toggle_fullscreen };
    Kind kind = Kind::key;
    Key key{};
    bool operator==(const WindowInput&) const = default;
};

class WindowKeyReader {
public:
    void key_down(const SDL_Keysym& sym, std::vector<WindowInput>& out);
    void key_up(const SDL_Keysym& sym, std::vector<WindowInput>& out);
    // SDL's text input: UTF-8, one or more characters.
    void text(const char* utf8, std::vector<WindowInput>& out);

private:
    // The text that SDL sends after a key already read from its key event
    // (a keypad digit, Alt+letter) is dropped.
    bool drop_next_text_ = false;
    AltKeypadEntry alt_entry_;
};

}  // namespace kuvero
