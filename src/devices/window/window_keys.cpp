/*
 * Turns SDL key, text and controller events into entries appended to the caller's `out`, in the
 * order the events come. A key press is read either from its key event or from the text that
 * follows it: key_down takes named keys and keys with Ctrl or left Alt, and leaves a flag telling
 * text to skip what SDL types for them. Digits typed on the keypad under Alt gather in a shared
 * entry until key_up sees Alt released. Controllers keep one stick state for each pad, so that a
 * movement gives a key only when its direction changes.
 */
#include "devices/window/window_keys.hpp"

#include <optional>
#include <string_view>

#include "console/cp437.hpp"
#include "console/utf8.hpp"

namespace kuvero {
namespace {

// Looked up by position, not by the layout's character, so keypad digits stay distinct from the
// digits of the main row. NumLock plays no part here; key_down passes it on to named_key.
std::optional<NamedKey> named(SDL_Scancode code) {
    switch (code) {
    case SDL_SCANCODE_UP: return NamedKey::up;
    case SDL_SCANCODE_DOWN: return NamedKey::down;
    case SDL_SCANCODE_LEFT: return NamedKey::left;
    case SDL_SCANCODE_RIGHT: return NamedKey::right;
    case SDL_SCANCODE_HOME: return NamedKey::home;
    case SDL_SCANCODE_END: return NamedKey::end;
    case SDL_SCANCODE_PAGEUP: return NamedKey::page_up;
    case SDL_SCANCODE_PAGEDOWN: return NamedKey::page_down;
    case SDL_SCANCODE_INSERT: return NamedKey::insert;
    case SDL_SCANCODE_DELETE: return NamedKey::del;
    case SDL_SCANCODE_F1: return NamedKey::f1;
    case SDL_SCANCODE_F2: return NamedKey::f2;
    case SDL_SCANCODE_F3: return NamedKey::f3;
    case SDL_SCANCODE_F4: return NamedKey::f4;
    case SDL_SCANCODE_F5: return NamedKey::f5;
    case SDL_SCANCODE_F6: return NamedKey::f6;
    case SDL_SCANCODE_F7: return NamedKey::f7;
    case SDL_SCANCODE_F8: return NamedKey::f8;
    case SDL_SCANCODE_F9: return NamedKey::f9;
    case SDL_SCANCODE_F10: return NamedKey::f10;
    case SDL_SCANCODE_F11: return NamedKey::f11;
    case SDL_SCANCODE_F12: return NamedKey::f12;
    case SDL_SCANCODE_RETURN: return NamedKey::enter;
    case SDL_SCANCODE_ESCAPE: return NamedKey::escape;
    case SDL_SCANCODE_BACKSPACE: return NamedKey::backspace;
    case SDL_SCANCODE_TAB: return NamedKey::tab;
    case SDL_SCANCODE_KP_0: return NamedKey::keypad_0;
    case SDL_SCANCODE_KP_1: return NamedKey::keypad_1;
    case SDL_SCANCODE_KP_2: return NamedKey::keypad_2;
    case SDL_SCANCODE_KP_3: return NamedKey::keypad_3;
    case SDL_SCANCODE_KP_4: return NamedKey::keypad_4;
    case SDL_SCANCODE_KP_5: return NamedKey::keypad_5;
    case SDL_SCANCODE_KP_6: return NamedKey::keypad_6;
    case SDL_SCANCODE_KP_7: return NamedKey::keypad_7;
    case SDL_SCANCODE_KP_8: return NamedKey::keypad_8;
    case SDL_SCANCODE_KP_9: return NamedKey::keypad_9;
    case SDL_SCANCODE_KP_PERIOD: return NamedKey::keypad_period;
    case SDL_SCANCODE_KP_DIVIDE: return NamedKey::keypad_slash;
    case SDL_SCANCODE_KP_MULTIPLY: return NamedKey::keypad_star;
    case SDL_SCANCODE_KP_MINUS: return NamedKey::keypad_minus;
    case SDL_SCANCODE_KP_PLUS: return NamedKey::keypad_plus;
    case SDL_SCANCODE_KP_ENTER: return NamedKey::keypad_enter;
    default: return std::nullopt;
    }
}

// The key of the main block by its US-layout character: the layout's own
// when it is plain ASCII, else where the key sits.
std::optional<char> main_block_char(const SDL_Keysym& sym) {
    // On a French layout the key in the US Q position has sym 'a' and gives 'a'; on a Russian one
    // the key in the US A position has a Cyrillic sym, past 0x7F, and falls through to its
    // scancode, again 'a'.
    if (sym.sym > ' ' && sym.sym < 0x7F) return static_cast<char>(sym.sym);
    if (sym.sym == ' ') return ' ';
    SDL_Scancode s = sym.scancode;
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return static_cast<char>('a' + (s - SDL_SCANCODE_A));
    // SDL numbers the scancodes 1 to 9 in a row with 0 after 9, so 0 needs its own case below.
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return static_cast<char>('1' + (s - SDL_SCANCODE_1));
    switch (s) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_MINUS: return '-';
    case SDL_SCANCODE_EQUALS: return '=';
    case SDL_SCANCODE_LEFTBRACKET: return '[';
    case SDL_SCANCODE_RIGHTBRACKET: return ']';
    case SDL_SCANCODE_BACKSLASH: return '\\';
    case SDL_SCANCODE_SEMICOLON: return ';';
    case SDL_SCANCODE_APOSTROPHE: return '\'';
    case SDL_SCANCODE_GRAVE: return '`';
    case SDL_SCANCODE_COMMA: return ',';
    case SDL_SCANCODE_PERIOD: return '.';
    case SDL_SCANCODE_SLASH: return '/';
    default: return std::nullopt;
    }
}

// The right Alt is left alone: on many layouts it is AltGr, which types
// characters through the text input.
Modifiers modifiers(Uint16 mod) {
    return Modifiers{(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_LALT) != 0};
}

// An empty key adds nothing, so callers can hand over a lookup's result without testing it.
void put_key(std::vector<WindowInput>& out, const std::optional<Key>& key) {
    if (key) out.push_back(WindowInput{WindowInput::Kind::key, *key});
}

}  // namespace

void WindowKeyReader::key_down(const SDL_Keysym& sym, std::vector<WindowInput>& out) {
    // An arrow sets the flag but no text follows it; without this reset the next letter typed
    // would be swallowed.
    drop_next_text_ = false;
    const Modifiers mods = modifiers(sym.mod);
    if (sym.scancode == SDL_SCANCODE_PAUSE) {
        out.push_back(WindowInput{WindowInput::Kind::pause});
        return;
    }
    std::optional<NamedKey> key = named(sym.scancode);
    // Either Alt counts here, unlike in `mods`, which knows only the left one. The keypad's Enter
    // has another name and does not match.
    if (key == NamedKey::enter && (sym.mod & KMOD_ALT) != 0) {
        out.push_back(WindowInput{WindowInput::Kind::toggle_fullscreen});
        return;
    }
    if (key) {
        drop_next_text_ = true;
        // With Alt held the digit only joins the number being entered; nothing reaches `out` until
        // Alt is let go.
        if (std::optional<int> digit = keypad_digit(*key); digit && mods.alt) {
            alt_entry_.digit(*digit);
            return;
        }
        put_key(out, named_key(*key, mods, (sym.mod & KMOD_NUM) != 0));
        return;
    }
    if (!mods.alt && !mods.ctrl) return;  // a typed character comes as text
    drop_next_text_ = true;
    std::optional<char> c = main_block_char(sym);
    if (!c) return;
    // With both Ctrl and Alt held, Alt decides.
    put_key(out, mods.alt ? alt_key(*c) : ctrl_key(*c));
}

void WindowKeyReader::key_up(const SDL_Keysym& sym, std::vector<WindowInput>& out) {
    if (sym.scancode == SDL_SCANCODE_LALT) put_key(out, alt_entry_.alt_released());
}

void WindowKeyReader::text(const char* utf8, std::vector<WindowInput>& out) {
    if (drop_next_text_) {
        drop_next_text_ = false;
        return;
    }
    // SDL gives well-formed UTF-8; a broken or overlong sequence is dropped all the same.
    for (std::string_view rest(utf8); !rest.empty();) {
        const Utf8Char c = decode_utf8(rest);
        // Each text event is decoded by itself, so a sequence cut short at its end can never be
        // completed.
        if (c.kind == Utf8Char::Kind::incomplete) break;
        rest.remove_prefix(c.used);
        // Control characters are skipped, since keys such as Enter and Backspace already came
        // through key_down.
        if (c.kind != Utf8Char::Kind::character || c.ch < 0x20 || c.ch == 0x7F) continue;
        if (std::optional<std::uint8_t> b = unicode_to_cp437(c.ch)) put_key(out, Key::plain(*b));
    }
}

namespace {

std::optional<Key> gamepad_button_key(Uint8 button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return named_key(NamedKey::up, {}, false);
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return named_key(NamedKey::down, {}, false);
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return named_key(NamedKey::left, {}, false);
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return named_key(NamedKey::right, {}, false);
    case SDL_CONTROLLER_BUTTON_A:
    case SDL_CONTROLLER_BUTTON_START: return named_key(NamedKey::enter, {}, false);
    case SDL_CONTROLLER_BUTTON_B:
    case SDL_CONTROLLER_BUTTON_BACK: return named_key(NamedKey::escape, {}, false);
    case SDL_CONTROLLER_BUTTON_X: return Key::plain('0');
    case SDL_CONTROLLER_BUTTON_Y: return Key::plain('+');
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return Key::plain('-');
    default: return std::nullopt;
    }
}

// The stick's direction: the axis it leans along, well past the middle and
// plainly more than along the other; in between, the one it had.
std::optional<NamedKey> stick_direction(int x, int y, std::optional<NamedKey> held) {
    const int ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
    const int most = ax > ay ? ax : ay;
    // Both axes are near the middle: the direction is let go, and the same one can give a key
    // again.
    if (most < GamepadReader::stick_off) return std::nullopt;
    // Between the two limits nothing changes: a stick held right that wavers from 16500 to 15500
    // and back gives no second key.
    if (most < GamepadReader::stick_on) return held;
    // One axis must exceed the other by more than half: x 20000, y 12000 is right (40000 > 36000),
    // while x 20000, y 15000 is too near the diagonal and keeps the held direction.
    if (ax * 2 > ay * 3) return x < 0 ? NamedKey::left : NamedKey::right;
    if (ay * 2 > ax * 3) return y < 0 ? NamedKey::up : NamedKey::down;
    return held;
}

}  // namespace

void GamepadReader::button_down(SDL_JoystickID, Uint8 button, std::vector<WindowInput>& out) {
    put_key(out, gamepad_button_key(button));
}

void GamepadReader::axis(SDL_JoystickID pad, Uint8 axis, Sint16 value, std::vector<WindowInput>& out) {
    // Tested before the lookup below, which would otherwise create an entry for a pad whose
    // trigger or right stick moved.
    if (axis != SDL_CONTROLLER_AXIS_LEFTX && axis != SDL_CONTROLLER_AXIS_LEFTY) return;
    Stick& stick = sticks_[pad];
    (axis == SDL_CONTROLLER_AXIS_LEFTX ? stick.x : stick.y) = value;
    // An event carries one axis only, so the other comes from what was stored before.
    std::optional<NamedKey> now = stick_direction(stick.x, stick.y, stick.held);
    if (now && now != stick.held) put_key(out, named_key(*now, {}, false));
    // Stored even when empty, and only after the comparison above, which needs the former
    // direction.
    stick.held = now;
}

// A direction still held goes with the pad; an id without an entry is no error.
void GamepadReader::removed(SDL_JoystickID pad) { sticks_.erase(pad); }

}  // namespace kuvero
