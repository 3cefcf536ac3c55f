/*
 * Turns bytes into pairs of hex digits and back. Reading stops at the first bad pair but keeps the
 * bytes before it, so callers who need the entire text must look at `whole`.
 */
#include "console/hex.hpp"

namespace kuvero {

void append_hex(std::string& out, unsigned char byte) {
    static constexpr char digits[] = "0123456789abcdef";
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 15]);
}

std::string to_hex(std::span<const unsigned char> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) append_hex(out, b);
    return out;
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

HexBytes from_hex(std::string_view hex) {
    HexBytes out;
    out.bytes.reserve(hex.size() / 2);
    std::size_t i = 0;
    // Comparing i + 1 keeps a lone last digit out: "abc" gives the byte 0xab, then i stays 2 of 3
    // and `whole` is false. Empty text gives no bytes and `whole` true.
    for (; i + 1 < hex.size(); i += 2) {
        const int high = hex_digit_value(hex[i]);
        const int low = hex_digit_value(hex[i + 1]);
        if (high < 0 || low < 0) break;
        out.bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    out.whole = i == hex.size();
    return out;
}

}  // namespace kuvero
