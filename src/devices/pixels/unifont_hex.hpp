// One line of GNU Unifont's .hex format ("0041:0000000018242442427E424242420000")
// made into the 8x16 bitmap a text-mode character cell holds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kuvero {

// Sixteen rows, top first; bit 7 is the leftmost pixel.
using Glyph = std::array<std::uint8_t, 16>;

// The bitmap of a glyph's hex digits (the text after the colon): 32 digits
// are an 8x16 glyph as it stands; 64 digits are a 16x16 glyph, narrowed to
// 8 columns (see narrow_glyph). Nothing for any other length or a non-hex digit.
std::optional<Glyph> parse_unifont_glyph(std::string_view digits);

// A 16-pixel-wide glyph (rows of 16 bits, bit 15 leftmost) in 8 columns:
// when all its ink lies in 8 neighbouring columns those are kept as they
// are, centred; otherwise each pair of neighbouring columns becomes one pixel, lit
// when either is, so that no stroke is lost.
Glyph narrow_glyph(const std::array<std::uint16_t, 16>& wide);

}  // namespace kuvero
