/*
 * Parses the hex digits of a glyph into sixteen 8-pixel rows. Two digits make a row of a narrow
 * glyph, four a row of a wide one, which narrow_glyph then fits into eight columns by shifting or
 * by merging column pairs.
 */
#include "devices/pixels/unifont_hex.hpp"

namespace kuvero {
namespace {

// Gives 0 for no digits and keeps the low bits of an overlong number; the callers here pass two or
// four digits.
std::optional<unsigned> hex_value(std::string_view digits) {
    unsigned v = 0;
    for (char c : digits) {
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F')
            v |= static_cast<unsigned>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            v |= static_cast<unsigned>(c - 'a' + 10);
        else
            return std::nullopt;
    }
    return v;
}

}  // namespace

Glyph narrow_glyph(const std::array<std::uint16_t, 16>& wide) {
    std::uint16_t ink = 0;
    // The union of the rows shows which columns are used anywhere, so one shift serves the whole
    // glyph and its rows stay aligned.
    for (std::uint16_t row : wide) ink |= row;
    Glyph out{};
    // A blank glyph must leave here: the two searches below stop only at a lit bit.
    if (ink == 0) return out;
    int left = 15;  // the leftmost lit column, counted as bit numbers
    while (!(ink & (1u << left))) --left;
    int right = 0;
    while (!(ink & (1u << right))) ++right;
    if (left - right < 8) {
        // Fits in 8 columns: the ink as it is, centred in the cell.
        // `shift` is the column that lands on the cell's rightmost pixel.
        int shift = (left + right + 1) / 2 - 4;
        // Ink near the right edge would need a negative shift, so it stays in place. Ink in bits
        // 11 to 4 gets shift 4 and fills bits 7 to 0.
        if (shift < 0) shift = 0;
        for (int y = 0; y < 16; ++y) out[y] = static_cast<std::uint8_t>((wide[y] >> shift) & 0xFF);
        return out;
    }
    for (int y = 0; y < 16; ++y) {
        std::uint8_t row = 0;
        for (int x = 0; x < 8; ++x) {
            // x = 0 reads bits 15 and 14, x = 7 reads bits 1 and 0.
            const unsigned pair = (wide[y] >> (14 - 2 * x)) & 3u;
            if (pair) row |= static_cast<std::uint8_t>(0x80u >> x);
        }
        out[y] = row;
    }
    return out;
}

std::optional<Glyph> parse_unifont_glyph(std::string_view digits) {
    if (digits.size() == 32) {
        Glyph g{};
        for (int y = 0; y < 16; ++y) {
            auto v = hex_value(digits.substr(2 * y, 2));
            if (!v) return std::nullopt;
            g[y] = static_cast<std::uint8_t>(*v);
        }
        return g;
    }
    if (digits.size() == 64) {
        std::array<std::uint16_t, 16> wide{};
        for (int y = 0; y < 16; ++y) {
            auto v = hex_value(digits.substr(4 * y, 4));
            if (!v) return std::nullopt;
            wide[y] = static_cast<std::uint16_t>(*v);
        }
        return narrow_glyph(wide);
    }
    return std::nullopt;
}

}  // namespace kuvero
