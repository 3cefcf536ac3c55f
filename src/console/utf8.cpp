/*
 * Decodes one UTF-8 character at a time and encodes them. `used` is at least 1 whatever the
 * outcome, so a caller stepping by it gets through any text.
 */
#include "console/utf8.hpp"

namespace kuvero {

// `bytes` must not be empty, as the first is read unchecked.
Utf8Char decode_utf8(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) return {Utf8Char::Kind::character, 1, lead};
    // 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 only values past
    // U+10FFFF.
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0) return {Utf8Char::Kind::invalid, 1};
    // Keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 80 A6 goes 0x2,
    // 0x80, 0x2026.
    char32_t ch = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if (k == bytes.size()) return {Utf8Char::Kind::incomplete, k};
        const auto next = static_cast<unsigned char>(bytes[k]);
        // The byte at k is not counted as used, as it may start a character itself.
        if ((next & 0xC0) != 0x80) return {Utf8Char::Kind::invalid, k};
        ch = (ch << 6) | (next & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past U+10FFFF; for two bytes the range of the
    // lead has already done so.
    const bool well_formed = length == 2 || (length == 3 && ch >= 0x800 && (ch < 0xD800 || ch > 0xDFFF)) ||
                             (length == 4 && ch >= 0x10000 && ch <= 0x10FFFF);
    if (!well_formed) return {Utf8Char::Kind::invalid, length};
    return {Utf8Char::Kind::character, length, ch};
}

bool single_utf8_character(std::string_view bytes, char32_t& ch) {
    if (bytes.empty()) return false;
    const Utf8Char c = decode_utf8(bytes);
    if (c.kind != Utf8Char::Kind::character || c.used != bytes.size()) return false;
    ch = c.ch;
    return true;
}

// `ch` must be a valid code point, since nothing here checks it. 0x2026 takes the three-byte
// branch and gives E2 80 A6.
void append_utf8(std::string& out, char32_t ch) {
    auto add = [&](unsigned v) { out.push_back(static_cast<char>(v)); };
    if (ch < 0x80) {
        add(ch);
    } else if (ch < 0x800) {
        add(0xC0 | (ch >> 6));
        add(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        add(0xE0 | (ch >> 12));
        add(0x80 | ((ch >> 6) & 0x3F));
        add(0x80 | (ch & 0x3F));
    } else {
        add(0xF0 | (ch >> 18));
        add(0x80 | ((ch >> 12) & 0x3F));
        add(0x80 | ((ch >> 6) & 0x3F));
        add(0x80 | (ch & 0x3F));
    }
}

}  // namespace kuvero
