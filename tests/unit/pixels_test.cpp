// The pixel renderer against pictures drawn by hand.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "console/screen.hpp"
#include "devices/pixels/font.hpp"
#include "devices/pixels/frame_scale.hpp"
#include "devices/pixels/text_frame.hpp"
#include "devices/pixels/unifont_hex.hpp"
#include "devices/pixels/vga_palette.hpp"

namespace kuvero {
namespace {

using Picture = std::vector<std::string>;

// The channels are ints and not bytes, so that a failed comparison prints them as numbers and not
// as characters.
struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it has
// to stay in the namespace of Rgba.
std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

// Alpha is fixed at 255, so every comparison with one of these colours also requires the drawn
// pixel to be opaque.
Rgba rgba(int r, int g, int b) { return {r, g, b, 255}; }

const Rgba black = rgba(0, 0, 0);
const Rgba light_grey = rgba(0xAA, 0xAA, 0xAA);
const Rgba white = rgba(0xFF, 0xFF, 0xFF);
const Rgba blue = rgba(0, 0, 0xAA);
const Rgba yellow = rgba(0xFF, 0xFF, 0x55);

// An RGBA picture of the whole display, filled with 0x11 before drawing. A pixel the renderer
// leaves untouched reads back as (17,17,17,17), which equals none of the colours used here and so
// shows as '?' in a picture.
struct Frame {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(frame_bytes, 0x11);

    // Pixels lie row after row, four bytes each, without padding. With a 720-pixel row, at(9, 0)
    // reads from byte 36 and at(0, 1) from byte 2880. The coordinates must be inside the frame.
    Rgba at(int x, int y) const {
        const std::uint8_t* p = bytes.data() + (static_cast<std::size_t>(y) * frame_width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    // The rectangle as '#' for `ink`, '.' for `paper`, '?' for anything else.
    Picture picture(int x0, int y0, int w, int h, Rgba ink, Rgba paper) const {
        Picture out;
        for (int y = y0; y < y0 + h; ++y) {
            std::string line;
            for (int x = x0; x < x0 + w; ++x) {
                const Rgba c = at(x, y);
                // Ink is compared first, so ink and paper must differ for the picture to mean
                // anything. The '?' keeps a wrong colour from passing as either of them.
                line += c == ink ? '#' : c == paper ? '.' : '?';
            }
            out.push_back(line);
        }
        return out;
    }
};

// By default the phase has the cursor dark and the text lit, and the cursor is not shown. Tests of
// glyphs, layout and colours therefore see the cells alone, even where the cursor stands on one of
// them.
Frame draw(const Screen& screen, BlinkPhase phase = {false, true}, bool show_cursor = false) {
    Frame f;
    draw_text_frame(screen, phase, show_cursor, f.bytes.data());
    return f;
}

// Splits a text attribute into the two calls that set it: bits 0-3 and the blink bit 7 go to
// textcolor, bits 4-6 to textbackground. For 0x9F that is textcolor(0x8F) and textbackground(1), a
// blinking white on blue. Columns and rows count from 1. The put moves the cursor on by one cell,
// so a test that cares where the cursor is must call gotoxy afterwards.
void write_at(Screen& screen, int col, int row, std::uint8_t ch, std::uint8_t attr) {
    screen.textcolor(attr & 0x8F);
    screen.textbackground((attr >> 4) & 7);
    screen.gotoxy(col, row);
    screen.put(ch);
}

// Letter A (U+0041) and a-umlaut (0x84, U+00E4) as the font draws them, and
// the 9th column blank beside them.
const Picture letter_a = {
    ".........", ".........", ".........", ".........", "...##....", "..#..#...",
    "..#..#...", ".#....#..", ".#....#..", ".######..", ".#....#..", ".#....#..",
    ".#....#..", ".#....#..", ".........", ".........",
};
const Picture a_umlaut = {
    ".........", ".........", "..#..#...", "..#..#...", ".........", ".........",
    "..####...", ".#....#..", "......#..", "..#####..", ".#....#..", ".#....#..",
    ".#...##..", "..###.#..", ".........", ".........",
};

// The cell is taken away from the corner, at column 3 of row 2, so its pixels start at x = 2 * 9 =
// 18 and y = 16. A mix-up of columns and rows or a wrong cell size would move the letter out of
// the rectangle.
TEST(PixelGlyphs, LettersAsTheFontDrawsThem) {
    struct Case {
        std::uint8_t code;
        const Picture& expected;
    } cases[] = {{'A', letter_a}, {0x84, a_umlaut}};
    for (const auto& c : cases) {
        Screen screen;
        write_at(screen, 3, 2, c.code, 0x07);
        const Frame f = draw(screen);
        EXPECT_EQ(f.picture(2 * 9, 16, 9, 16, light_grey, black), c.expected) << "code " << int(c.code);
    }
}

// A font row holds eight pixels while a cell is nine wide, so the last column has to be made up.
// The codes 0xC0 to 0xDF copy the eighth pixel into it, which lets horizontal lines meet across
// cells; the others leave it blank. The telling cases outside the range are those whose eighth
// pixel is lit, such as the middle row of 0xB1 and the lower rows of 0xFE: a copy made there by
// mistake would show.
TEST(PixelGlyphs, NinthColumnRepeatsTheEighthOnlyForLineDrawingCodes) {
    // Rows 6..8 of each cell: the horizontal strokes of these glyphs lie there.
    struct Case {
        std::uint8_t code;
        Picture rows_6_to_8;
    } cases[] = {
        {0xC4, {".........", "#########", "........."}},  // ─ joins its neighbour
        {0xCD, {"#########", ".........", "#########"}},  // ═
        {0xC3, {"....#....", "....#####", "....#...."}},  // ├
        {0xDB, {"#########", "#########", "#########"}},  // █
        {0xC0, {"....#....", "....#####", "........."}},  // └ the first code repeated
        {0xDE, {"....#####", "....#####", "....#####"}},  // ▐
        {0xDF, {"#########", "#########", "........."}},  // ▀ the last code repeated
        {0xB1, {"#.#.#.#..", ".#.#.#.#.", "#.#.#.#.."}},  // ▒ below 0xC0: the 9th stays blank
        {0xB2, {"###.###..", "#.###.##.", "###.###.."}},  // ▓
        {0xB3, {"....#....", "....#....", "....#...."}},  // │
        {0xFE, {".........", ".#######.", ".#######."}},  // ■ above 0xDF
    };
    for (const auto& c : cases) {
        Screen screen;
        write_at(screen, 1, 1, c.code, 0x07);
        const Frame f = draw(screen);
        EXPECT_EQ(f.picture(0, 6, 9, 3, light_grey, black), c.rows_6_to_8) << "code " << int(c.code);
    }
}

// Reads the font table directly, without drawing, so a failure here points at the table and not at
// the renderer. Each byte is a row from the top, with bit 7 as the leftmost pixel: 0x3C is
// "..####..". An empty initialiser stands for sixteen blank rows.
TEST(PixelGlyphs, FontHasTheKnownRowsOfSeveralCodes) {
    struct Case {
        std::uint8_t code;
        Glyph rows;
    } cases[] = {
        {0x00, {}},  // shown as a space
        {0x20, {}},
        {0xFF, {}},  // no-break space
        {0x01, {0, 0, 0, 0, 0x3C, 0x42, 0x81, 0xA5, 0x81, 0xA5, 0x99, 0x42, 0x3C, 0, 0, 0}},  // ☺
        {0x7F, {0, 0, 0, 0, 0, 0, 0x18, 0x24, 0x42, 0x42, 0x42, 0x42, 0x42, 0x7E, 0, 0}},    // ⌂
        {0xB0, {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}},
        {0xDB, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) EXPECT_EQ(screen_font[c.code], c.rows) << "code " << int(c.code);
}

// Forty cells of 18 pixels fill the same 720 as eighty cells of 9. Only the width doubles; a cell
// is still 16 lines high.
TEST(PixelLayout, FortyColumnCellsAreTwiceAsWide) {
    Screen screen;
    screen.textmode(Screen::mode_40);
    write_at(screen, 40, 24, 'A', 0x0F);  // the last cell of a row (row 25's would scroll)
    const Frame f = draw(screen);
    Picture doubled;
    for (const std::string& line : letter_a) {
        std::string wide;
        // Each of the nine columns is doubled, the blank ninth included, which gives 18 characters
        // a line.
        for (char c : line) wide += std::string(2, c);
        doubled.push_back(wide);
    }
    // Column 40 starts at x = 39 * 18 = 702 and row 24 at y = 23 * 16 = 368, so this rectangle
    // ends exactly at the right edge of the frame.
    EXPECT_EQ(f.picture(39 * 18, 23 * 16, 18, 16, white, black), doubled);
    // The cell before it is blank.
    EXPECT_EQ(f.picture(38 * 18, 23 * 16, 18, 16, white, black), Picture(16, std::string(18, '.')));
}

TEST(PixelLayout, EightyColumnsFillTheFrameWithNineBySixteenCells) {
    Screen screen;
    // Yellow blocks in the first cell, the last cell of row 24 and the first of row 25.
    write_at(screen, 1, 1, 0xDB, 0x0E);
    // This cell covers x 711 to 719 and y 368 to 383. The points below lie on its corners and one
    // pixel outside them, so a shift by a single pixel in either direction fails. The block code
    // 0xDB also lights the ninth column, so the cell is solid to its edge.
    write_at(screen, 80, 24, 0xDB, 0x0E);
    write_at(screen, 1, 25, 0xDB, 0x0E);
    const Frame f = draw(screen);
    struct Case {
        int x, y;
        Rgba colour;
    } cases[] = {
        {0, 0, yellow},     {8, 15, yellow},    {9, 0, black},      {0, 16, black},
        {711, 368, yellow}, {719, 383, yellow}, {710, 383, black},  {719, 367, black},
        {719, 384, black},  {0, 384, yellow},   {8, 399, yellow},   {9, 399, black},
    };
    for (const auto& c : cases) EXPECT_EQ(f.at(c.x, c.y), c.colour) << c.x << "," << c.y;
}

// Foregrounds have sixteen colours but backgrounds only eight, because bit 7 of the attribute
// means blinking and not a bright background.
TEST(PixelPalette, EachAttributeColourIsTheVgaColour) {
    const Rgba expected[16] = {
        rgba(0x00, 0x00, 0x00), rgba(0x00, 0x00, 0xAA), rgba(0x00, 0xAA, 0x00), rgba(0x00, 0xAA, 0xAA),
        rgba(0xAA, 0x00, 0x00), rgba(0xAA, 0x00, 0xAA), rgba(0xAA, 0x55, 0x00), rgba(0xAA, 0xAA, 0xAA),
        rgba(0x55, 0x55, 0x55), rgba(0x55, 0x55, 0xFF), rgba(0x55, 0xFF, 0x55), rgba(0x55, 0xFF, 0xFF),
        rgba(0xFF, 0x55, 0x55), rgba(0xFF, 0x55, 0xFF), rgba(0xFF, 0xFF, 0x55), rgba(0xFF, 0xFF, 0xFF),
    };
    Screen screen;
    for (int colour = 0; colour < 16; ++colour) {
        // A full block in the foreground colour, then a space on each background.
        write_at(screen, colour + 1, 1, 0xDB, static_cast<std::uint8_t>(colour));
        // Only three bits of the colour reach the background: colour 9 gives the attribute 0x1F,
        // whose background is 1, blue. The space has no ink, so the white foreground must not
        // appear.
        write_at(screen, colour + 1, 2, ' ', static_cast<std::uint8_t>((colour & 7) << 4 | 0x0F));
    }
    const Frame f = draw(screen);
    for (int colour = 0; colour < 16; ++colour) {
        EXPECT_EQ(f.at(colour * 9 + 4, 8), expected[colour]) << "foreground " << colour;
        EXPECT_EQ(f.at(colour * 9 + 4, 24), expected[colour & 7]) << "background " << colour;
    }
}

// The cursor changes every 8 frames and the text every 16, so the pair repeats after 32. The cases
// take both sides of each change. Frame 1000000 is a multiple of 32 and so looks like frame 0;
// eight frames later the cursor is dark.
TEST(PixelBlink, PhasesOfTheSeventyHertzCounter) {
    struct Case {
        std::uint64_t frame;
        BlinkPhase phase;
    } cases[] = {
        {0, {true, true}},    {7, {true, true}},    {8, {false, true}},  {15, {false, true}},
        {16, {true, false}},  {23, {true, false}},  {24, {false, false}}, {31, {false, false}},
        {32, {true, true}},   {1000000, {true, true}}, {1000008, {false, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(blink_phase(c.frame), c.phase) << "frame " << c.frame;
}

// The frame number is ms * 70 / 1000 rounded down: 14 ms gives 0.98 and is still frame 0, 15 ms
// gives 1.05 and is frame 1. Likewise 114 ms gives 7.98 and 115 ms gives 8.05, the first cursor
// change.
TEST(PixelBlink, DisplayFrameOfAClockTime) {
    struct Case {
        std::uint64_t ms, frame;
    } cases[] = {{0, 0}, {14, 0}, {15, 1}, {114, 7}, {115, 8}, {1000, 70}, {60000, 4200}};
    for (const auto& c : cases) EXPECT_EQ(vga_frame_at(c.ms), c.frame) << c.ms << " ms";
}

// The start of a frame is rounded up to a whole millisecond, so that vga_frame_at of the result is
// already that frame. Rounded down, frame 8 would start at 114 ms, which still counts as frame 7,
// and a program woken then would find nothing to redraw.
TEST(PixelBlink, ClockTimesOfDisplayFramesAndOfTheNextBlink) {
    // Frame 8 starts at 114.29 ms, frame 16 at 228.57 ms, frame 70 at 1000 ms.
    struct Start {
        std::uint64_t frame, first_ms;
    } starts[] = {{0, 0}, {1, 15}, {8, 115}, {16, 229}, {70, 1000}, {4200, 60000}};
    for (const auto& f : starts) EXPECT_EQ(ms_at_vga_frame(f.frame), f.first_ms) << "frame " << f.frame;
    // The next change is the start of the next frame number divisible by 8, and it is later than
    // the time given even when that time is itself a change. From 1000 ms, frame 70, the next is
    // frame 72 at 1028.57 ms, hence 1029.
    struct Wake {
        std::uint64_t ms, next;
    } wakes[] = {{0, 115}, {114, 115}, {115, 229}, {228, 229}, {229, 343}, {1000, 1029}};
    for (const auto& w : wakes) EXPECT_EQ(next_blink_change(w.ms), w.next) << w.ms << " ms";
}

// In the dark half the letter is painted in its own background, so the cell turns plain blue, not
// black. The steady letter beside it differs only in bit 7 and must stay in both phases.
TEST(PixelBlink, AttributeBitSevenBlinksTheForegroundOverTheBackground) {
    Screen screen;
    write_at(screen, 1, 1, 'A', 0x9F);  // blinking white on blue
    write_at(screen, 2, 1, 'A', 0x1F);  // steady white on blue
    const Picture blank(16, std::string(9, '.'));
    const Frame lit = draw(screen, {false, true});
    const Frame dark = draw(screen, {false, false});
    EXPECT_EQ(lit.picture(0, 0, 9, 16, white, blue), letter_a);
    EXPECT_EQ(dark.picture(0, 0, 9, 16, white, blue), blank);
    EXPECT_EQ(dark.picture(9, 0, 9, 16, white, blue), letter_a);
}

// The cursor takes the colours of the cell it stands on, here yellow on blue from attribute 0x1E.
TEST(PixelCursor, UnderlineOnTheTwoLowestScanLinesInTheForegroundColour) {
    Screen screen;
    write_at(screen, 5, 3, ' ', 0x1E);  // the cursor moves on to column 6
    write_at(screen, 6, 3, 'A', 0x1E);
    // Writing the letter moved the cursor on to column 7; this brings it back onto the letter,
    // whose ink must remain visible above the underline.
    screen.gotoxy(6, 3);
    Picture with_cursor = letter_a;
    with_cursor[14] = with_cursor[15] = "#########";  // line 13 stays as the glyph has it
    struct Case {
        BlinkPhase phase;
        bool show;
        const Picture& expected;
    } cases[] = {
        {{true, true}, true, with_cursor},
        {{true, false}, true, with_cursor},
        {{false, true}, true, letter_a},
        {{true, true}, false, letter_a},
    };
    for (const auto& c : cases) {
        // The cursor needs both cursor_on and show. The case with text_on false still has it, so
        // the cursor must not follow the slower blinking of the text.
        const Frame f = draw(screen, c.phase, c.show);
        EXPECT_EQ(f.picture(5 * 9, 2 * 16, 9, 16, yellow, blue), c.expected)
            << "cursor_on " << c.phase.cursor_on << " show " << c.show;
        // Only that cell carries it.
        EXPECT_EQ(f.picture(4 * 9, 2 * 16 + 13, 9, 3, yellow, blue), Picture(3, std::string(9, '.')));
    }
}

TEST(PixelCursor, FortyColumnCursorSpansTheWideCell) {
    Screen screen;
    screen.textmode(Screen::mode_40);
    screen.gotoxy(2, 1);
    // Nothing is written here, so the cell at column 2 shows the cursor alone. It covers x 18 to
    // 35, and the pixels at 17 and 36 below belong to its neighbours and must stay black.
    const Frame f = draw(screen, {true, true}, true);
    EXPECT_EQ(f.picture(18, 12, 18, 4, light_grey, black),
              (Picture{std::string(18, '.'), std::string(18, '.'), std::string(18, '#'), std::string(18, '#')}));
    EXPECT_EQ(f.at(17, 15), black);
    EXPECT_EQ(f.at(36, 15), black);
}

// The rectangles a frame redrew, as "WxH+X+Y " each.
std::string redrawn(const TextFrame& frame) {
    // The result stays empty when nothing was redrawn, and each rectangle ends in a space, the
    // last one too; the expected strings have to match that as well as the order of the
    // rectangles.
    std::string out;
    for (const Rect& r : frame.changed())
        out += std::to_string(r.w) + "x" + std::to_string(r.h) + "+" + std::to_string(r.x) + "+" +
               std::to_string(r.y) + " ";
    return out;
}

// A TextFrame keeps the picture it drew last and redraws only the cells that differ from it, so
// every expectation here depends on the updates before it. The steps cannot be reordered or run
// alone.
TEST(PixelTextFrame, RedrawsWhatChangedAndSaysWhere) {
    Screen screen;
    TextFrame frame;
    // The first update has no earlier picture to compare with and draws the whole frame. The
    // second, with the same screen and phase, must report no change and leave no rectangle from
    // before.
    EXPECT_TRUE(frame.update(screen, {true, true}, true));
    EXPECT_EQ(redrawn(frame), "720x400+0+0 ");
    EXPECT_FALSE(frame.update(screen, {true, true}, true));
    EXPECT_EQ(redrawn(frame), "");
    // Column 10 of row 10 starts at x = 9 * 9 = 81 and y = 9 * 16 = 144. Bit 7 of 0x8F makes the
    // letter blink, so the later steps can tell a change of the text phase from a change of the
    // cursor phase.
    write_at(screen, 10, 10, 'A', 0x8F);
    screen.gotoxy(1, 25);
    struct Step {
        BlinkPhase phase;
        const char* redrawn;
    } steps[] = {
        // The cursor leaves row 1, the new letter, the cursor on row 25.
        {{true, true}, "9x16+0+0 9x16+81+144 9x16+0+384 "},
        {{true, true}, ""},
        {{false, true}, "9x16+0+384 "},   // the cursor goes dark
        {{false, false}, "9x16+81+144 "},  // the letter blinks away
        {{true, false}, "9x16+0+384 "},
        {{true, false}, ""},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "cursor " << s.phase.cursor_on << " text " << s.phase.text_on);
        // An empty expected string begins with its terminating zero, so the comparison asks that
        // update returns true exactly when some rectangle is expected.
        EXPECT_EQ(frame.update(screen, s.phase, true), *s.redrawn != 0);
        EXPECT_EQ(redrawn(frame), s.redrawn);
        // The frame updated piece by piece must equal one drawn from nothing in the same state.
        // This catches a cell that changed without being redrawn, which the list of rectangles
        // alone would not show.
        Frame whole;
        draw_text_frame(screen, s.phase, true, whole.bytes.data());
        EXPECT_TRUE(std::equal(whole.bytes.begin(), whole.bytes.end(), frame.rgba()));
    }
    // Cells apart on one row: one rectangle from the first to the last.
    write_at(screen, 3, 2, 'x', 0x07);
    write_at(screen, 8, 2, 'y', 0x07);
    // Row 2 changed from column 3 to column 9, where the cursor now stands: seven cells, 63 pixels
    // wide from x = 18. The unchanged columns 4 to 7 are covered too. Row 25 has its own rectangle
    // because the cursor left it.
    EXPECT_TRUE(frame.update(screen, {true, false}, true));
    EXPECT_EQ(redrawn(frame), "63x16+18+16 9x16+0+384 ");  // x, y and the cursor after it; the cursor gone
    // A mode switch redraws everything: no 80-column cell is left behind.
    screen.textmode(Screen::mode_40);
    EXPECT_TRUE(frame.update(screen, {true, false}, true));
    EXPECT_EQ(redrawn(frame), "720x400+0+0 ");
    Frame whole;
    draw_text_frame(screen, {true, false}, true, whole.bytes.data());
    EXPECT_TRUE(std::equal(whole.bytes.begin(), whole.bytes.end(), frame.rgba()));
    // 40-column cells are 18 pixels wide; the mode began with the cursor in the corner.
    write_at(screen, 2, 1, 'z', 0x07);
    EXPECT_TRUE(frame.update(screen, {true, false}, true));
    EXPECT_EQ(redrawn(frame), "54x16+0+0 ");  // the cursor gone from the corner, z, the cursor after it
}

// One channel of a one-pixel-wide column, grey levels top to bottom.
std::vector<int> column_scaled(const std::vector<int>& levels, int out_width, int out_height, int width = 1) {
    std::vector<std::uint8_t> rgba;
    for (int level : levels)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) rgba.push_back(static_cast<std::uint8_t>(c == 3 ? 255 : level));
    const Image out = scale_image(rgba.data(), width, static_cast<int>(levels.size()), out_width, out_height);
    std::vector<int> result;
    for (int y = 0; y < out.height; ++y) result.push_back(out.rgba[static_cast<std::size_t>(y * out.width) * 4]);
    return result;
}

// Rows are first repeated by a whole number until there are at least as many as wanted, then
// averaged by the share each target row covers. Three rows from {0, 255}: doubled to 0, 0, 255,
// 255, each target row covers 4/3 of a row, and the middle one takes 2/3 from each side, 127.5,
// rounded to 128. Five from {0, 250}: of six rows each target covers 1.2, and the middle one takes
// 0.6 of each level, 125.
TEST(FrameScale, CrispToAWholeMultipleThenAveragedToTheTarget) {
    struct Case {
        const char* name;
        std::vector<int> in;
        int out_height;
        std::vector<int> expected;
    } cases[] = {
        {"whole multiple stays crisp", {0, 255}, 4, {0, 0, 255, 255}},
        {"three from two: the middle row is half of each", {0, 255}, 3, {0, 128, 255}},
        {"five from two: tripled, then 6 rows into 5", {0, 250}, 5, {0, 0, 125, 250, 250}},
        {"fewer rows: the mean of the rows covered", {0, 60, 120, 180}, 2, {30, 150}},
        {"same size", {7, 8, 9}, 3, {7, 8, 9}},
    };
    for (const auto& c : cases) EXPECT_EQ(column_scaled(c.in, 1, c.out_height), c.expected) << c.name;
}

TEST(FrameScale, FourByThreeFrameIs720By540WithRowsBlendedOnlyWhereTheyMeet) {
    // A frame black but for white row 0 and the white rows 20-39.
    std::vector<std::uint8_t> frame(frame_bytes, 0);
    for (int y = 0; y < frame_height; ++y)
        for (int x = 0; x < frame_width; ++x) {
            std::uint8_t* p = frame.data() + (static_cast<std::size_t>(y) * frame_width + x) * 4;
            // The two bands test different things: the edge of row 0 falls inside a target row and
            // is blended, while both edges of rows 20-39 fall between target rows and must stay
            // sharp.
            const std::uint8_t v = (y == 0 || (y >= 20 && y < 40)) ? 255 : 0;
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    // The 400 lines are stretched by 1.35 to 540, and the width stays at 720. Target row 1 is 35%
    // white, 0.35 * 255 = 89.25, which is stored as 89.
    const Image four_by_three = frame_image(frame.data(), Aspect::four_by_three);
    ASSERT_EQ(four_by_three.width, 720);
    ASSERT_EQ(four_by_three.height, 540);
    auto grey = [&](int x, int y) { return four_by_three.rgba[(static_cast<std::size_t>(y) * 720 + x) * 4]; };
    // Source row s spans target rows [1.35 s, 1.35 (s + 1)): row 0 fills target
    // row 0 and 35% of row 1; rows 20-39 fill 27.0 to 54.0 exactly.
    struct Case {
        int y, grey;
    } cases[] = {{0, 255}, {1, 89}, {2, 0}, {26, 0}, {27, 255}, {53, 255}, {54, 0}, {539, 0}};
    for (const auto& c : cases) {
        // The first and the last column are both checked, as the width is unchanged and the level
        // must be the same along the whole row.
        EXPECT_EQ(grey(0, c.y), c.grey) << "row " << c.y;
        EXPECT_EQ(grey(719, c.y), c.grey) << "row " << c.y;
    }
    // With square pixels the size does not change, and the bytes must come back exactly as they
    // went in.
    const Image square = frame_image(frame.data(), Aspect::square);
    EXPECT_EQ(square.width, 720);
    EXPECT_EQ(square.height, 400);
    EXPECT_EQ(square.rgba, frame);
}

TEST(UnifontHex, ParsesNarrowGlyphsAndRejectsOthers) {
    // Two hex digits make one row of eight pixels, top row first, so a narrow glyph is exactly 32
    // digits. The fifth pair, 18, is "...##...", the tip of the letter A.
    EXPECT_EQ(parse_unifont_glyph("0000000018242442427E424242420000"),
              (Glyph{0, 0, 0, 0, 0x18, 0x24, 0x24, 0x42, 0x42, 0x7E, 0x42, 0x42, 0x42, 0x42, 0, 0}));
    // Lower-case digits must give the same glyph.
    EXPECT_EQ(parse_unifont_glyph("0000000018242442427e424242420000"),
              (Glyph{0, 0, 0, 0, 0x18, 0x24, 0x24, 0x42, 0x42, 0x7E, 0x42, 0x42, 0x42, 0x42, 0, 0}));
    // The wrong inputs are an empty string, a single row, 31 digits, 32 with one that is not
    // hexadecimal, and 33. The near misses matter most, since a parser that only checked for
    // enough digits would take the longest one.
    for (const char* bad : {"", "00", "0000000018242442427E42424242000", "0000000018242442427E42424242000G",
                            "0000000018242442427E4242424200000"})
        EXPECT_FALSE(parse_unifont_glyph(bad).has_value()) << '"' << bad << '"';
}

// The choice between moving and squeezing is made for the glyph as a whole, from the leftmost to
// the rightmost ink of all its rows, so that the rows stay aligned. Off centre, the seven-pixel
// row sets the width, and the shorter rows keep their place at the left. When squeezed, a pair of
// columns is lit if either is: dots in columns 0, 7 and 15 land in 0, 3 and 7.
TEST(UnifontHex, WideGlyphsAreNarrowedWithoutLosingStrokes) {
    // Rows of 16 pixels, '#' lit; each case shows only the rows that matter,
    // the rest of the 16 rows blank.
    struct Case {
        const char* name;
        std::vector<std::string> wide;
        std::vector<std::string> narrow;
    } cases[] = {
        // Ink within 8 columns keeps its shape, centred.
        {"narrow ink", {"......####......", "......#..#......"}, {"..####..", "..#..#.."}},
        {"narrow ink off centre", {"##..............", "#.#.............", "#######........."},
         {"##......", "#.#.....", "#######."}},
        {"full eight at the right", {"........########"}, {"########"}},
        // Wider ink: each pair of columns lights one pixel.
        {"wide bar", {"################"}, {"########"}},
        {"single dots kept", {"#......#.......#", "........#......."}, {"#..#...#", "....#..."}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        std::array<std::uint16_t, 16> wide{};
        // Bit 15 is the leftmost pixel of a wide row, so column x is 0x8000 shifted right by x;
        // rows a case does not list remain zero.
        for (std::size_t y = 0; y < c.wide.size(); ++y)
            for (int x = 0; x < 16; ++x)
                if (c.wide[y][static_cast<std::size_t>(x)] == '#') wide[y] |= static_cast<std::uint16_t>(0x8000u >> x);
        Glyph expected{};
        // The narrow rows have the same order in eight bits, with 0x80 as the leftmost pixel.
        for (std::size_t y = 0; y < c.narrow.size(); ++y)
            for (int x = 0; x < 8; ++x)
                if (c.narrow[y][static_cast<std::size_t>(x)] == '#') expected[y] |= static_cast<std::uint8_t>(0x80u >> x);
        EXPECT_EQ(narrow_glyph(wide), expected) << c.name;
    }
    // The same through the .hex form of a 16x16 glyph.
    EXPECT_EQ(parse_unifont_glyph(std::string(4, 'F') + std::string(60, '0')),
              (Glyph{0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace kuvero
