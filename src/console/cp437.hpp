// Code page 437, the screen's character set, and its Unicode forms.
#pragma once

#include <cstdint>
#include <optional>

namespace kuvero {

// The glyph a screen byte shows: 0 as a space, 0x01-0x1F and 0x7F as their
// graphic forms (☺☻♥… ⌂), 0x80-0xFF as accented letters, lines and blocks.
char32_t cp437_to_unicode(std::uint8_t byte);

// The byte for a typed character, if code page 437 has one.
std::optional<std::uint8_t> unicode_to_cp437(char32_t ch);

}  // namespace kuvero
