// The console and machine services: printing, colours, cursor, keyboard,
// clock and the random generator, as the game relies on them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/null_device.hpp"
#include "support/rig.hpp"

namespace kuvero {
namespace {

using testing::Rig;

// A device that only counts bells; it has no keys.
class BellCounter : public NullDevice {
public:
    // Counts calls and ignores the time it is given.
    void bell(Millis) override { ++bells; }
    int bells = 0;
};

TEST(Random, SequenceGoesOnFromTheFixedStart) {
    // Worked out by hand from state = state * 22695477 + 1, bits 16..30.
    const std::vector<int> expected = {346, 130, 10982, 1090, 11656, 7117, 17595, 6415, 22948, 31126};
    Rig rig;
    // A state of 1 becomes 22695478, whose bits 16..30 are 346, the first value here. The sweep
    // test of the tick loop depends on this same sequence.
    for (int want : expected) EXPECT_EQ(rig.m().rand(), want);
}

struct PrintCase {
    const char* format;
    // Wider than the 16 bits that are printed, so that the cases can go past both ends of the
    // range.
    std::int32_t value;
    std::string shown;
};

TEST(Cprintf, NumbersAndCharactersIn16Bits) {
    // Only the low 16 bits count, read as signed for %i and unsigned for %u: 32768 shows as
    // -32768, and 65541 - 65536 as 5. %c keeps the low 8 bits, so 0x184 draws 0x84.
    const PrintCase cases[] = {
        {"%i", 32767, "32767"},   {"%i", 32768, "-32768"},   {"%i", 65535, "-1"},  {"%i", 65536, "0"},
        {"%i", -7, "-7"},         {"%u", -1, "65535"},       {"%u", 65541, "5"},   {"%u", -32768, "32768"},
        {"%u", 0, "0"},           {"%c", 'A', "A"},          {"%c", 0x184, "\x84"}, {"<%i>", 12, "<12>"},
        {"%d%", 3, "%d%"},  // only %i, %u and %c take a value
    };
    for (const PrintCase& c : cases) {
        Rig rig;
        rig.m().textmode(Screen::mode_40);
        rig.m().gotoxy(1, 3);
        rig.m().cprintf(c.format, c.value);
        EXPECT_EQ(rig.row_text(3, 1, static_cast<int>(c.shown.size())), c.shown) << c.format << " " << c.value;
        // The text is compared only over its expected length; the cursor column shows that nothing
        // more was printed after it.
        EXPECT_EQ(rig.screen().cursor_col(), 1 + static_cast<int>(c.shown.size())) << c.format << " " << c.value;
    }
}

TEST(Cprintf, TwoValuesTakenInOrder) {
    Rig rig;
    rig.m().textmode(Screen::mode_40);
    rig.m().gotoxy(5, 7);
    // 65535 stays as it is under %u, while %i would show -1, so the result also shows that each
    // value met its own specifier.
    rig.m().cprintf("%i. %u", 9, 65535);
    EXPECT_EQ(rig.row_text(7, 5, 12), "9. 65535");
}

TEST(Cprintf, WrapsPastColumn40ToTheNextRow) {
    Rig rig;
    rig.m().textmode(Screen::mode_40);
    rig.m().gotoxy(39, 5);
    // "a" and "b" fill columns 39 and 40, and "c" goes to column 1 of row 6, leaving the cursor at
    // column 2.
    rig.m().cprintf("abc");
    EXPECT_EQ(rig.row_text(5, 39, 40), "ab");
    EXPECT_EQ(rig.screen().at(1, 6).ch, 'c');
    EXPECT_EQ(rig.screen().cursor_col(), 2);
    EXPECT_EQ(rig.screen().cursor_row(), 6);
}

TEST(Cprintf, ScrollsPastRow25WithTheNewRowInCurrentColours) {
    Rig rig;
    rig.m().textmode(Screen::mode_40);
    rig.m().gotoxy(1, 2);
    rig.m().cprintf("second");
    // Set after "second" is printed, so only what comes later has it. Background 4 over the normal
    // foreground 7 makes the 0x47 expected in the new row.
    rig.m().textbackground(4);
    rig.m().gotoxy(40, 25);
    rig.m().cprintf("xy");
    // Row 2 moved up to row 1; the "x" written in column 40 is now on row 24.
    EXPECT_EQ(rig.row_text(1, 1, 6), "second");
    EXPECT_EQ(rig.screen().at(40, 24).ch, 'x');
    EXPECT_EQ(rig.screen().at(1, 25).ch, 'y');
    // Column 1 holds the "y"; the rest of the row must be blanks in the current colours and not in
    // the normal 0x07.
    for (int col = 2; col <= 40; ++col) EXPECT_EQ(rig.screen().at(col, 25), (Cell{' ', 0x47})) << col;
    EXPECT_EQ(rig.screen().cursor_col(), 2);
    EXPECT_EQ(rig.screen().cursor_row(), 25);
}

struct ControlCase {
    std::string text;
    int start_col;
    int end_col;
    int end_row;
    std::string row_after;  // columns 1..6 of row 10
};

TEST(Cprintf, ControlCodesMoveTheCursorAndDrawNothing) {
    // In the first case "ab" leaves the cursor at column 3, the 8 moves it to 2, and "c" replaces
    // the "b". In the fourth, "a" goes to column 2, and "b" lands in column 3 of row 11, so row 10
    // shows only the "a".
    const ControlCase cases[] = {
        {"ab\bc", 1, 3, 10, "ac...."},   // 8: one column left
        {"\b", 1, 1, 10, "......"},      // 8 never goes past column 1
        {"ab\rc", 3, 2, 10, "c.ab.."},   // 13: to column 1
        {"a\nb", 2, 4, 11, ".a...."},    // 10: one row down, same column
        {"a\ab", 1, 3, 10, "ab...."},    // 7: nothing drawn, nothing moved
    };
    for (const ControlCase& c : cases) {
        Rig rig;
        rig.m().textmode(Screen::mode_40);
        rig.m().gotoxy(1, 10);
        // The dots make it visible if a control code draws something, even a blank.
        rig.m().cprintf("......");
        rig.m().gotoxy(c.start_col, 10);
        rig.m().cprintf(c.text);
        EXPECT_EQ(rig.row_text(10, 1, 6), c.row_after) << c.text;
        EXPECT_EQ(rig.screen().cursor_col(), c.end_col) << c.text;
        EXPECT_EQ(rig.screen().cursor_row(), c.end_row) << c.text;
    }
}

TEST(Cprintf, OtherLowCodesAreDrawnAsGlyphs) {
    for (int code : {0, 9, 11, 12, 27}) {
        Rig rig;
        rig.m().textmode(Screen::mode_40);
        rig.m().gotoxy(4, 4);
        // The code goes in as a value because a 0 inside a literal would end the text there.
        rig.m().cprintf("%c", code);
        EXPECT_EQ(rig.screen().at(4, 4).ch, code);
        EXPECT_EQ(rig.screen().cursor_col(), 5) << code;
    }
}

TEST(Cprintf, Code7RingsTheBellOnce) {
    // The machine is built directly on this device to reach its counter. The device and the files
    // are declared first, so they are destroyed after the machine.
    BellCounter device;
    MemoryFiles files;
    Machine m(device, files);
    m.textmode(Screen::mode_40);
    m.cprintf("a\a");
    m.cprintf("%c", 7);
    EXPECT_EQ(device.bells, 2);
    // Under %i the 7 is printed as a digit, so it must not ring.
    m.cprintf("b%i", 7);
    EXPECT_EQ(device.bells, 2);
}

struct ColourCase {
    // The steps run in order from the normal 0x07 that textmode sets, so a case can show what a
    // later call keeps of an earlier one.
    std::vector<std::pair<char, int>> steps;  // 'f' textcolor, 'b' textbackground
    std::uint8_t attribute;
};

TEST(Colours, ForegroundAndBackgroundMasks) {
    // In the last case the attribute goes 0x17, 0x91, 0x12: the second textcolor has no blink bit
    // and so clears the one before, while background 1 stays.
    const ColourCase cases[] = {
        {{{'b', 12}}, 0x47},                 // a background keeps colours 0..7: 12 gives red
        {{{'b', 15}}, 0x77},
        {{{'f', 12}}, 0x0C},
        {{{'f', 0x8F}}, 0x8F},               // the blink bit comes with the foreground
        {{{'f', 0x1E}}, 0x0E},               // bits 4..6 of a foreground are dropped
        {{{'b', 4}, {'f', 6}}, 0x46},
        {{{'f', 0x8F}, {'b', 2}}, 0xAF},     // a background keeps blink and foreground
        {{{'b', 1}, {'f', 0x81}, {'f', 2}}, 0x12},
    };
    for (const ColourCase& c : cases) {
        Rig rig;
        rig.m().textmode(Screen::mode_40);
        for (auto [what, colour] : c.steps) {
            if (what == 'f')
                rig.m().textcolor(colour);
            else
                rig.m().textbackground(colour);
        }
        // The cast makes a failure show a number, since a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(rig.screen().attribute(), c.attribute) << int(c.attribute);
        rig.m().gotoxy(2, 2);
        rig.m().cprintf("z");
        EXPECT_EQ(rig.screen().at(2, 2).attr, c.attribute);
    }
}

TEST(Screen, TextmodeRestoresNormalColoursAndClrscrUsesTheCurrentOnes) {
    Rig rig;
    rig.m().textmode(Screen::mode_40);
    rig.m().gotoxy(3, 3);
    rig.m().cprintf("keep");
    rig.m().textbackground(4);
    // The same mode again switches nothing: the text stays, the colours reset.
    rig.m().textmode(Screen::mode_40);
    EXPECT_EQ(rig.row_text(3, 3, 6), "keep");
    EXPECT_EQ(rig.screen().attribute(), 0x07);

    // Background 1 with foreground 7 is 0x17. The clear must fill the screen with that, up to the
    // last corner, and bring the cursor home from (9, 9).
    rig.m().textbackground(1);
    rig.m().gotoxy(9, 9);
    rig.m().clrscr();
    EXPECT_EQ(rig.screen().at(3, 3), (Cell{' ', 0x17}));
    EXPECT_EQ(rig.screen().at(40, 25), (Cell{' ', 0x17}));
    EXPECT_EQ(rig.screen().cursor_col(), 1);
    EXPECT_EQ(rig.screen().cursor_row(), 1);
}

TEST(Screen, GotoxyOutsideTheWindowIsIgnored) {
    // The limits are those of the 40 by 25 window, counted from 1, so column 80 is outside. Such a
    // call must leave the cursor at (10, 12) and not move it to the nearest edge.
    const std::pair<int, int> outside[] = {{0, 5}, {41, 5}, {5, 0}, {5, 26}, {-1, -1}, {80, 25}};
    for (auto [col, row] : outside) {
        Rig rig;
        rig.m().textmode(Screen::mode_40);
        rig.m().gotoxy(10, 12);
        rig.m().gotoxy(col, row);
        EXPECT_EQ(rig.screen().cursor_col(), 10) << col << "," << row;
        EXPECT_EQ(rig.screen().cursor_row(), 12) << col << "," << row;
    }
    Rig rig;
    rig.m().textmode(Screen::mode_40);
    // The far corner still belongs to the window.
    rig.m().gotoxy(40, 25);
    EXPECT_EQ(rig.screen().cursor_col(), 40);
    EXPECT_EQ(rig.screen().cursor_row(), 25);
}

// Screens made by the same calls are equal; made alike but for one cell
// at the start or the end of a row, or for the cursor, or the colour, they are not.
TEST(Screen, EqualOnlyWhenEveryCellAndSettingIs) {
    // Putting a character also moves the cursor on, so two screens made at the same place with
    // different characters differ in one cell and nothing else.
    auto made = [](int col, int row, char ch, int colour) {
        Screen s;
        s.gotoxy(col, row);
        s.textcolor(colour);
        s.put(static_cast<std::uint8_t>(ch));
        return s;
    };
    EXPECT_EQ(made(1, 1, 'a', 7), made(1, 1, 'a', 7));
    EXPECT_EQ(made(80, 24, 'a', 7), made(80, 24, 'a', 7));
    EXPECT_NE(made(1, 1, 'a', 7), made(1, 1, 'b', 7));
    EXPECT_NE(made(80, 24, 'a', 7), made(80, 24, 'b', 7));
    EXPECT_NE(made(80, 24, 'a', 7), made(80, 24, 'a', 15));
    EXPECT_NE(made(1, 1, ' ', 7), made(2, 1, ' ', 7));  // the cursor moved on from another cell
    Screen a = made(3, 3, 'x', 7);
    Screen b = a;
    EXPECT_EQ(a, b);
    // No cell changes here, so the difference comes from the current attribute alone.
    b.textcolor(2);  // only the colour to come
    EXPECT_NE(a, b);
}

TEST(KeyBuffer, HoldsFifteenKeysAndDropsTheRest) {
    KeyBuffer keys;
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(keys.push(Key::plain(static_cast<std::uint8_t>('a' + i))));
    // A full buffer refuses the new key and keeps the old ones, which then come out in the order
    // they were typed.
    EXPECT_FALSE(keys.push(Key::plain('z')));
    for (int i = 0; i < 15; ++i) EXPECT_EQ(keys.getch(), 'a' + i);
    EXPECT_FALSE(keys.kbhit());
}

TEST(KeyBuffer, TwoCodeKeyGivesZeroThenItsScanCodeInOneSlot) {
    KeyBuffer keys;
    // Fifteen such keys are 30 codes, so the limit counts keys and not codes.
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(keys.push(Key::extended(72)));
    EXPECT_FALSE(keys.push(Key::plain('x')));
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(keys.getch(), 0);
        EXPECT_TRUE(keys.kbhit()) << "the second code still waits";
        EXPECT_EQ(keys.getch(), 72);
    }
    EXPECT_FALSE(keys.kbhit());
}

TEST(KeyBuffer, ClearDropsAPendingSecondCode) {
    KeyBuffer keys;
    keys.push(Key::extended(80));
    // Only the 0 has been read, so the 80 is still pending. If clear left it, the next getch would
    // give 80, which is also the code of 'P'.
    EXPECT_EQ(keys.getch(), 0);
    keys.clear();
    EXPECT_FALSE(keys.kbhit());
}

TEST(Keyboard, SixteenthKeyTypedAheadIsLost) {
    std::vector<std::pair<Millis, Key>> typed;
    for (int i = 0; i < 16; ++i) typed.push_back({0, Key::plain(static_cast<std::uint8_t>('a' + i))});
    // All 16 keys are due at time 0, before the first is read, so the last one, 'p', finds the
    // buffer full.
    Rig rig(Rig::keys_at(typed));
    for (int i = 0; i < 15; ++i) EXPECT_EQ(rig.m().getch(), 'a' + i);
    EXPECT_EQ(rig.m().kbhit(), 0);
}

TEST(Clock, AdvancesByDelaysAndWhileGetchWaits) {
    Rig rig(Rig::keys_at({{100, Key::plain('k')}, {130, Key::plain('l')}}));
    EXPECT_EQ(rig.m().clock(), 0u);
    rig.m().delay(75);
    rig.m().delay(5);
    EXPECT_EQ(rig.m().clock(), 80u);
    // The key at 100 is not there before the clock reaches 100.
    EXPECT_EQ(rig.m().kbhit(), 0);
    // 75 + 5 + 19 = 99, one short of the key's time; the next single millisecond brings it in.
    rig.m().delay(19);
    EXPECT_EQ(rig.m().kbhit(), 0);
    rig.m().delay(1);
    EXPECT_NE(rig.m().kbhit(), 0);
    EXPECT_EQ(rig.m().clock(), 100u) << "kbhit takes no time";
    EXPECT_EQ(rig.m().getch(), 'k');
    EXPECT_EQ(rig.m().clock(), 100u) << "a waiting key takes no time";
    // Nothing is waiting, so getch lets the clock run from 100 to 130, the time of the next key.
    EXPECT_EQ(rig.m().getch(), 'l');
    EXPECT_EQ(rig.m().clock(), 130u);
    rig.m().delay(1);
    EXPECT_EQ(rig.m().clock(), 131u);
}

TEST(Speaker, ChangesAreStampedWithTheClock) {
    Rig rig;
    rig.m().sound(440);
    rig.m().delay(5);
    rig.m().nosound();
    // Silence is recorded as a change to 0 Hz, stamped after the 5 ms delay.
    const std::vector<testing::SpeakerChange> expected = {{0, 440}, {5, 0}};
    EXPECT_EQ(rig.speaker(), expected);
}

}  // namespace
}  // namespace kuvero
