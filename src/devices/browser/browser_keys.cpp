#include "devices/browser/browser_keys.hpp"

#include <array>
#include <utility>

#include "console/cp437.hpp"
#include "console/utf8.hpp"

namespace kuvero {
namespace {

// The one character a key name stands for, when it is a single UTF-8 character.
std::optional<char32_t> single_character(std::string_view s) {
    char32_t c = 0;
    if (!single_utf8_character(s, c)) return std::nullopt;
    return c;
}

// Keys named the same whatever the layout and NumLock.
constexpr std::array<std::pair<std::string_view, NamedKey>, 26> named_keys = {{
    {"ArrowUp", NamedKey::up},         {"ArrowDown", NamedKey::down},   {"ArrowLeft", NamedKey::left},
    {"ArrowRight", NamedKey::right},   {"Home", NamedKey::home},        {"End", NamedKey::end},
    {"PageUp", NamedKey::page_up},     {"PageDown", NamedKey::page_down}, {"Insert", NamedKey::insert},
    {"Delete", NamedKey::del},         {"F1", NamedKey::f1},            {"F2", NamedKey::f2},
    {"F3", NamedKey::f3},              {"F4", NamedKey::f4},            {"F5", NamedKey::f5},
    {"F6", NamedKey::f6},              {"F7", NamedKey::f7},            {"F8", NamedKey::f8},
    {"F9", NamedKey::f9},              {"F10", NamedKey::f10},          {"F11", NamedKey::f11},
    {"F12", NamedKey::f12},            {"Enter", NamedKey::enter},      {"Escape", NamedKey::escape},
    {"Backspace", NamedKey::backspace}, {"Tab", NamedKey::tab},
}};

// The keypad, by KeyboardEvent.code.
constexpr std::array<std::pair<std::string_view, NamedKey>, 16> keypad_keys = {{
    {"Numpad0", NamedKey::keypad_0},        {"Numpad1", NamedKey::keypad_1},
    {"Numpad2", NamedKey::keypad_2},        {"Numpad3", NamedKey::keypad_3},
    {"Numpad4", NamedKey::keypad_4},        {"Numpad5", NamedKey::keypad_5},
    {"Numpad6", NamedKey::keypad_6},        {"Numpad7", NamedKey::keypad_7},
    {"Numpad8", NamedKey::keypad_8},        {"Numpad9", NamedKey::keypad_9},
    {"NumpadDecimal", NamedKey::keypad_period}, {"NumpadDivide", NamedKey::keypad_slash},
    {"NumpadMultiply", NamedKey::keypad_star},  {"NumpadSubtract", NamedKey::keypad_minus},
    {"NumpadAdd", NamedKey::keypad_plus},   {"NumpadEnter", NamedKey::keypad_enter},
}};

template <std::size_t N>
std::optional<NamedKey> look_up(const std::array<std::pair<std::string_view, NamedKey>, N>& table,
                                std::string_view name) {
    for (const auto& [n, k] : table)
        if (n == name) return k;
    return std::nullopt;
}

// The main block's key under Ctrl or Alt, by its place (KeyboardEvent.code),
// so that Ctrl+C is Ctrl+C on every layout: its unshifted US character.
std::optional<char> us_character(std::string_view code) {
    if (code.size() == 4 && code.substr(0, 3) == "Key") return static_cast<char>(code[3] - 'A' + 'a');
    if (code.size() == 6 && code.substr(0, 5) == "Digit") return code[5];
    constexpr std::array<std::pair<std::string_view, char>, 12> others = {{
        {"Space", ' '},
        {"Minus", '-'}, {"Equal", '='}, {"BracketLeft", '['}, {"BracketRight", ']'}, {"Backslash", '\\'},
        {"Semicolon", ';'}, {"Quote", '\''}, {"Backquote", '`'}, {"Comma", ','}, {"Period", '.'}, {"Slash", '/'},
    }};
    for (const auto& [n, c] : others)
        if (n == code) return c;
    return std::nullopt;
}

}  // namespace

std::optional<Key> key_from_browser(std::string_view key, std::string_view code, Modifiers mods) {
    // The keypad gives digits or the grey keys' codes as NumLock says; the
    // browser has already applied NumLock to the key's name.
    if (auto pad = look_up(keypad_keys, code)) {
        bool digits = single_character(key).has_value();
        return named_key(*pad, Modifiers{false, mods.ctrl, mods.alt}, digits);
    }
    if (auto named = look_up(named_keys, key)) return named_key(*named, mods, false);
    if (mods.alt || mods.ctrl) {
        std::optional<char> c = us_character(code);
        if (!c) return std::nullopt;
        return mods.alt ? alt_key(*c) : ctrl_key(*c);
    }
    std::optional<char32_t> c = single_character(key);
    if (!c) return std::nullopt;
    std::optional<std::uint8_t> byte = unicode_to_cp437(*c);
    if (!byte) return std::nullopt;
    return Key::plain(*byte);
}

}  // namespace kuvero
