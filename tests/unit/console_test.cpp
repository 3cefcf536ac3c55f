#include <gtest/gtest.h>

#include "console/hex.hpp"
#include "console/messages.hpp"
#include "console/utf8.hpp"
#include "support/rig.hpp"
#include "support/utf8_cases.hpp"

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
        // The controls that turn the text around: embeddings, overrides, isolates.
        {"a\xe2\x80\xaa" "b", "a\\xe2\\x80\\xaa" "b"},                   // U+202A
        {"\xe2\x80\xae" "exe.txt", "\\xe2\\x80\\xae" "exe.txt"},         // U+202E
        {"\xe2\x81\xa6\xe2\x81\xa9", "\\xe2\\x81\\xa6\\xe2\\x81\\xa9"},  // U+2066, U+2069
        {"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",                     // their neighbours
         "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(printable(text), want) << want;
}

// Every well-formed character the table holds, and nothing of what is not;
// an unfinished sequence at the end waits for more.
TEST(Utf8, DecodesTheSharedCases) {
    for (const utf8_cases::Case& c : utf8_cases::cases()) {
        SCOPED_TRACE(c.name);
        std::vector<char32_t> got;
        for (std::string_view rest(c.bytes); !rest.empty();) {
            Utf8Char ch = decode_utf8(rest);
            ASSERT_NE(ch.kind, Utf8Char::Kind::incomplete);
            ASSERT_GT(ch.used, 0u);
            if (ch.kind == Utf8Char::Kind::character) got.push_back(ch.ch);
            rest.remove_prefix(ch.used);
        }
        EXPECT_EQ(got, c.characters);
        // A single character only where the bytes are that character and nothing else.
        std::string alone;
        if (c.characters.size() == 1) append_utf8(alone, c.characters[0]);
        char32_t single = 0;
        EXPECT_EQ(single_utf8_character(c.bytes, single), alone == c.bytes);
    }
    for (const char* start : {"\xc3", "\xe2\x96", "\xf0\x9f\x90", "\xe0\x80"}) {
        Utf8Char ch = decode_utf8(start);
        EXPECT_EQ(ch.kind, Utf8Char::Kind::incomplete) << printable(start);
        EXPECT_EQ(ch.used, std::string_view(start).size());
    }
}

TEST(Utf8, EncodesWhatItDecodes) {
    for (char32_t ch : {U'a', U'\u00e4', U'\u2584', U'\U0001F41B', U'\U0010FFFF', U'\u07ff', U'\u0800'}) {
        std::string bytes;
        append_utf8(bytes, ch);
        char32_t back = 0;
        EXPECT_TRUE(single_utf8_character(bytes, back)) << printable(bytes);
        EXPECT_EQ(back, ch);
    }
}

TEST(Hex, BytesAndBack) {
    const std::vector<unsigned char> bytes = {0x00, 0x05, 0xab, 0xff};
    EXPECT_EQ(to_hex(bytes), "0005abff");
    struct Case {
        const char* hex;
        std::vector<unsigned char> bytes;
        bool whole;
    };
    const Case cases[] = {
        {"0005ABff", bytes, true},                // either case
        {"", {}, true},
        {"0102zz03", {0x01, 0x02}, false},        // stops at the first pair that is not two digits
        {"010", {0x01}, false},                   // and at a lone digit
        {"0g", {}, false},
        {" 01", {}, false},
    };
    for (const Case& c : cases) {
        HexBytes got = from_hex(c.hex);
        EXPECT_EQ(got.bytes, c.bytes) << c.hex;
        EXPECT_EQ(got.whole, c.whole) << c.hex;
    }
    for (char c : std::string("/:@G`g")) EXPECT_EQ(hex_digit_value(c), -1) << c;
}

}  // namespace
}  // namespace kuvero
