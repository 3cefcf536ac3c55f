// The PC keyboard as the game reads it: which codes each key gives, with
// Shift, Ctrl and Alt, as the BIOS of a PC with a 101-key keyboard gives
// them. A key with a character gives that character; a key without one
// gives two codes, 0 and its scan code. Alt is looked at before Ctrl, and
// Ctrl before Shift, as the BIOS does.
//
// Front-ends name the keys they see (a window's key events, a terminal's
// escape sequences, a browser's key names) and ask here for the codes, so
// that every front-end gives the game the same codes for the same keys.
#pragma once

#include <cstdint>
#include <optional>

#include "console/keys.hpp"

namespace kuvero {

// The keys that are not typed characters. The grey keys (arrows and the
// block of six) are apart from the keypad, whose keys also stand for them.
enum class NamedKey : std::uint8_t {
    up, down, left, right,
    home, end, page_up, page_down, insert, del,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    enter, escape, backspace, tab,
    keypad_0, keypad_1, keypad_2, keypad_3, keypad_4,
    keypad_5, keypad_6, keypad_7, keypad_8, keypad_9,
    keypad_period, keypad_slash, keypad_star, keypad_minus, keypad_plus, keypad_enter,
};

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// The codes of a named key, none when the PC gives nothing for it (Alt with
// a keypad digit, which enters a code instead: see AltKeypadEntry).
// `num_lock` says whether the keypad gives digits; Shift turns it about.
std::optional<Key> named_key(NamedKey key, Modifiers mods, bool num_lock);

// Ctrl with a key of the main block, named by its unshifted character on a
// US layout: the letters give 1-26; [ \ ] give 27-29, 6 gives 30, - gives 31,
// 2 gives 0 and 3. Letters may be given in either case. None for the rest.
std::optional<Key> ctrl_key(char c);

// Alt with a key of the main block, named by its character on a US layout
// (the letters in either case): 0 and the key's scan code. None for a key
// that the BIOS gives nothing for with Alt.
std::optional<Key> alt_key(char c);

// The keypad digit a key stands for, none for any other key.
std::optional<int> keypad_digit(NamedKey key);

// A code typed as digits on the keypad while Alt is held, given as one key
// when Alt is let go: its value modulo 256, nothing for 0 or no digits.
class AltKeypadEntry {
public:
    void digit(int d) {
        value_ = (value_ * 10 + d) % 256;
        typed_ = true;
    }
    bool typing() const { return typed_; }
    std::optional<Key> alt_released();

private:
    int value_ = 0;
    bool typed_ = false;
};

}  // namespace kuvero
