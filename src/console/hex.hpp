// Bytes as hexadecimal digits, two a byte, lower-case when written and of
// either case when read: the form in which a demo and a page keep a table
// file, a snapshot shows its cells and a message shows a byte it will not
// print.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kuvero {

void append_hex(std::string& out, unsigned char byte);
std::string to_hex(std::span<const unsigned char> bytes);

// The value of a hex digit, or -1 for any other character.
int hex_digit_value(char c);

// The bytes of the pairs of hex digits at the front of `hex`, up to the
// first pair that is not two digits (or a lone digit at the end); `whole`
// tells whether that was all of `hex`.
struct HexBytes {
    std::vector<unsigned char> bytes;
    bool whole = true;
};
HexBytes from_hex(std::string_view hex);

}  // namespace kuvero
