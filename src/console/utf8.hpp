// UTF-8, the form in which text comes from a terminal, a window, a page and
// the command line, and in which the screen's glyphs go out. Every reader
// decodes it here, so that all of them take and drop the same bytes: a
// sequence that is overlong, a surrogate, past U+10FFFF or broken off is
// invalid, never a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kuvero {

struct Utf8Char {
    enum class Kind : std::uint8_t {
        character,   // a well-formed character, `ch`, of `used` bytes
        invalid,     // `used` bytes that make no character: a stray byte, a broken or forbidden sequence
        incomplete,  // the bytes (all of them, `used`) begin a character that needs more
    };
    Kind kind = Kind::incomplete;
    std::size_t used = 0;
    char32_t ch = 0;
};

// The character at the front of `bytes`, which is not empty. A broken
// sequence is invalid up to the byte that breaks it, which begins afresh.
Utf8Char decode_utf8(std::string_view bytes);

// The one character `bytes` holds, all of it, if that is what it holds.
bool single_utf8_character(std::string_view bytes, char32_t& ch);

void append_utf8(std::string& out, char32_t ch);

}  // namespace kuvero
