/*
 * Checks that the bytes a terminal sends become DOS key codes, however the bytes are cut into
 * reads. One table of byte strings and expected keys is decoded whole and then again cut at every
 * point; random streams are compared with themselves in pieces. The other tests follow the clock:
 * feed() takes bytes with their time in milliseconds, take() gives the keys settled by a given
 * time, and deadline() tells when an unfinished tail will be settled. The tests pass these times
 * in themselves, so none of them sleeps.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "devices/terminal/input_decoder.hpp"
#include "support/utf8_cases.hpp"

namespace kuvero {
namespace {

using Keys = std::vector<TypedKey>;

Key P(int code) { return Key::plain(static_cast<std::uint8_t>(code)); }
// Such a key gives two codes, a zero and then this scan code: 72 is Up, 80 Down, 75 Left and 77
// Right.
Key X(int scan) { return Key::extended(static_cast<std::uint8_t>(scan)); }
// A key as part of a marked paste.
TypedKey Pasted(Key key) { return {key, true}; }

// All of `bytes` at once, then long enough for any lone Esc to count.
Keys decode_all(const std::string& bytes) {
    InputDecoder d;
    d.feed(bytes, 0);
    return d.take(1000);
}

// Keys are compared as text so that a failed check can be read. Up is "0,72 ", a pasted h is
// "pasted 104 ", and a plain 3 stays apart from an extended one, "3 " against "0,3 ".
std::string show(const Keys& keys) {
    std::string out;
    for (const TypedKey& t : keys) {
        const Key& k = t.key;
        out += t.pasted ? "pasted " : "";
        out += k.two_codes ? "0," + std::to_string(k.second) + " " : std::to_string(k.first) + " ";
    }
    return out;
}

struct Case {
    const char* name;
    std::string bytes;
    Keys want;
};

const std::vector<Case>& cases() {
    // Seventy characters after the 1;5 go past the length a sequence may have. The string comes
    // before the table because the table's initializer uses it.
    static const std::string overlong_params = "\x1b[1;5" + std::string(70, '>');
    // Some literals are broken in two, as in "\x80" "a", because a hex escape takes in every hex
    // digit after it, and "\x80a" would be one escape too large for a char. Where bytes have no
    // key in the expected list, they must vanish and not leak out as typed characters.
    static const std::vector<Case> all = {
        {"letters and digits", "aZ8+-0 ~", {P('a'), P('Z'), P('8'), P('+'), P('-'), P('0'), P(' '), P('~')}},
        {"enter as CR or LF", "\r\n", {P(13), P(13)}},
        {"backspace as DEL or BS", "\x7f\x08", {P(8), P(8)}},
        {"tab and ctrl letters", "\t\x01\x11\x1a", {P(9), P(1), P(17), P(26)}},
        {"ctrl space", std::string(1, '\0'), {X(3)}},
        {"ctrl backslash", "\x1c", {P(28)}},
        {"lone esc", "\x1b", {P(27)}},
        {"double esc", "\x1b\x1b", {P(27), P(27)}},
        {"utf-8 letters", "\xc3\xa4\xc3\xb6\xc3\x85\xc3\xa9\xc2\xa3\xc2\xbd", {P(0x84), P(0x94), P(0x8F), P(0x82), P(0x9C), P(0xAB)}},
        {"utf-8 box and block", "\xe2\x96\x84\xe2\x95\x94", {P(0xDC), P(0xC9)}},
        {"no code page form", "\xf0\x9f\x98\x80" "a\xe2\x82\xac" "b", {P('a'), P('b')}},
        {"arrows normal", "\x1b[A\x1b[B\x1b[D\x1b[C", {X(72), X(80), X(75), X(77)}},
        {"arrows application", "\x1bOA\x1bOB\x1bOD\x1bOC", {X(72), X(80), X(75), X(77)}},
        {"arrows with modifiers", "\x1b[1;5A\x1b[1;2D", {X(72), X(75)}},
        {"ss3 with a modifier", "\x1bO5A\x1bO2P", {X(72), X(59)}},
        {"rxvt shifted arrows", "\x1b[a\x1bOd", {X(72), X(75)}},
        {"home end xterm", "\x1b[H\x1b[F\x1bOH\x1bOF", {X(71), X(79), X(71), X(79)}},
        {"home end vt and rxvt", "\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {X(71), X(79), X(71), X(79)}},
        {"ins del pgup pgdn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {X(82), X(83), X(73), X(81)}},
        {"modified page keys", "\x1b[5;5~\x1b[3^\x1b[6$", {X(73), X(83), X(81)}},
        {"keypad 5", "\x1b[E\x1bOE\x1b[G", {X(76), X(76), X(76)}},
        {"F1-F4 xterm", "\x1bOP\x1bOQ\x1bOR\x1bOS", {X(59), X(60), X(61), X(62)}},
        {"F1-F4 modified", "\x1b[1;2P\x1b[1;5S", {X(59), X(62)}},
        {"F1-F5 rxvt", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {X(59), X(60), X(61), X(62), X(63)}},
        {"F6-F12", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
         {X(64), X(65), X(66), X(67), X(68), X(133), X(134)}},
        {"F1-F5 linux console", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {X(59), X(60), X(61), X(62), X(63)}},
        {"shift tab", "\x1b[Z", {X(15)}},
        {"keypad application mode", "\x1bOx\x1bOr\x1bOt\x1bOv\x1bOk\x1bOm\x1bOM", {P('8'), P('2'), P('4'), P('6'), P('+'), P('-'), P(13)}},
        {"alt letters", "\x1bq\x1bW\x1bo\x1bp\x1b" "a\x1bm\x1bz", {X(16), X(17), X(24), X(25), X(30), X(50), X(44)}},
        {"alt digits and backspace", "\x1b" "1\x1b" "0\x1b\x7f", {X(120), X(129), X(14)}},
        {"alt o before a key", "\x1bO\r", {X(24), P(13)}},
        {"alt p before a key", "\x1bPa", {X(25), P('a')}},
        {"esc then a byte with no alt form", "\x1b\x01", {P(27), P(1)}},
        {"focus events", "\x1b[I\x1b[O" "a", {P('a')}},
        {"bracketed paste", "\x1b[200~hi\x1b[201~", {Pasted(P('h')), Pasted(P('i'))}},
        {"typed around a paste", "x\x1b[200~y\x1b[201~z", {P('x'), Pasted(P('y')), P('z')}},
        {"a paste's enter, tab and letters", "\x1b[200~a\rb\t\xc3\xa4\x1b[201~c",
         {Pasted(P('a')), Pasted(P(13)), Pasted(P('b')), Pasted(P(9)), Pasted(P(0x84)), P('c')}},
        {"a paste not yet ended", "\x1b[200~\x1b[Aq", {Pasted(X(72)), Pasted(P('q'))}},
        {"unknown csi", "\x1b[?1;2c\x1b[>0;95;0c\x1b[12;40R\x1b[99~\x1b[2 q" "b", {P('b')}},
        {"x10 mouse report", "\x1b[M !!c", {P('c')}},
        {"osc to bel", "\x1b]11;rgb:0000/0000/0000\x07" "d", {P('d')}},
        {"osc to st", "\x1b]0;title\x1b\\e", {P('e')}},
        {"dcs reply", "\x1bP1$r0m\x1b\\f", {P('f')}},
        {"apc", "\x1b_Gi=1;OK\x1b\\g", {P('g')}},
        {"csi broken by esc", "\x1b[1;\x1b[A", {X(72)}},
        {"csi broken by a control", "\x1b[12\r", {P(13)}},
        {"osc broken by esc", "\x1b]0;ti\x1b[B", {X(80)}},
        {"unknown ss3", "\x1bO~h", {P('h')}},
        {"stray continuation bytes", "\x80\xbf" "a", {P('a')}},
        {"lead without continuation", "\xc3" "a\xe2\x94" "b", {P('a'), P('b')}},
        {"invalid leads", "\xc0\xaf\xff\xf8" "c", {P('c')}},
        {"surrogate and overlong", "\xed\xa0\x80\xe0\x80\xaf\xf0\x80\x80\x80" "d", {P('d')}},
        {"beyond unicode", "\xf4\x90\x80\x80" "e", {P('e')}},
        {"several dialects in a row", "\x1b[A8\x1bOP\x1b[15~x", {X(72), P('8'), X(59), X(63), P('x')}},
        {"mouse reports in both forms", "\xc3\xa4\x1b[<0;10;5M\x1b[M !!z", {P(0x84), P('z')}},
        {"rxvt shifted home", "\x1b[1$", {X(71)}},
        // Past their bounds (the fuzzer's findings): swallowed to their ends.
        {"overlong, in its intermediates", "\x1b[" + std::string(80, '&') + "0;2", {P('0'), P(';'), P('2')}},
        {"overlong, ended by rxvt's $", overlong_params + "$>>1;10", {P('>'), P('>'), P('1'), P(';'), P('1'), P('0')}},
        {"overlong, ended by $ alone", overlong_params + "$", {}},
        {"overlong, parameters then intermediates", overlong_params + "&&&5A", {P('5'), P('A')}},
        {"overlong string", "\x1b]" + std::string(600, 'x') + "\x07q", {P('q')}},
    };
    return all;
}

TEST(InputDecoder, BytesGiveTheirDosCodes) {
    for (const Case& c : cases()) EXPECT_EQ(show(decode_all(c.bytes)), show(c.want)) << c.name;
}

// A read may end anywhere: two reads close together decode as one.
TEST(InputDecoder, TextDecodesAsEveryReaderDoes) {
    for (const utf8_cases::Case& c : utf8_cases::cases()) {
        Keys want;
        for (int b : c.cp437) want.push_back(P(b));
        EXPECT_EQ(show(decode_all(c.bytes)), show(want)) << c.name;
    }
}

TEST(InputDecoder, SplitAtEveryPointDecodesTheSame) {
    for (const Case& c : cases()) {
        // The cut runs from before the first byte to after the last, so either half can be empty.
        // The halves come 20 ms apart, inside esc_wait_ms, and the take() between them must give
        // the keys already certain and hold the rest: an Esc given out there would break a
        // sequence cut after it.
        for (std::size_t at = 0; at <= c.bytes.size(); ++at) {
            InputDecoder d;
            d.feed(c.bytes.substr(0, at), 100);
            Keys got = d.take(110);
            d.feed(c.bytes.substr(at), 120);
            Keys rest = d.take(1000);
            got.insert(got.end(), rest.begin(), rest.end());
            EXPECT_EQ(show(got), show(c.want)) << c.name << " split at " << at;
        }
    }
}

TEST(InputDecoder, ByteByByteDecodesTheSame) {
    std::string stream = "\x1b[1;5A\xc3\xa4\x1bOP\x1b]0;t\x07\x1b[[C\x1b[24~q\x1bx\r";
    Keys want = {X(72), P(0x84), X(59), X(61), X(134), P('q'), X(45), P(13)};
    InputDecoder d;
    Keys got;
    double t = 0;
    for (char b : stream) {
        // Asking after every byte makes the decoder hold each unfinished sequence over several
        // calls. At 1 ms a byte the longest one here is done well inside the wait, and the final
        // Enter leaves nothing pending, so no late take() is needed.
        d.feed(std::string(1, b), t += 1);
        Keys k = d.take(t);
        got.insert(got.end(), k.begin(), k.end());
    }
    EXPECT_EQ(show(got), show(want));
}

// Random streams rich in the bytes sequences are made of: read whole, or a
// byte at a time, they give the same keys.
TEST(InputDecoder, RandomStreamsDecodeTheSameInAnyPieces) {
    // Esc and [ stand here three times, so they are drawn more often. The string holds no zero
    // byte; the one draw in four from all 256 values can bring those in.
    const std::string alphabet = "\x1b\x1b\x1b[[[O]P\\;;0123~AaM\x07\x80\xc3\xa4\xe2\x94\xf0 \r";
    // A fixed seed gives the same streams on each run, so the round number in a failure is enough
    // to find the stream again.
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        std::string stream;
        std::size_t length = rng() % 80;
        for (std::size_t i = 0; i < length; ++i)
            stream += rng() % 4 ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng() % 256);
        Keys whole = decode_all(stream);
        InputDecoder d;
        Keys pieces;
        for (std::size_t at = 0; at < stream.size();) {
            std::size_t n = 1 + rng() % 5;
            // Time stands still at 0, as in decode_all, so no deadline passes between the pieces
            // and the cuts are what differs. Both sides settle their tail at 1000.
            d.feed(stream.substr(at, n), 0);
            Keys k = d.take(0);
            pieces.insert(pieces.end(), k.begin(), k.end());
            at += n;
        }
        Keys rest = d.take(1000);
        pieces.insert(pieces.end(), rest.begin(), rest.end());
        ASSERT_EQ(show(pieces), show(whole)) << "round " << round;
    }
}

// The answer to a cursor position request is no key; F3 with Shift, which
// looks like an answer from row 1, still is one.
TEST(InputDecoder, CursorReportsAreTakenApart) {
    InputDecoder d;
    d.feed("a\x1b[2;40Rb\x1b[1;2R", 0);
    // The second answer is begun here and left open, so the first one, row 2 and column 40, is
    // what take_cursor_report() gives.
    d.feed("\x1b[2;", 1);
    EXPECT_EQ(show(d.take(2)), show({P('a'), P('b'), X(61)}));
    EXPECT_EQ(d.take_cursor_report(), (InputDecoder::CursorReport{2, 40}));
    EXPECT_FALSE(d.take_cursor_report().has_value()) << "not before the answer is whole";
    // These bytes complete the answer begun at time 1, giving row 2 and column 80 and no key.
    // Taking a report also clears it, so the next call is empty.
    d.feed("80R", 3);
    EXPECT_TRUE(d.take(4).empty());
    EXPECT_EQ(d.take_cursor_report(), (InputDecoder::CursorReport{2, 80}));
    EXPECT_FALSE(d.take_cursor_report().has_value());
    // A row without a column is no answer.
    d.feed("\x1b[5R", 5);
    EXPECT_TRUE(d.take(6).empty());
    EXPECT_FALSE(d.take_cursor_report().has_value());
}

TEST(InputDecoder, LoneEscWaitsThenCounts) {
    InputDecoder d;
    d.feed("\x1b", 10);
    EXPECT_TRUE(d.take(20).empty());
    ASSERT_TRUE(d.deadline().has_value());
    // The deadline counts from the time the Esc was fed, 10, and is inclusive: half a millisecond
    // before it nothing comes, and at it the Esc does. With nothing pending there is no deadline.
    EXPECT_DOUBLE_EQ(*d.deadline(), 10 + InputDecoder::esc_wait_ms);
    EXPECT_TRUE(d.take(10 + InputDecoder::esc_wait_ms - 0.5).empty());
    EXPECT_EQ(show(d.take(10 + InputDecoder::esc_wait_ms)), show({P(27)}));
    EXPECT_FALSE(d.deadline().has_value());
}

TEST(InputDecoder, SequenceCompletedInTimeIsOneKey) {
    InputDecoder d;
    d.feed("\x1b", 0);
    d.feed("[", 10);
    d.feed("A", 20);
    EXPECT_EQ(show(d.take(21)), show({X(72)}));
}

TEST(InputDecoder, EscThenLateBytesAreSeparateKeys) {
    InputDecoder d;
    // No take() lies between the two feeds, so the decoder must judge by the times given to feed()
    // and not by when the keys are asked for.
    d.feed("\x1b", 0);
    d.feed("x", 50);  // too late to be Alt+X
    EXPECT_EQ(show(d.take(50)), show({P(27), P('x')}));
}

TEST(InputDecoder, UnfinishedSequencesSettleAtTheDeadline) {
    struct Settle {
        std::string bytes;
        Keys want;
    };
    // The first three can be read as Alt with one character and become that key. The longer ones
    // have no such reading, so giving up on them yields nothing, and their bytes do not come out
    // as typed text.
    const Settle cases[] = {
        {"\x1bO", {X(24)}},          // Alt+O
        {"\x1bP", {X(25)}},          // Alt+P
        {"\x1b[", {X(26)}},          // Alt+[
        {"\x1b[1;5", {}},            // a broken sequence is dropped
        {"\x1b]0;never ends", {}},
        {"\x1bP1$r", {}},
        {"\xe2\x94", {}},
    };
    for (const Settle& c : cases) {
        InputDecoder d;
        d.feed(c.bytes, 0);
        EXPECT_TRUE(d.take(1).empty());
        EXPECT_EQ(show(d.take(InputDecoder::esc_wait_ms)), show(c.want));
        // Keys typed afterwards are whole again.
        d.feed("k", 100);
        EXPECT_EQ(show(d.take(100)), show({P('k')}));
    }
}

TEST(InputDecoder, DeadlineCountsFromTheStartOfTheUnfinishedTail) {
    InputDecoder d;
    d.feed("ab\x1b", 5);
    EXPECT_EQ(show(d.take(5)), show({P('a'), P('b')}));
    // Bytes that continue a sequence do not move its deadline; if they did, a slow trickle could
    // hold the keys back without end.
    d.feed("[1;", 30);  // still the sequence begun at 5
    ASSERT_TRUE(d.deadline().has_value());
    EXPECT_DOUBLE_EQ(*d.deadline(), 5 + InputDecoder::esc_wait_ms);
    // The c closes the sequence, which stands for no key. The Esc after it is now the oldest
    // pending byte, so its own time, 32, counts.
    d.feed("c\x1b", 32);  // ends the first; a new one begins at 32
    ASSERT_TRUE(d.deadline().has_value());
    EXPECT_DOUBLE_EQ(*d.deadline(), 32 + InputDecoder::esc_wait_ms);
}

// A start marker whose end never comes: a quiet time ends the paste, and
// the keys typed after it are typed, not pasted (Space starts a game, Esc
// quits). A paste that only pauses for less goes on.
TEST(InputDecoder, APasteWithoutItsEndEndsAfterAQuietTime) {
    const double quiet = InputDecoder::paste_quiet_ms;
    InputDecoder d;
    d.feed("\x1b[200~ab", 0);
    // The pause before the c is one millisecond short of the quiet time. The pause before the
    // space, from quiet - 1 to 2 * quiet, is one longer than it, so the paste has ended.
    d.feed("c", quiet - 1);
    EXPECT_EQ(show(d.take(quiet)), show({Pasted(P('a')), Pasted(P('b')), Pasted(P('c'))}));
    d.feed(" ", 2 * quiet);
    d.feed("\x1b", 2 * quiet + 1);
    EXPECT_EQ(show(d.take(3 * quiet)), show({P(' '), P(27)}));
    // A late end marker changes nothing, and a new paste is one again.
    d.feed("\x1b[201~x\x1b[200~y", 4 * quiet);
    EXPECT_EQ(show(d.take(4 * quiet)), show({P('x'), Pasted(P('y'))}));
}

// A string past its bound is no longer kept, but still swallowed to its end.
TEST(InputDecoder, OverlongStringIsSkippedToItsEnd) {
    std::string body(2000, 'x');
    // The cuts fall before the body, well into it and before its last x. The end mark is in the
    // second piece each time, so the decoder must still know that it is inside a string after it
    // has stopped keeping the text.
    for (std::size_t at : {std::size_t{0}, std::size_t{700}, std::size_t{1999}}) {
        InputDecoder d;
        d.feed("\x1b]" + body.substr(0, at), 0);
        d.feed(body.substr(at) + "\x07y", 1);
        EXPECT_EQ(show(d.take(2)), show({P('y')})) << at;
    }
}

TEST(InputDecoder, OverlongStringWithoutEndStopsAtTheDeadline) {
    InputDecoder d;
    d.feed("\x1b]" + std::string(2000, 'x'), 0);
    d.feed(std::string(100, 'x'), 20);
    EXPECT_TRUE(d.take(20).empty());
    ASSERT_TRUE(d.deadline().has_value());
    // The bytes at 20 leave the deadline where the Esc at 0 put it. At the deadline the string is
    // dropped without a key, and the Down fed at 40 is read afresh.
    EXPECT_DOUBLE_EQ(*d.deadline(), InputDecoder::esc_wait_ms);
    EXPECT_TRUE(d.take(InputDecoder::esc_wait_ms).empty());
    EXPECT_FALSE(d.deadline().has_value());
    d.feed("\x1b[B", 40);
    EXPECT_EQ(show(d.take(40)), show({X(80)}));
}

}  // namespace
}  // namespace kuvero
