#include "devices/terminal/terminal_env.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace kuvero {

std::string terminal_refusal(bool stdin_is_tty, bool stdout_is_tty, const char* term) {
    if (!stdin_is_tty || !stdout_is_tty)
        return "standard input and output must be a terminal; to replay a demo without one, use --play FILE "
               "--headless";
    std::string_view name = term ? term : "";
    if (name.empty()) return "TERM is not set, so the terminal's kind is unknown";
    if (name == "dumb") return "this terminal (TERM=dumb) cannot show the game";
    return {};
}

namespace {

int read_short(std::string_view bytes, std::size_t at) {
    if (at + 2 > bytes.size()) return -1;
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

// TERM's compiled entry, from the places the terminfo library looks.
std::string terminfo_entry(std::string_view term) {
    if (term.empty() || term.find('/') != std::string_view::npos || term.front() == '.') return {};
    std::vector<std::string> dirs;
    if (const char* own = std::getenv("TERMINFO")) dirs.emplace_back(own);
    if (const char* home = std::getenv("HOME")) dirs.push_back(std::string(home) + "/.terminfo");
    for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"})
        dirs.emplace_back(d);
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term.front()));
    for (const std::string& dir : dirs) {
        for (const std::string& sub : {std::string(1, term.front()), std::string(hex)}) {
            std::ifstream in(dir + "/" + sub + "/" + std::string(term), std::ios::binary);
            if (!in) continue;
            std::string bytes(4096, '\0');
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            bytes.resize(static_cast<std::size_t>(in.gcount()));
            return bytes;
        }
    }
    return {};
}

}  // namespace

int terminfo_colours(std::string_view entry) {
    constexpr int max_colors = 13;  // the index of the colours among the numbers
    int magic = read_short(entry, 0);
    int number_size = magic == 0432 ? 2 : magic == 01036 ? 4 : 0;
    if (number_size == 0) return 0;
    int names = read_short(entry, 2), bools = read_short(entry, 4), numbers = read_short(entry, 6);
    if (names < 0 || bools < 0 || numbers <= max_colors) return 0;
    std::size_t at = 12 + static_cast<std::size_t>(names) + static_cast<std::size_t>(bools);
    at += at % 2;  // the numbers start on an even byte
    at += static_cast<std::size_t>(max_colors * number_size);
    if (at + static_cast<std::size_t>(number_size) > entry.size()) return 0;
    long value = 0;
    for (int i = number_size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(entry[at + static_cast<std::size_t>(i)]);
    if (number_size == 2 && value >= 0x8000) return 0;  // -1 and -2: absent or cancelled
    if (number_size == 4 && value >= 0x80000000L) return 0;
    return static_cast<int>(std::min(value, 1L << 24));
}

ColourDepth colour_depth_from_environment() {
    const char* colorterm = std::getenv("COLORTERM");
    const char* term = std::getenv("TERM");
    std::string_view name = term ? term : "";
    return detect_colour_depth(colorterm ? colorterm : "", name, false, terminfo_colours(terminfo_entry(name)));
}

}  // namespace kuvero
