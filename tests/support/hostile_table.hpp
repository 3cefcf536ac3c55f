// A hostile table file: names full of escape sequences, bells, line ends and
// broken UTF-8; and a check of what reaches the terminal, which must hold
// none of it raw: only the renderer's own escape sequences, and text in
// valid UTF-8 with no control characters.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "table/table.hpp"

namespace kuvero::testing {

using Bytes = std::vector<unsigned char>;

// A name of exactly 20 bytes from a literal, cut or padded with dots.
template <std::size_t N>
std::string name20(const char (&bytes)[N]) {
    std::string name(bytes, N - 1);
    name.resize(name_length, '.');
    return name;
}

inline const std::vector<std::string>& hostile_names() {
    static const std::vector<std::string> names = {
        name20("\x1b[2J\x1b[31mred\x1b[0m"),
        name20("\x1b]0;title\x07\x1b\\"),
        name20("bell\x07\x07\r\nline\rend"),
        name20("\x9b" "31m\x9d" "0;x\x9c\x90q\x9b" "2J"),
        name20("\xc3(\xed\xa0\x80\xc0\x80\xf8\x88\x80\x80\x80\xff\xfe"),
        name20("\x00\x01\x08\x09\x0b\x0c\x0e\x1f\x7f\x1b\x1b\x1b[[[\x1bP"),
        name20("\xe2\x82\xac\xf0\x9f\x90\x9b\xef\xbb\xbf"),
        name20("\x1b" "c\x1b[?1049l\x1b[6n\x1b[>c"),
        std::string(name_length, '\x1b'),
    };
    return names;
}

inline Bytes hostile_table() {
    Bytes b;
    for (const std::string& name : hostile_names()) {
        b.push_back(0);
        b.push_back(5);
        b.insert(b.end(), name.begin(), name.end());
    }
    return b;
}

// Walks terminal output: the renderer's escape sequences (CSI, and OSC ended
// by BEL or ST), and text in valid UTF-8 with no control characters. Gives
// the first fault found, or "" and the text alone.
inline std::string check_output(const std::string& out, std::u32string& text, bool bell_allowed = false,
                                bool moves_allowed = false) {
    std::size_t i = 0;
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(out[k]); };
    while (i < out.size()) {
        unsigned char c = byte(i);
        if (c == 0x1b) {
            if (i + 1 >= out.size()) return "a lone Esc at the end";
            unsigned char kind = byte(i + 1);
            std::size_t k = i + 2;
            if (kind == '[') {
                while (k < out.size() && byte(k) >= 0x30 && byte(k) <= 0x3f) ++k;
                while (k < out.size() && byte(k) >= 0x20 && byte(k) <= 0x2f) ++k;
                if (k >= out.size() || byte(k) < 0x40 || byte(k) > 0x7e)
                    return "a broken CSI sequence at byte " + std::to_string(i);
                i = k + 1;
            } else if (kind == ']') {
                while (k < out.size() && byte(k) >= 0x20 && byte(k) != 0x7f) ++k;
                if (k < out.size() && byte(k) == 0x07)
                    i = k + 1;
                else if (k + 1 < out.size() && byte(k) == 0x1b && byte(k + 1) == '\\')
                    i = k + 2;
                else
                    return "an OSC sequence with a control inside at byte " + std::to_string(i);
            } else if (kind >= 0x30 && kind <= 0x7e && kind != 'P' && kind != 'X' && kind != '^' && kind != '_') {
                i += 2;  // a two-byte escape such as Esc 7 or Esc >
            } else if ((kind == '(' && i + 2 < out.size()) ||
                       (kind == '#' && i + 2 < out.size() && byte(i + 2) >= '3' && byte(i + 2) <= '6')) {
                i += 3;  // a character set choice such as Esc ( B, or a line's width such as Esc # 6
            } else {
                return "an escape of kind " + std::to_string(kind) + " at byte " + std::to_string(i);
            }
            continue;
        }
        if ((c == 0x07 && bell_allowed) || ((c == '\b' || c == '\r') && moves_allowed)) {
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7f) return "the control byte " + std::to_string(c) + " raw at byte " + std::to_string(i);
        int extra = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : -1;
        if (extra < 0) return "invalid UTF-8 at byte " + std::to_string(i);
        char32_t cp = extra == 0 ? c : c & (0x3f >> extra);
        for (int k = 1; k <= extra; ++k) {
            if (i + std::size_t(k) >= out.size() || (byte(i + std::size_t(k)) & 0xc0) != 0x80)
                return "invalid UTF-8 at byte " + std::to_string(i);
            cp = (cp << 6) | (byte(i + std::size_t(k)) & 0x3f);
        }
        static constexpr char32_t least[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return "overlong or invalid UTF-8 at byte " + std::to_string(i);
        if (cp >= 0x80 && cp <= 0x9f) return "a C1 control at byte " + std::to_string(i);
        text.push_back(cp);
        i += std::size_t(extra) + 1;
    }
    return "";
}

}  // namespace kuvero::testing
