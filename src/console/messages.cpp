#include "console/messages.hpp"

#include "console/hex.hpp"
#include "console/utf8.hpp"

namespace kuvero {
namespace {

void append_escaped(std::string& out, unsigned char byte) {
    out += "\\x";
    append_hex(out, byte);
}

// The bidirectional embeddings, overrides and isolates: quoted raw, they
// would turn the rest of the line around, and make a name read as another.
bool bidi_control(char32_t ch) { return (ch >= 0x202A && ch <= 0x202E) || (ch >= 0x2066 && ch <= 0x2069); }

// The length of the well-formed UTF-8 sequence of a printable character that
// starts `text`, or 0. C1 controls (U+0080..U+009F) count as not printable:
// some terminals act on them.
std::size_t printable_sequence(std::string_view text) {
    const Utf8Char c = decode_utf8(text);
    if (c.kind != Utf8Char::Kind::character || c.ch < 0x20 || (c.ch >= 0x7F && c.ch <= 0x9F) || bidi_control(c.ch))
        return 0;
    return c.used;
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        if (text.front() == '\\') {
            out += "\\\\";
            text.remove_prefix(1);
            continue;
        }
        std::size_t n = printable_sequence(text);
        if (n == 0) {
            append_escaped(out, static_cast<unsigned char>(text.front()));
            n = 1;
        } else {
            out.append(text.substr(0, n));
        }
        text.remove_prefix(n);
    }
    return out;
}

std::string printable_excerpt(std::string_view text, std::size_t most) {
    std::size_t end = 0;
    for (std::size_t n = 0; end < text.size() && n < most; ++n) end += decode_utf8(text.substr(end)).used;
    if (end >= text.size()) return printable(text);
    return printable(text.substr(0, end)) + "\xe2\x80\xa6";  // …
}

}  // namespace kuvero
