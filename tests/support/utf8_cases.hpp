// One table of UTF-8 input that every reader of typed text (the terminal's,
// the window's, the page's) must take alike: well-formed characters become
// their code page 437 bytes, and an overlong, surrogate, out-of-range or
// broken sequence is dropped, never read as the character it would spell.
#pragma once

#include <string>
#include <vector>

namespace kuvero::utf8_cases {

struct Case {
    const char* name;
    std::string bytes;
    std::vector<char32_t> characters;  // what it decodes to
    std::vector<int> cp437;            // those characters' code page 437 bytes, where they have one
};

inline const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"ascii", "a", {U'a'}, {'a'}},
        {"two bytes", "\xc3\xa4", {U'\u00e4'}, {0x84}},
        {"three bytes", "\xe2\x96\x84", {U'\u2584'}, {0xDC}},
        {"four bytes, no code page 437 form", "\xf0\x9f\x90\x9b", {U'\U0001F41B'}, {}},
        {"the last character", "\xf4\x8f\xbf\xbf", {U'\U0010FFFF'}, {}},
        {"overlong slash in two", "\xc0\xaf", {}, {}},
        {"overlong in two, highest", "\xc1\xbf", {}, {}},
        {"overlong slash in three", "\xe0\x80\xaf", {}, {}},
        {"overlong slash in four", "\xf0\x80\x80\xaf", {}, {}},
        {"a surrogate", "\xed\xa0\x80", {}, {}},
        {"past U+10FFFF", "\xf4\x90\x80\x80", {}, {}},
        {"no lead", "\xf8\x88\x80\x80\x80", {}, {}},
        {"a stray continuation", "\x80", {}, {}},
        {"a stray 0xFF", "\xff", {}, {}},
        {"broken by a character, which stands", "\xc3(", {U'('}, {'('}},
        {"broken in three by a character", "\xe2\x96x", {U'x'}, {'x'}},
        {"broken by another lead", "\xe2\xc3\xa4", {U'\u00e4'}, {0x84}},
    };
    return table;
}

}  // namespace kuvero::utf8_cases
