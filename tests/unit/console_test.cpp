#include <gtest/gtest.h>

#include "console/messages.hpp"
#include "support/rig.hpp"

namespace kuvero {
namespace {

TEST(Random, FirstResultsOfTheFixedStart) {
    Random r;
    EXPECT_EQ(r.next(), 346);
    EXPECT_EQ(r.next(), 130);
    EXPECT_EQ(r.next(), 10982);
    EXPECT_EQ(r.next(), 1090);
    EXPECT_EQ(r.next(), 11656);
}

// What a message may quote from outside: printable text as it is, anything
// a terminal could act on, or that is not well-formed UTF-8, as \xNN.
TEST(Printable, EscapesWhatATerminalWouldActOn) {
    const std::pair<std::string, std::string> cases[] = {
        {"kuvero.hi", "kuvero.hi"},
        {"", ""},
        {"a\\x1b", "a\\\\x1b"},  // a backslash cannot fake an escape
        {"a\tb", "a\\x09b"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
        {"\x1b]0;title\a", "\\x1b]0;title\\x07"},
        {std::string("\x1b]52;c;aGk=\x07"), "\\x1b]52;c;aGk=\\x07"},  // clipboard
        {"x\ny", "x\\x0ay"},                                  // no second line
        {"\r\x7f", "\\x0d\\x7f"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"p\xc3\xa4iv\xc3\xa4", "p\xc3\xa4iv\xc3\xa4"},          // UTF-8 kept
        {"\xe2\x96\x84\xf0\x9f\x90\x9b", "\xe2\x96\x84\xf0\x9f\x90\x9b"},
        {"\x9b" "2J", "\\x9b" "2J"},                                   // C1 CSI as a byte
        {"\xc2\x9b" "2J", "\\xc2\\x9b" "2J"},                          // and as UTF-8
        {"\xc2\xa0", "\xc2\xa0"},                                // the first printable past C1
        {"\xff\xfe", "\\xff\\xfe"},
        {"\xc0\xaf", "\\xc0\\xaf"},                              // overlong
        {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                     // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},            // past U+10FFFF
        {"\xe2\x96", "\\xe2\\x96"},                              // cut short at the end
        {"\xe2\x96x", "\\xe2\\x96x"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(printable(text), want) << want;
}

}  // namespace
}  // namespace kuvero
