// Demo files: a recorded game as text, one item a line.
//
//   kuvero-demo 1
//   # a comment
//   table <396 hex digits>      the 198 bytes of a table file to start from
//   <T> key <c1> [<c2>]         a key; a two-code key as 0 and its second code
//   <T> snap                    print the screen as it stands at T
//   <T> end                     stop the replay at T
//   <T> halt                    the run was halted at T while a name was
//                               being typed: the replay stops there as the
//                               run did, the name in the table as typed
//
// T is whole clock milliseconds, never goes backwards and is at most
// demo_time_limit (7 days). The first end or halt line ends the replay.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/device.hpp"
#include "console/keys.hpp"

namespace kuvero {

inline constexpr std::string_view demo_marker = "kuvero-demo 1";

// The last clock time a demo may name: 7 days. A headless replay of that
// long takes seconds; a time past it is refused, not replayed for ever.
inline constexpr Millis demo_time_limit = 7ull * 24 * 60 * 60 * 1000;

// The longest a demo file may be: 1 GiB, room for a key every 12 ms for the
// whole 7 days, each on a line of the longest kind ("604800000 key 0 255",
// 20 bytes). A longer file is refused before it is all read.
inline constexpr std::size_t demo_size_limit = std::size_t{1} << 30;

struct DemoEvent {
    enum class Kind { key, snap, end, halt };
    Millis t = 0;
    Kind kind = Kind::key;
    Key key{};
};

struct Demo {
    std::optional<std::vector<unsigned char>> table;
    std::vector<DemoEvent> events;
};

class DemoError : public std::runtime_error {
public:
    DemoError(int line, const std::string& what)
        : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line) {}
    int line() const { return line_; }

private:
    int line_;
};

// Throws DemoError, naming the line, for anything malformed.
Demo parse_demo(std::string_view text);

std::string demo_header(const std::optional<std::vector<unsigned char>>& table);
std::string demo_key_line(Millis t, const Key& key);
std::string demo_end_line(Millis t);
std::string demo_halt_line(Millis t);

}  // namespace kuvero
