#include "devices/terminal/terminal_env.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "console/files.hpp"
#include "console/hex.hpp"
#include "devices/disk/disk_files.hpp"

namespace kuvero {

std::string terminal_refusal(bool stdin_is_tty, bool stdout_is_tty, const char* term) {
    if (!stdin_is_tty || !stdout_is_tty)
        return "standard input and output must be a terminal; --window plays in a window, and --play FILE "
               "--headless replays a demo without either";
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

// A count or offset: -1 when missing or negative (0xFFFF is "absent", 0xFFFE "cancelled").
int read_count(std::string_view bytes, std::size_t at) {
    int value = read_short(bytes, at);
    return value >= 0x8000 ? -1 : value;
}

std::size_t even(std::size_t at) { return at + at % 2; }

// Where the parts of a compiled entry start; `fits` is false when the
// standard part's counts run past the end of the file.
struct EntryLayout {
    std::size_t number_size = 0;  // 0: not a compiled entry
    int numbers = 0;
    std::size_t numbers_at = 0;
    std::size_t extended_at = 0;  // the extended header, just after the standard string table
    bool fits = false;
};

EntryLayout entry_layout(std::string_view entry) {
    EntryLayout layout;
    int magic = read_short(entry, 0);
    layout.number_size = magic == 0432 ? 2 : magic == 01036 ? 4 : 0;
    int names = read_count(entry, 2), bools = read_count(entry, 4), numbers = read_count(entry, 6);
    int strings = read_count(entry, 8), table = read_count(entry, 10);
    if (layout.number_size == 0 || names < 0 || bools < 0 || numbers < 0 || strings < 0 || table < 0) return {};
    layout.numbers = numbers;
    layout.numbers_at = even(12 + static_cast<std::size_t>(names) + static_cast<std::size_t>(bools));
    std::size_t strings_at = layout.numbers_at + static_cast<std::size_t>(numbers) * layout.number_size;
    layout.extended_at = even(strings_at + 2 * static_cast<std::size_t>(strings) + static_cast<std::size_t>(table));
    layout.fits = layout.extended_at <= entry.size();
    return layout;
}

// The NUL-terminated text at `at` in `table`; nullopt when it runs off the end.
std::optional<std::string_view> text_at(std::string_view table, std::size_t at) {
    if (at >= table.size()) return std::nullopt;
    std::size_t end = table.find('\0', at);
    if (end == std::string_view::npos) return std::nullopt;
    return table.substr(at, end - at);
}

// Where the capabilities' names start in the extended string table: just
// after the last of the `strings` values, whose offsets are at `offsets_at`.
std::optional<std::size_t> names_start(std::string_view entry, std::size_t offsets_at, int strings,
                                       std::string_view table) {
    std::size_t names_at = 0;
    for (int i = 0; i < strings; ++i) {
        int offset = read_count(entry, offsets_at + 2 * static_cast<std::size_t>(i));
        if (offset < 0) continue;  // absent or cancelled
        auto value = text_at(table, static_cast<std::size_t>(offset));
        if (!value) return std::nullopt;
        names_at = std::max(names_at, static_cast<std::size_t>(offset) + value->size() + 1);
    }
    return names_at;
}

// The extended booleans that are set, by name.
std::vector<std::string_view> extended_flags(std::string_view entry) {
    EntryLayout layout = entry_layout(entry);
    if (layout.number_size == 0 || !layout.fits) return {};
    std::size_t at = layout.extended_at;
    int bools = read_count(entry, at), numbers = read_count(entry, at + 2), strings = read_count(entry, at + 4);
    int size = read_count(entry, at + 8);  // at + 6: how many texts the table holds, which we need not know
    if (bools < 0 || numbers < 0 || strings < 0 || size < 0) return {};
    std::size_t bools_at = at + 10;
    std::size_t offsets_at = even(bools_at + static_cast<std::size_t>(bools)) +
                             static_cast<std::size_t>(numbers) * layout.number_size;
    // An offset for each string value, then one for each name.
    std::size_t offsets = 2 * static_cast<std::size_t>(strings) + static_cast<std::size_t>(bools + numbers);
    std::size_t table_at = offsets_at + 2 * offsets;
    if (table_at + static_cast<std::size_t>(size) > entry.size()) return {};
    std::string_view table = entry.substr(table_at, static_cast<std::size_t>(size));
    std::optional<std::size_t> names_at = names_start(entry, offsets_at, strings, table);
    if (!names_at) return {};
    std::vector<std::string_view> set;
    for (int i = 0; i < bools; ++i) {
        int offset = read_count(entry, offsets_at + 2 * static_cast<std::size_t>(strings + i));
        auto name = offset < 0 ? std::nullopt : text_at(table, *names_at + static_cast<std::size_t>(offset));
        if (!name) return {};
        if (entry[bools_at + static_cast<std::size_t>(i)] == 1) set.push_back(*name);
    }
    return set;
}

// TERM's compiled entry, from the places the terminfo library looks.
std::string terminfo_entry(std::string_view term) {
    if (term.empty() || term.find('/') != std::string_view::npos || term.front() == '.') return {};
    std::vector<std::string> dirs;
    if (const char* own = std::getenv("TERMINFO")) dirs.emplace_back(own);
    if (const char* home = std::getenv("HOME")) dirs.push_back(std::string(home) + "/.terminfo");
    for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"})
        dirs.emplace_back(d);
    std::string hex;
    append_hex(hex, static_cast<unsigned char>(term.front()));
    for (const std::string& dir : dirs) {
        for (const std::string& sub : {std::string(1, term.front()), std::string(hex)}) {
            std::string path = dir;
            path.append("/").append(sub).append("/").append(term);
            // A regular file, or none: a pipe there must not hold the start.
            int fd = open_regular_file(path);
            if (fd < 0) continue;
            std::string bytes(32768, '\0');  // the largest entry the 32-bit format allows
            std::size_t done = 0;
            while (done < bytes.size()) {
                ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(fd);
            bytes.resize(done);
            return bytes;
        }
    }
    return {};
}

}  // namespace

int terminfo_colours(std::string_view entry) {
    constexpr int max_colors = 13;  // the index of the colours among the numbers
    EntryLayout layout = entry_layout(entry);
    if (layout.number_size == 0 || layout.numbers <= max_colors) return 0;
    std::size_t at = layout.numbers_at + max_colors * layout.number_size;
    if (at + layout.number_size > entry.size()) return 0;
    long value = 0;
    for (std::size_t i = layout.number_size; i-- > 0;) value = value << 8 | static_cast<unsigned char>(entry[at + i]);
    if (layout.number_size == 2 && value >= 0x8000) return 0;  // -1 and -2: absent or cancelled
    if (layout.number_size == 4 && value >= 0x80000000L) return 0;
    return static_cast<int>(std::min(value, 1L << 24));
}

bool terminfo_rgb(std::string_view entry) {
    for (std::string_view name : extended_flags(entry))
        if (name == "RGB" || name == "Tc") return true;
    return false;
}

ColourDepth colour_depth_from_environment() {
    const char* colorterm = std::getenv("COLORTERM");
    const char* term = std::getenv("TERM");
    std::string_view name = term ? term : "";
    std::string entry = terminfo_entry(name);
    const char* xterm_version = std::getenv("XTERM_VERSION");
    return detect_colour_depth(colorterm ? colorterm : "", name, terminfo_rgb(entry), terminfo_colours(entry),
                               xterm_version && *xterm_version);
}

}  // namespace kuvero
