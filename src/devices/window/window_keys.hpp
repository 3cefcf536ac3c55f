// The window's keyboard: SDL's key and text events turned into the codes the
// game reads, through the PC key table. Typed text comes through SDL's text
// input and becomes code page 437 (a character it lacks is dropped); keys
// without a character, and keys with Ctrl or Alt, are read from the key
// events; the keypad is read as a PC keypad. The keys the window keeps for
// itself (Alt+Enter, Pause) are told apart and never become game keys.
#pragma once

#include <SDL.h>

#include <map>
#include <optional>
#include <vector>

#include "console/keys.hpp"
#include "devices/keyboard/pc_keys.hpp"
#include "devices/window/window_port.hpp"

namespace kuvero {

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

// Game controllers, as SDL's game controller API names their buttons (its
// mapping database puts every known pad in the same places): the D-pad and
// the left stick are the arrows, A and Start are Enter (which starts a
// normal game at the menu and ends a name), B and Back are Esc, X, Y and the
// shoulder buttons are 0, + and -. One key a press: a button or the stick
// held gives nothing more until it is let go.
class GamepadReader {
public:
    void button_down(SDL_JoystickID pad, Uint8 button, std::vector<WindowInput>& out);
    void axis(SDL_JoystickID pad, Uint8 axis, Sint16 value, std::vector<WindowInput>& out);
    void removed(SDL_JoystickID pad);

    // How far the stick must go to be a direction, and how near the middle
    // it must come back before it gives the next (of 32767).
    static constexpr int stick_on = 16000;
    static constexpr int stick_off = 10000;

private:
    struct Stick {
        int x = 0;
        int y = 0;
        std::optional<NamedKey> held;
    };
    std::map<SDL_JoystickID, Stick> sticks_;
};

}  // namespace kuvero
