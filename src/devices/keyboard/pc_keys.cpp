#include "devices/keyboard/pc_keys.hpp"

#include <array>
#include <cstddef>

namespace kuvero {
namespace {

// One code as a table entry: nothing, a character, or 0 and a scan code.
struct Code {
    enum Kind : std::uint8_t { none, plain, extended } kind = none;
    std::uint8_t value = 0;

    std::optional<Key> key() const {
        switch (kind) {
        case plain: return Key::plain(value);
        case extended: return Key::extended(value);
        case none: break;
        }
        return std::nullopt;
    }
};

constexpr Code ch(std::uint8_t c) { return Code{Code::plain, c}; }
constexpr Code ex(std::uint8_t s) { return Code{Code::extended, s}; }

// What a key gives alone, with Shift, with Ctrl and with Alt.
struct Row {
    Code normal, shift, ctrl, alt;
};

constexpr std::size_t index(NamedKey k) { return static_cast<std::size_t>(k); }

// The grey keys, the function keys and the four control keys, in NamedKey order.
constexpr std::array<Row, index(NamedKey::tab) + 1> main_rows = {{
    {ex(72), ex(72), ex(141), ex(152)},   // up
    {ex(80), ex(80), ex(145), ex(160)},   // down
    {ex(75), ex(75), ex(115), ex(155)},   // left
    {ex(77), ex(77), ex(116), ex(157)},   // right
    {ex(71), ex(71), ex(119), ex(151)},   // home
    {ex(79), ex(79), ex(117), ex(159)},   // end
    {ex(73), ex(73), ex(132), ex(153)},   // page up
    {ex(81), ex(81), ex(118), ex(161)},   // page down
    {ex(82), ex(82), ex(146), ex(162)},   // insert
    {ex(83), ex(83), ex(147), ex(163)},   // delete
    {ex(59), ex(84), ex(94), ex(104)},    // F1
    {ex(60), ex(85), ex(95), ex(105)},
    {ex(61), ex(86), ex(96), ex(106)},
    {ex(62), ex(87), ex(97), ex(107)},
    {ex(63), ex(88), ex(98), ex(108)},
    {ex(64), ex(89), ex(99), ex(109)},
    {ex(65), ex(90), ex(100), ex(110)},
    {ex(66), ex(91), ex(101), ex(111)},
    {ex(67), ex(92), ex(102), ex(112)},
    {ex(68), ex(93), ex(103), ex(113)},   // F10
    {ex(133), ex(135), ex(137), ex(139)}, // F11
    {ex(134), ex(136), ex(138), ex(140)}, // F12
    {ch(13), ch(13), ch(10), ex(28)},     // enter
    {ch(27), ch(27), ch(27), ex(1)},      // escape
    {ch(8), ch(8), ch(127), ex(14)},      // backspace
    {ch(9), ex(15), ex(148), ex(165)},    // tab
}};

// The keypad's digit keys and its point: the key it stands for without
// NumLock, and what it gives with Ctrl. Alt with them enters a code.
struct KeypadRow {
    char digit;
    Code navigation, ctrl;
};

constexpr std::array<KeypadRow, 11> keypad_rows = {{
    {'0', ex(82), ex(146)},  // insert
    {'1', ex(79), ex(117)},  // end
    {'2', ex(80), ex(145)},  // down
    {'3', ex(81), ex(118)},  // page down
    {'4', ex(75), ex(115)},  // left
    {'5', ex(76), ex(143)},  // the centre key, no arrow of its own
    {'6', ex(77), ex(116)},  // right
    {'7', ex(71), ex(119)},  // home
    {'8', ex(72), ex(141)},  // up
    {'9', ex(73), ex(132)},  // page up
    {'.', ex(83), ex(147)},  // delete
}};

// The keypad's operator keys and its Enter, from keypad_slash on.
constexpr std::array<Row, 5> keypad_operator_rows = {{
    {ch('/'), ch('/'), ex(149), ex(164)},
    {ch('*'), ch('*'), ex(150), ex(55)},
    {ch('-'), ch('-'), ex(142), ex(74)},
    {ch('+'), ch('+'), ex(144), ex(78)},
    {ch(13), ch(13), ch(10), ex(166)},
}};

const Code& pick(const Row& row, Modifiers mods) {
    if (mods.alt) return row.alt;
    if (mods.ctrl) return row.ctrl;
    if (mods.shift) return row.shift;
    return row.normal;
}

// Alt with a-z, in letter order: the letter keys' scan codes.
constexpr std::array<std::uint8_t, 26> letter_scan = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                      49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

}  // namespace

std::optional<Key> named_key(NamedKey key, Modifiers mods, bool num_lock) {
    std::size_t i = index(key);
    if (i < main_rows.size()) return pick(main_rows[i], mods).key();
    if (key >= NamedKey::keypad_slash) return pick(keypad_operator_rows[i - index(NamedKey::keypad_slash)], mods).key();
    const KeypadRow& row = keypad_rows[i - index(NamedKey::keypad_0)];
    if (mods.alt) return std::nullopt;
    if (mods.ctrl) return row.ctrl.key();
    if (num_lock != mods.shift) return Key::plain(static_cast<std::uint8_t>(row.digit));
    return row.navigation.key();
}

std::optional<Key> ctrl_key(char c) {
    if (c >= 'a' && c <= 'z') return Key::plain(static_cast<std::uint8_t>(c - 'a' + 1));
    if (c >= 'A' && c <= 'Z') return Key::plain(static_cast<std::uint8_t>(c - 'A' + 1));
    switch (c) {
    case '[': return Key::plain(27);
    case '\\': return Key::plain(28);
    case ']': return Key::plain(29);
    case '6': return Key::plain(30);
    case '-': return Key::plain(31);
    case '2': return Key::extended(3);
    case ' ': return Key::plain(' ');
    default: return std::nullopt;
    }
}

std::optional<Key> alt_key(char c) {
    if (c >= 'a' && c <= 'z') return Key::extended(letter_scan[static_cast<std::size_t>(c - 'a')]);
    if (c >= 'A' && c <= 'Z') return Key::extended(letter_scan[static_cast<std::size_t>(c - 'A')]);
    if (c >= '1' && c <= '9') return Key::extended(static_cast<std::uint8_t>(120 + (c - '1')));
    switch (c) {
    case '0': return Key::extended(129);
    case '-': return Key::extended(130);
    case '=': return Key::extended(131);
    case '[': return Key::extended(26);
    case ']': return Key::extended(27);
    case ';': return Key::extended(39);
    case '\'': return Key::extended(40);
    case '`': return Key::extended(41);
    case '\\': return Key::extended(43);
    case ',': return Key::extended(51);
    case '.': return Key::extended(52);
    case '/': return Key::extended(53);
    case ' ': return Key::plain(' ');
    default: return std::nullopt;
    }
}

std::optional<int> keypad_digit(NamedKey key) {
    if (key < NamedKey::keypad_0 || key > NamedKey::keypad_9) return std::nullopt;
    return static_cast<int>(index(key) - index(NamedKey::keypad_0));
}

std::optional<Key> AltKeypadEntry::alt_released() {
    int value = value_;
    bool typed = typed_;
    *this = AltKeypadEntry{};
    if (!typed || value == 0) return std::nullopt;
    return Key::plain(static_cast<std::uint8_t>(value));
}

}  // namespace kuvero
