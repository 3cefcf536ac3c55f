/*
 * Parses the text of a demo into a table and a list of timed events, and formats the lines a
 * recording is made of. parse_demo walks the text line by line, demands the marker first, cuts
 * each later line into words and hands the timed ones to parse_event. The helpers throw DemoError
 * with the line number they are given, so the first bad line ends the parse and no partial Demo
 * comes back. The writers keep no state and return text ending in a newline; demo_header's must
 * come first.
 */
#include "demo/demo_file.hpp"

#include <charconv>

#include "console/hex.hpp"
#include "console/messages.hpp"
#include "table/state.hpp"

namespace kuvero {
namespace {

// The words are views into `line`, so they last only as long as its text. Blanks at the end leave
// `i` equal to `start`, and no empty word is added: " 5 key  65 " gives "5", "key" and "65".
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// True only when the whole word is a number that fits T: "12x" stops at the x and fails, and so
// does a word with a sign in front.
template <class T>
bool parse_number(std::string_view word, T& out) {
    if (word.empty() || word.front() < '0' || word.front() > '9') return false;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
    return ec == std::errc{} && end == word.data() + word.size();
}

std::vector<unsigned char> parse_table(std::string_view hex, int line) {
    HexBytes table = from_hex(hex);
    if (hex.size() != 2 * table_file_size || !table.whole)
        throw DemoError(line, "a table must be " + std::to_string(2 * table_file_size) + " hex digits");
    return std::move(table.bytes);
}

// A word of the demo as a message may quote it: the start of a long one.
std::string quote(std::string_view word) { return "'" + printable_excerpt(word) + "'"; }

// Tells a number too big for parse_number from a word that is none: 99999999999999999999 overflows
// Millis, yet gets the message about the limit.
bool all_digits(std::string_view word) {
    return !word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos;
}

std::uint8_t parse_code(std::string_view word, int line) {
    unsigned value = 0;
    // Checked in the wide type before the cast: 256 is refused, where a cast alone would make it
    // 0.
    if (!parse_number(word, value) || value > 255)
        throw DemoError(line, "a key code must be a number 0..255, not " + quote(word));
    return static_cast<std::uint8_t>(value);
}

Millis parse_time(std::string_view word, int line) {
    Millis t = 0;
    const bool number = parse_number(word, t);
    if (!number && !all_digits(word)) throw DemoError(line, "bad time " + quote(word));
    // All digits but too big for the parse is past the limit too.
    if (!number || t > demo_time_limit)
        throw DemoError(line, "time " + quote(word) + " is past the last a demo may use, " +
                                  std::to_string(demo_time_limit) + " (7 days)");
    return t;
}

// Needs at least one word. The time is read first, so a line that starts with an unknown word is
// reported as a bad time.
DemoEvent parse_event(const std::vector<std::string_view>& words, int line) {
    DemoEvent event;
    event.t = parse_time(words[0], line);
    if (words.size() < 2) throw DemoError(line, "a time must be followed by key, snap or end");
    std::string_view what = words[1];
    if (what == "snap" || what == "end") {
        if (words.size() != 2) throw DemoError(line, "unexpected text after " + std::string(what));
        event.kind = what == "snap" ? DemoEvent::Kind::snap : DemoEvent::Kind::end;
        return event;
    }
    if (what != "key") throw DemoError(line, "unknown item " + quote(what));
    if (words.size() < 3 || words.size() > 4) throw DemoError(line, "a key takes one or two codes");
    std::uint8_t first = parse_code(words[2], line);
    if (words.size() == 4) {
        if (first != 0) throw DemoError(line, "only a key whose first code is 0 has a second code");
        event.key = Key::extended(parse_code(words[3], line));
    } else {
        if (first == 0) throw DemoError(line, "a key whose first code is 0 needs its second code");
        event.key = Key::plain(first);
    }
    return event;
}

// The most events `text` can hold: its lines whose first word begins with
// a digit. Made room for at once, a long demo's events are never copied as
// they grow.
std::size_t most_events(std::string_view text) {
    std::size_t count = 0;
    bool first_word = true;
    for (char c : text) {
        if (c == '\n') {
            first_word = true;
        } else if (first_word && c != ' ' && c != '\t') {
            // The lines "  0 key 65", "# 3" and "12 end" count as 2: the 3 is not at the start of
            // its line's first word.
            count += c >= '0' && c <= '9';
            first_word = false;
        }
    }
    return count;
}

}  // namespace

Demo parse_demo(std::string_view text) {
    Demo demo;
    demo.events.reserve(most_events(text));
    int line_number = 0;
    bool marker_seen = false;
    Millis last_t = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // Past the end when the last line has no newline, which ends the loop; a newline at the
        // very end opens no further line.
        pos = end + 1;
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        if (!marker_seen) {
            if (line != demo_marker)
                throw DemoError(line_number, "a demo starts with '" + std::string(demo_marker) + "'");
            marker_seen = true;
            continue;
        }
        auto words = split_words(line);
        if (words.empty() || words[0].front() == '#') continue;
        if (words[0] == "table") {
            if (words.size() != 2 || demo.table) throw DemoError(line_number, "one table line with 396 hex digits");
            demo.table = parse_table(words[1], line_number);
            continue;
        }
        DemoEvent event = parse_event(words, line_number);
        // Equal times pass, so several events may share one millisecond, kept in file order.
        if (event.t < last_t) throw DemoError(line_number, "time goes backwards");
        last_t = event.t;
        demo.events.push_back(event);
    }
    // Reached only with empty text, as a first line either is the marker or throws.
    if (!marker_seen) throw DemoError(1, "a demo starts with '" + std::string(demo_marker) + "'");
    return demo;
}

std::string demo_header(const std::optional<std::vector<unsigned char>>& table) {
    std::string out = std::string(demo_marker) + "\n";
    if (table) {
        out += "table " + to_hex(*table) + "\n";
    }
    return out;
}

// A one-code key 65 at 1500 gives "1500 key 65"; with two_codes set, the second code follows after
// a space.
std::string demo_key_line(Millis t, const Key& key) {
    // Appended piece by piece: "x" + std::to_string(n) makes GCC 12 warn
    // (-Wrestrict) about an overlap that cannot happen.
    std::string out = std::to_string(t);
    out += " key ";
    out += std::to_string(key.first);
    if (key.two_codes) {
        out += ' ';
        out += std::to_string(key.second);
    }
    out += '\n';
    return out;
}

std::string demo_end_line(Millis t) { return std::to_string(t) + " end\n"; }

}  // namespace kuvero
