/*
 * Checks how key presses become the one or two codes a PC program reads, with tables of expected
 * codes for named keys, keypad keys and characters held with Ctrl or Alt. Expected and actual
 * results both pass through show, so they are compared as short text that also tells a missing
 * code from a real one. Named keys are tried under each modifier and both NumLock states, then
 * under several modifiers at once. The last part follows a code typed on the keypad with Alt held,
 * which is collected digit by digit and handed over when Alt is let go.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "devices/keyboard/pc_keys.hpp"

namespace kuvero {
namespace {

using Codes = std::optional<Key>;

Codes P(int code) { return Key::plain(static_cast<std::uint8_t>(code)); }
Codes X(int scan) { return Key::extended(static_cast<std::uint8_t>(scan)); }
constexpr std::nullopt_t none = std::nullopt;

// Keeps the two kinds apart even when their numbers agree: P(27) shows as 27, X(27) as 0,27. A
// missing key has its own word, since 0 would look like a code.
std::string show(const Codes& k) {
    if (!k) return "nothing";
    return k->two_codes ? "0," + std::to_string(k->second) : std::to_string(k->first);
}

// The three flags are Shift, Ctrl and Alt, in that order; the cases with several modifiers below
// list them the same way.
constexpr Modifiers plain{};
constexpr Modifiers shift{true, false, false};
constexpr Modifiers ctrl{false, true, false};
constexpr Modifiers alt{false, false, true};

// A named key alone, with Shift, with Ctrl and with Alt: the codes a PC's BIOS gives.
struct NamedCase {
    NamedKey key;
    const char* name;
    Codes alone, with_shift, with_ctrl, with_alt;
};

// Keys that NumLock leaves alone. F1 to F10 run in steps of one within each column, from 59, 84,
// 94 and 104, so Ctrl+F3 is 96. F11 and F12 lie outside those runs and go in pairs from 133: 133
// and 134 alone, 135 and 136 with Shift.
const std::vector<NamedCase> grey_and_function_keys = {
    {NamedKey::up, "up", X(72), X(72), X(141), X(152)},
    {NamedKey::down, "down", X(80), X(80), X(145), X(160)},
    {NamedKey::left, "left", X(75), X(75), X(115), X(155)},
    {NamedKey::right, "right", X(77), X(77), X(116), X(157)},
    {NamedKey::home, "home", X(71), X(71), X(119), X(151)},
    {NamedKey::end, "end", X(79), X(79), X(117), X(159)},
    {NamedKey::page_up, "page up", X(73), X(73), X(132), X(153)},
    {NamedKey::page_down, "page down", X(81), X(81), X(118), X(161)},
    {NamedKey::insert, "insert", X(82), X(82), X(146), X(162)},
    {NamedKey::del, "delete", X(83), X(83), X(147), X(163)},
    {NamedKey::f1, "F1", X(59), X(84), X(94), X(104)},
    {NamedKey::f2, "F2", X(60), X(85), X(95), X(105)},
    {NamedKey::f3, "F3", X(61), X(86), X(96), X(106)},
    {NamedKey::f4, "F4", X(62), X(87), X(97), X(107)},
    {NamedKey::f5, "F5", X(63), X(88), X(98), X(108)},
    {NamedKey::f6, "F6", X(64), X(89), X(99), X(109)},
    {NamedKey::f7, "F7", X(65), X(90), X(100), X(110)},
    {NamedKey::f8, "F8", X(66), X(91), X(101), X(111)},
    {NamedKey::f9, "F9", X(67), X(92), X(102), X(112)},
    {NamedKey::f10, "F10", X(68), X(93), X(103), X(113)},
    {NamedKey::f11, "F11", X(133), X(135), X(137), X(139)},
    {NamedKey::f12, "F12", X(134), X(136), X(138), X(140)},
    {NamedKey::enter, "enter", P(13), P(13), P(10), X(28)},
    {NamedKey::escape, "escape", P(27), P(27), P(27), X(1)},
    {NamedKey::backspace, "backspace", P(8), P(8), P(127), X(14)},
    {NamedKey::tab, "tab", P(9), X(15), X(148), X(165)},
    {NamedKey::keypad_slash, "keypad /", P('/'), P('/'), X(149), X(164)},
    {NamedKey::keypad_star, "keypad *", P('*'), P('*'), X(150), X(55)},
    {NamedKey::keypad_minus, "keypad -", P('-'), P('-'), X(142), X(74)},
    {NamedKey::keypad_plus, "keypad +", P('+'), P('+'), X(144), X(78)},
    {NamedKey::keypad_enter, "keypad enter", P(13), P(13), P(10), X(166)},
};

TEST(PcKeys, NamedKeysWithEachModifier) {
    for (const NamedCase& c : grey_and_function_keys) {
        // The same codes are expected in both rounds, which shows that NumLock has no say over
        // these keys.
        for (bool num_lock : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (num_lock ? " with NumLock" : ""));
            EXPECT_EQ(show(named_key(c.key, plain, num_lock)), show(c.alone));
            EXPECT_EQ(show(named_key(c.key, shift, num_lock)), show(c.with_shift));
            EXPECT_EQ(show(named_key(c.key, ctrl, num_lock)), show(c.with_ctrl));
            EXPECT_EQ(show(named_key(c.key, alt, num_lock)), show(c.with_alt));
        }
    }
}

// The keypad's digit keys: a digit with NumLock, the grey key it stands for
// without; Shift turns NumLock about; Ctrl gives the Ctrl code either way;
// Alt gives nothing (it enters a code digit by digit).
struct KeypadCase {
    NamedKey key;
    const char* name;
    Codes num_lock_on, num_lock_off, with_ctrl;
};

// Apart from keypad 5, the codes without NumLock and with Ctrl are those of the grey keys above:
// keypad 7 gives 71 and 119, as Home does. Keypad 5 has no such twin and brings its own 76 and
// 143.
const std::vector<KeypadCase> keypad_keys = {
    {NamedKey::keypad_0, "keypad 0", P('0'), X(82), X(146)},
    {NamedKey::keypad_1, "keypad 1", P('1'), X(79), X(117)},
    {NamedKey::keypad_2, "keypad 2", P('2'), X(80), X(145)},
    {NamedKey::keypad_3, "keypad 3", P('3'), X(81), X(118)},
    {NamedKey::keypad_4, "keypad 4", P('4'), X(75), X(115)},
    {NamedKey::keypad_5, "keypad 5", P('5'), X(76), X(143)},
    {NamedKey::keypad_6, "keypad 6", P('6'), X(77), X(116)},
    {NamedKey::keypad_7, "keypad 7", P('7'), X(71), X(119)},
    {NamedKey::keypad_8, "keypad 8", P('8'), X(72), X(141)},
    {NamedKey::keypad_9, "keypad 9", P('9'), X(73), X(132)},
    {NamedKey::keypad_period, "keypad .", P('.'), X(83), X(147)},
};

TEST(PcKeys, KeypadFollowsNumLockAndShift) {
    for (const KeypadCase& c : keypad_keys) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(named_key(c.key, plain, true)), show(c.num_lock_on));
        EXPECT_EQ(show(named_key(c.key, plain, false)), show(c.num_lock_off));
        // The expected columns are crossed here: Shift with NumLock on gives the grey key, and
        // with NumLock off the digit.
        EXPECT_EQ(show(named_key(c.key, shift, true)), show(c.num_lock_off));
        EXPECT_EQ(show(named_key(c.key, shift, false)), show(c.num_lock_on));
        EXPECT_EQ(show(named_key(c.key, ctrl, true)), show(c.with_ctrl));
        EXPECT_EQ(show(named_key(c.key, ctrl, false)), show(c.with_ctrl));
        // With Alt even the period gives nothing, although it is no digit and adds nothing to a
        // typed code.
        EXPECT_EQ(show(named_key(c.key, alt, true)), show(none));
        EXPECT_EQ(show(named_key(c.key, alt, false)), show(none));
    }
}

// With several modifiers held, one alone decides and the others are ignored, not combined. Up with
// Shift and Ctrl gives 141, its Ctrl code; with Ctrl and Alt it gives 152, its Alt code. Keypad 8
// with Ctrl and Alt gives nothing, so Alt wins there too, even though Ctrl has a code to offer.
TEST(PcKeys, AltBeforeCtrlBeforeShift) {
    struct Case {
        NamedKey key;
        Modifiers mods;
        Codes want;
    };
    const std::vector<Case> cases = {
        {NamedKey::up, {true, true, false}, X(141)},
        {NamedKey::up, {false, true, true}, X(152)},
        {NamedKey::f1, {true, true, true}, X(104)},
        {NamedKey::f12, {true, true, false}, X(138)},
        {NamedKey::tab, {true, true, false}, X(148)},
        {NamedKey::keypad_8, {true, true, false}, X(141)},
        {NamedKey::keypad_8, {false, true, true}, none},
    };
    for (const Case& c : cases) {
        // The cases have no names, so a failure is labelled with the key's code without modifiers.
        // Up and keypad 8 both show as 0,72.
        SCOPED_TRACE(show(named_key(c.key, plain, false)));
        EXPECT_EQ(show(named_key(c.key, c.mods, false)), show(c.want));
    }
}

// Letters give their place in the alphabet in either case, a as 1 and z as 26, and the codes up to
// 31 follow on other keys. Ctrl+2 is the exception with two codes, 0 and 3. Keys are named by
// their unshifted character, so 2 has a code and @ has none.
TEST(PcKeys, CtrlWithMainBlockKeys) {
    struct Case {
        char c;
        Codes want;
    };
    const std::vector<Case> cases = {
        {'a', P(1)},  {'A', P(1)},  {'b', P(2)},  {'h', P(8)},  {'i', P(9)},  {'m', P(13)}, {'q', P(17)},
        {'z', P(26)}, {'Z', P(26)}, {'[', P(27)}, {'\\', P(28)}, {']', P(29)}, {'6', P(30)}, {'-', P(31)},
        {'2', X(3)},  {' ', P(32)}, {'1', none},  {'=', none},  {';', none},  {'/', none},  {'@', none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("Ctrl+") + c.c);
        EXPECT_EQ(show(ctrl_key(c.c)), show(c.want));
    }
}

// For letters and punctuation the second code is the key's scan code, the same for q and Q. The
// digit row has its own run from 120, with 0 after 9: 1 is 120, 9 is 128, 0 is 129. Space stays a
// plain 32.
TEST(PcKeys, AltWithMainBlockKeys) {
    struct Case {
        char c;
        Codes want;
    };
    const std::vector<Case> cases = {
        // The letter rows of the PC keyboard, left to right.
        {'q', X(16)}, {'w', X(17)}, {'e', X(18)}, {'r', X(19)}, {'t', X(20)}, {'y', X(21)}, {'u', X(22)},
        {'i', X(23)}, {'o', X(24)}, {'p', X(25)}, {'a', X(30)}, {'s', X(31)}, {'d', X(32)}, {'f', X(33)},
        {'g', X(34)}, {'h', X(35)}, {'j', X(36)}, {'k', X(37)}, {'l', X(38)}, {'z', X(44)}, {'x', X(45)},
        {'c', X(46)}, {'v', X(47)}, {'b', X(48)}, {'n', X(49)}, {'m', X(50)}, {'Q', X(16)}, {'M', X(50)},
        // The digit row, the punctuation, and the space bar.
        {'1', X(120)}, {'5', X(124)}, {'9', X(128)}, {'0', X(129)}, {'-', X(130)}, {'=', X(131)},
        {'[', X(26)}, {']', X(27)}, {';', X(39)}, {'\'', X(40)}, {'`', X(41)}, {'\\', X(43)},
        {',', X(51)}, {'.', X(52)}, {'/', X(53)}, {' ', P(32)},
        // Characters that are no key of their own (they need Shift).
        {'!', none}, {'@', none}, {'~', none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("Alt+") + c.c);
        EXPECT_EQ(show(alt_key(c.c)), show(c.want));
    }
}

// Digit 0 is a real answer and differs from no digit at all, so a caller must test whether there
// is a value, not whether it is zero.
TEST(PcKeys, KeypadDigits) {
    EXPECT_EQ(keypad_digit(NamedKey::keypad_0), 0);
    EXPECT_EQ(keypad_digit(NamedKey::keypad_7), 7);
    EXPECT_EQ(keypad_digit(NamedKey::keypad_9), 9);
    EXPECT_EQ(keypad_digit(NamedKey::keypad_period), std::nullopt);
    EXPECT_EQ(keypad_digit(NamedKey::keypad_slash), std::nullopt);
    EXPECT_EQ(keypad_digit(NamedKey::f1), std::nullopt);
}

// Each digit multiplies the code so far by ten and is added, modulo 256. Typing 1000 goes 1, 10,
// 100 and then 1000 - 3 * 256 = 232. A result of 0 counts as no key, whether typed as 0 or reached
// as 256.
TEST(PcKeys, AltKeypadEntry) {
    struct Case {
        std::vector<int> digits;
        Codes want;
    };
    const std::vector<Case> cases = {
        {{1, 3, 2}, P(132)},     // ä in code page 437
        {{6, 5}, P('A')},
        {{0, 0, 6, 5}, P('A')},  // leading zeros
        {{2, 5, 5}, P(255)},
        {{2, 5, 6}, none},       // 256 is 0 modulo 256, and 0 gives nothing
        {{3, 0, 0}, P(44)},      // 300 modulo 256
        {{1, 0, 0, 0}, P(232)},  // kept modulo 256 as each digit comes
        {{0}, none},
        {{}, none},
    };
    for (const Case& c : cases) {
        std::string name;
        for (int d : c.digits) name += std::to_string(d);
        SCOPED_TRACE("Alt+" + name);
        AltKeypadEntry entry;
        for (int d : c.digits) entry.digit(d);
        // typing tells whether a digit has come, not whether the code is above zero: after a lone
        // 0 it is true, though letting Alt go then gives nothing. It is asked before alt_released,
        // which clears the entry.
        EXPECT_EQ(entry.typing(), !c.digits.empty());
        EXPECT_EQ(show(entry.alt_released()), show(c.want));
        // Letting Alt go ends the entry: the next one starts afresh.
        EXPECT_FALSE(entry.typing());
        EXPECT_EQ(show(entry.alt_released()), show(none));
    }
}

}  // namespace
}  // namespace kuvero
