#include <gtest/gtest.h>

#include <random>
#include <vector>
#include <string>

#include "console/cp437.hpp"
#include "console/messages.hpp"
#include "devices/terminal/renderer.hpp"
#include "unit/terminal_model.hpp"

namespace kuvero {
namespace {

using testing::Pen;
using testing::TerminalModel;

constexpr ColourDepth all_depths[] = {ColourDepth::truecolor, ColourDepth::palette256, ColourDepth::ansi16,
                                      ColourDepth::ansi8};

// The console draws 7, 8, 10 and 13 as movements, so a screen never holds them.
bool drawable(int ch) { return ch != 7 && ch != 8 && ch != 10 && ch != 13; }

void set(Screen& s, int col, int row, std::uint8_t ch, std::uint8_t attr) {
    // The bottom right cell would scroll the screen when written.
    ASSERT_FALSE(col == s.cols() && row == Screen::rows);
    s.gotoxy(col, row);
    s.textbackground((attr >> 4) & 7);
    s.textcolor(attr & 0x8F);
    s.put(ch);
}

Screen screen_of(int mode) {
    Screen s;
    s.textmode(mode);
    return s;
}

// What the terminal should show for `s` under `layout`, cell by cell.
void expect_shows(const TerminalModel& term, const Screen& s, const Layout& layout, ColourDepth depth) {
    for (int row = 1; row <= Screen::rows; ++row) {
        for (int col = 1; col <= s.cols(); ++col) {
            const Cell& c = s.at(col, row);
            Pen pen = TerminalModel::pen_of(colour_parameters(c.attr, depth));
            int tcol = layout.origin_col + (col - 1) * layout.columns_per_cell;
            int trow = layout.origin_row + row - 1;
            char32_t left = layout.columns_per_cell == 2 ? wide_glyph(c.ch).left : cp437_to_unicode(c.ch);
            ASSERT_EQ(term.at(tcol, trow), (testing::TermCell{left, pen})) << "cell " << col << "," << row;
            if (layout.columns_per_cell == 2) {
                ASSERT_EQ(term.at(tcol + 1, trow), (testing::TermCell{wide_glyph(c.ch).right, pen}));
            }
        }
    }
}

TEST(ChooseLayout, SizesAndCentring) {
    struct Case {
        int screen_cols, term_cols, term_rows;
        Layout want;
    };
    const Case cases[] = {
        {40, 80, 25, {80, 25, 2, 1, 1, true}},
        {40, 79, 25, {79, 25, 1, 20, 1, true}},
        {40, 40, 25, {40, 25, 1, 1, 1, true}},
        {40, 101, 30, {101, 30, 2, 11, 3, true}},
        {40, 39, 25, {39, 25, 1, 1, 1, false}},
        {40, 80, 24, {80, 24, 2, 1, 1, true, 24}},
        {40, 40, 24, {40, 24, 1, 1, 1, true, 24}},
        {80, 80, 24, {80, 24, 1, 1, 1, true, 24}},
        {80, 100, 24, {100, 24, 1, 11, 1, true, 24}},
        {40, 80, 23, {80, 23, 2, 1, 1, false, 23}},
        {80, 79, 24, {79, 24, 1, 1, 1, false, 24}},
        {80, 80, 25, {80, 25, 1, 1, 1, true}},
        {80, 120, 40, {120, 40, 1, 21, 8, true}},
        {80, 79, 50, {79, 50, 1, 1, 1, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_layout(c.screen_cols, c.term_cols, c.term_rows), c.want)
            << c.screen_cols << " on " << c.term_cols << "x" << c.term_rows;
}

// Where the terminal draws double-width lines: a 40-column screen on 80
// columns or more is one letter a cell on lines of half the columns.
TEST(ChooseLayout, DoubleWidthLines) {
    struct Case {
        int screen_cols, term_cols, term_rows;
        Layout want;
    };
    const Case cases[] = {
        {40, 80, 25, {40, 25, 1, 1, 1, true, 25, true}},
        {40, 101, 30, {50, 30, 1, 6, 3, true, 25, true}},
        {40, 80, 24, {40, 24, 1, 1, 1, true, 24, true}},
        {40, 80, 23, {40, 23, 1, 1, 1, false, 23, true}},
        // Too narrow for wide letters, and 80 columns never use them.
        {40, 79, 25, {79, 25, 1, 20, 1, true}},
        {80, 100, 25, {100, 25, 1, 11, 1, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_layout(c.screen_cols, c.term_cols, c.term_rows, true), c.want)
            << c.screen_cols << " on " << c.term_cols << "x" << c.term_rows;
}

TEST(Renderer, DoubleWidthLinesShowTheScreenOneLetterACell) {
    for (const auto& [term_cols, term_rows] : {std::pair{80, 25}, std::pair{101, 30}, std::pair{80, 24}}) {
        Screen s = screen_of(Screen::mode_40);
        set(s, 1, 1, 'K', 0x1E);
        set(s, 40, 1, 0xDC, 0x4C);
        set(s, 7, 24, 0xC9, 0x07);
        set(s, 39, 24, 0x84, 0x70);
        const Layout layout = choose_layout(40, term_cols, term_rows, true);
        TerminalModel term(term_cols, term_rows);
        Renderer r(ColourDepth::palette256);
        term.write(r.render(s, layout));
        ASSERT_TRUE(term.faults().empty()) << term.faults().front();
        for (int row = 1; row <= term_rows; ++row) {
            const bool in_view = row >= layout.origin_row && row < layout.origin_row + layout.view_rows;
            EXPECT_EQ(term.double_width(row), in_view) << "row " << row;
        }
        for (int row = 1; row < layout.view_rows; ++row) {
            for (int col = 1; col <= 40; ++col) {
                const Cell& c = s.at(col, row);
                const testing::TermCell want{cp437_to_unicode(c.ch),
                                             TerminalModel::pen_of(colour_parameters(c.attr, ColourDepth::palette256))};
                ASSERT_EQ(term.at(layout.origin_col + col - 1, layout.origin_row + row - 1), want) << col << "," << row;
            }
        }
        // A change is one letter, not two columns of it.
        set(s, 10, 5, 'x', 0x0C);
        const std::string change = r.render(s, layout);
        term.write(change);
        EXPECT_EQ(term.at(layout.origin_col + 9, layout.origin_row + 4).glyph, U'x');
        EXPECT_EQ(std::count(change.begin(), change.end(), 'x'), 1);
        EXPECT_TRUE(term.faults().empty()) << term.faults().front();
    }
}

// From double-width lines to 80 columns (the program's end) and back: every
// line single-width again, then the view's lines double again.
TEST(Renderer, DoubleWidthLinesAreUndoneForEightyColumns) {
    Screen s = screen_of(Screen::mode_40);
    TerminalModel term(90, 27);
    Renderer r(ColourDepth::ansi16);
    const std::string first = r.render(s, choose_layout(40, 90, 27, true));
    term.write(first);
    EXPECT_TRUE(term.double_width(2));
    s.textmode(Screen::mode_80);
    set(s, 80, 24, 'z', 0x07);
    const Layout eighty = choose_layout(80, 90, 27, true);
    const std::string out = r.render(s, eighty);
    // Not left to the clearing of the screen, which not every terminal does it with.
    EXPECT_NE(out.find("\x1b#5"), std::string::npos);
    // As a terminal whose clearing keeps the lines' widths would show it.
    TerminalModel keeps(90, 27);
    keeps.write(first);
    std::string without_clear = out;
    without_clear.erase(without_clear.find("\x1b[2J"), 4);
    keeps.write(without_clear);
    term.write(out);
    for (TerminalModel* t : {&term, &keeps}) {
        ASSERT_TRUE(t->faults().empty()) << t->faults().front();
        for (int row = 1; row <= 27; ++row) EXPECT_FALSE(t->double_width(row)) << row;
        expect_shows(*t, s, eighty, ColourDepth::ansi16);
    }
    s.textmode(Screen::mode_40);
    term.write(r.render(s, choose_layout(40, 90, 27, true)));
    EXPECT_TRUE(term.double_width(2));
    EXPECT_FALSE(term.double_width(1));
}

TEST(WideGlyph, BlocksAndLinesContinueLettersStandLeft) {
    struct Case {
        std::uint8_t ch;
        char32_t left, right;
    };
    const Case cases[] = {
        {0xDC, U'▄', U'▄'}, {0xDB, U'█', U'█'}, {0xDF, U'▀', U'▀'}, {0xB0, U'░', U'░'}, {0xB2, U'▓', U'▓'},
        {0xC4, U'─', U'─'}, {0xCD, U'═', U'═'}, {0xDA, U'┌', U'─'}, {0xC9, U'╔', U'═'}, {0xC5, U'┼', U'─'},
        {0xD6, U'╓', U'─'}, {0xD5, U'╒', U'═'}, {0xBF, U'┐', U' '}, {0xBB, U'╗', U' '}, {0xB3, U'│', U' '},
        {0xDD, U'█', U' '}, {0xDE, U' ', U'█'}, {'A', U'A', U' '}, {0x84, U'ä', U' '}, {0x00, U' ', U' '},
        {0x01, U'☺', U' '},
    };
    for (const Case& c : cases) {
        WideGlyph g = wide_glyph(c.ch);
        EXPECT_EQ(g.left, c.left) << int(c.ch);
        EXPECT_EQ(g.right, c.right) << int(c.ch);
    }
}

TEST(ColourParameters, EachDepth) {
    struct Case {
        std::uint8_t attr;
        ColourDepth depth;
        const char* want;
    };
    const Case cases[] = {
        {0x1E, ColourDepth::truecolor, "38;2;255;255;85;48;2;0;0;170"},
        {0x46, ColourDepth::truecolor, "38;2;170;85;0;48;2;170;0;0"},
        {0x9E, ColourDepth::truecolor, "38;2;255;255;85;48;2;0;0;170"},  // blink ignored
        {0x01, ColourDepth::palette256, "38;5;19;48;5;16"},
        {0x06, ColourDepth::palette256, "38;5;130;48;5;16"},
        {0x78, ColourDepth::palette256, "38;5;240;48;5;248"},
        {0x0F, ColourDepth::palette256, "38;5;231;48;5;16"},
        {0x0E, ColourDepth::palette256, "38;5;227;48;5;16"},
        {0x1C, ColourDepth::ansi16, "91;44"},
        {0x06, ColourDepth::ansi16, "33;40"},
        {0x38, ColourDepth::ansi16, "90;46"},
        {0x0E, ColourDepth::ansi8, "1;33;40"},
        {0x17, ColourDepth::ansi8, "37;44"},  // from the default pen, no normal-weight parameter
    };
    for (const Case& c : cases) EXPECT_EQ(colour_parameters(c.attr, c.depth), c.want) << int(c.attr);
}

TEST(ColourParameters, PaletteNeverUsesTheThemedSixteen) {
    for (int fg = 0; fg < 16; ++fg) {
        std::string p = colour_parameters(static_cast<std::uint8_t>(fg), ColourDepth::palette256);
        int index = std::stoi(p.substr(5, p.find(';', 5) - 5));
        EXPECT_GE(index, 16) << fg;
    }
}

TEST(DetectColourDepth, FromTheEnvironment) {
    struct Case {
        const char* colorterm;
        const char* term;
        bool rgb;
        int colours;
        ColourDepth want;
        bool xterm_version = false;
    };
    const Case cases[] = {
        // xterm itself (XTERM_VERSION set) under TERM=xterm, whose entry says 8.
        {"", "xterm", false, 8, ColourDepth::palette256, true},
        {"", "xterm-color", false, 8, ColourDepth::palette256, true},
        // A multiplexer started in an xterm keeps its variables but not its TERM.
        {"", "screen", false, 8, ColourDepth::ansi8, true},
        {"", "tmux", false, 8, ColourDepth::ansi8, true},
        {"", "xterm", false, 8, ColourDepth::ansi8},
        {"truecolor", "xterm-256color", false, 256, ColourDepth::truecolor},
        {"24bit", "screen", false, 8, ColourDepth::truecolor},
        {"", "xterm-direct", false, 0, ColourDepth::truecolor},
        {"", "foo", true, 256, ColourDepth::truecolor},
        {"", "tmux-256color", false, 256, ColourDepth::palette256},
        {"", "xterm-256color", false, 0, ColourDepth::palette256},
        {"yes", "weird", false, 256, ColourDepth::palette256},
        {"", "xterm-16color", false, 16, ColourDepth::ansi16},
        {"", "xterm", false, 0, ColourDepth::ansi16},
        {"", "linux", false, 8, ColourDepth::ansi8},
        {"", "vt100", false, 0, ColourDepth::ansi8},
        {"", "", false, 0, ColourDepth::ansi8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detect_colour_depth(c.colorterm, c.term, c.rgb, c.colours, c.xterm_version), c.want) << c.term;
}

TEST(Renderer, FirstRenderDrawsEverythingInEachLayout) {
    struct Case {
        int mode, term_cols, term_rows;
    };
    const Case cases[] = {{Screen::mode_40, 80, 25}, {Screen::mode_40, 60, 25}, {Screen::mode_40, 123, 31},
                          {Screen::mode_80, 80, 25}, {Screen::mode_80, 100, 27}};
    for (const Case& c : cases) {
        Screen s = screen_of(c.mode);
        set(s, 1, 1, 'K', 0x1E);
        set(s, s.cols(), 1, 0xDC, 0x4C);
        set(s, 7, 25, 0xC9, 0x07);
        set(s, s.cols() - 1, 25, 0x84, 0x70);
        Layout layout = choose_layout(s.cols(), c.term_cols, c.term_rows);
        TerminalModel term(c.term_cols, c.term_rows);
        Renderer r(ColourDepth::truecolor);
        term.write(r.render(s, layout));
        EXPECT_TRUE(term.faults().empty()) << term.faults().front();
        EXPECT_EQ(term.clears(), 1);
        expect_shows(term, s, layout, ColourDepth::truecolor);
        // The margins stay blank in the terminal's own colours.
        if (layout.origin_col > 1) {
            EXPECT_EQ(term.at(layout.origin_col - 1, layout.origin_row), testing::TermCell{});
        }
        if (layout.origin_row > 1) {
            EXPECT_EQ(term.at(layout.origin_col, layout.origin_row - 1), testing::TermCell{});
        }
    }
}

TEST(Renderer, OneChangedCellIsOneMoveAndItsGlyph) {
    Screen s = screen_of(Screen::mode_40);
    Layout layout = choose_layout(40, 80, 25);
    Renderer r(ColourDepth::ansi16);
    r.render(s, layout);
    set(s, 10, 5, 0xDC, 0x0C);
    // The black background stays from the full redraw.
    EXPECT_EQ(r.render(s, layout), "\x1b[5;19H\x1b[91m▄▄");
    EXPECT_EQ(r.render(s, layout), "");
}

TEST(Renderer, NeighboursShareTheMoveAndColoursAreSentWhenTheyChange) {
    Screen s = screen_of(Screen::mode_40);
    Layout layout = choose_layout(40, 40, 25);
    Renderer r(ColourDepth::ansi16);
    r.render(s, layout);
    set(s, 3, 2, 'a', 0x1E);
    set(s, 4, 2, 'b', 0x1E);
    set(s, 5, 2, 'c', 0x1C);
    set(s, 6, 2, 'd', 0x4C);
    set(s, 9, 2, 'e', 0x4C);
    // Two columns on to 'e': forward over them, as the blanks there are not in red on red.
    EXPECT_EQ(r.render(s, layout), "\x1b[2;3H\x1b[93;44mab\x1b[91mc\x1b[41md\x1b[2Ce");
}

TEST(Renderer, RedrawsAllAfterInvalidateOrAChangeOfLayoutOrMode) {
    Screen s = screen_of(Screen::mode_40);
    Renderer r(ColourDepth::truecolor);
    Layout wide = choose_layout(40, 80, 25);
    r.render(s, wide);
    r.invalidate();
    EXPECT_NE(r.render(s, wide).find("\x1b[2J"), std::string::npos);
    EXPECT_NE(r.render(s, choose_layout(40, 90, 25)).find("\x1b[2J"), std::string::npos);
    s.textmode(Screen::mode_80);
    EXPECT_NE(r.render(s, choose_layout(80, 90, 25)).find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(r.render(s, choose_layout(80, 90, 25)), "");
}

TEST(Renderer, TooSmallDrawsNothingThenRedrawsAllWhenItFits) {
    Screen s = screen_of(Screen::mode_40);
    Renderer r(ColourDepth::truecolor);
    Layout fits = choose_layout(40, 80, 25);
    r.render(s, fits);
    EXPECT_EQ(r.render(s, choose_layout(40, 30, 20)), "");
    EXPECT_NE(r.render(s, fits).find("\x1b[2J"), std::string::npos);
}

// A game's screen on a 40-column screen shown two terminal columns a cell:
// the floor, a worm of four cells going right on screen row 9, the score
// and the next-rank line.
struct Change {
    int col, row;
    std::uint8_t ch, attr;
};
constexpr std::uint8_t floor_attr = 0x11, worm_upper = 0x61, worm_both = 0x66;

Screen game_screen() {
    Screen s = screen_of(Screen::mode_40);
    for (int row = 4; row <= 19; ++row)
        for (int col = 3; col <= 34; ++col) set(s, col, row, 0xDC, floor_attr);
    for (int col = 8; col <= 11; ++col) set(s, col, 9, 0xDC, worm_upper);
    set(s, 13, 9, 0xDC, 0x41);  // an apple in the upper half
    set(s, 18, 2, '5', 0x0F);
    const char* line = "3. 150";
    for (int k = 0; line[k]; ++k) set(s, 5 + k, 23, static_cast<std::uint8_t>(line[k]), 0x0E);
    return s;
}

void apply(Screen& s, const std::vector<Change>& changes) {
    for (const Change& c : changes) set(s, c.col, c.row, c.ch, c.attr);
}

// One step right: the tail cell back to floor, the head one cell on.
const std::vector<Change> first_step = {{8, 9, 0xDC, floor_attr}, {12, 9, 0xDC, worm_upper}};

TEST(Renderer, EachKindOfChangeSendsTheShortestBytes) {
    struct Case {
        const char* what;
        ColourDepth depth;
        std::vector<std::vector<Change>> before;  // frames drawn first
        bool resync;                              // the device wrote bytes of its own since
        std::vector<Change> changes;
        const char* want;  // a shortest string for the change (the comment says how it goes)
    };
    const std::vector<Change> step_down_within = {{9, 9, 0xDC, floor_attr}, {12, 9, 0xDC, worm_both}};
    const Case cases[] = {
        // After a full redraw the cursor waits to wrap at the last column: an absolute move.
        {"first step", ColourDepth::ansi16, {}, false, first_step, "\x1b[9;15H\x1b[34;44m▄▄\x1b[6C\x1b[43m▄▄"},
        // The head goes on from where the cursor stands; back over ten columns to the tail.
        {"horizontal step", ColourDepth::ansi16, {first_step}, false, {{9, 9, 0xDC, floor_attr}, {13, 9, 0xDC, worm_upper}},
         "▄▄\x1b[10D\x1b[44m▄▄"},
        {"horizontal step, 24-bit", ColourDepth::truecolor, {first_step}, false,
         {{9, 9, 0xDC, floor_attr}, {13, 9, 0xDC, worm_upper}}, "▄▄\x1b[10D\x1b[48;2;0;0;170m▄▄"},
        {"horizontal step, 8 colours", ColourDepth::ansi8, {first_step}, false,
         {{9, 9, 0xDC, floor_attr}, {13, 9, 0xDC, worm_upper}}, "▄▄\x1b[10D\x1b[44m▄▄"},
        // Down into the lower half of the same cell: two backspaces, then the foreground only.
        {"vertical step within a text row", ColourDepth::ansi16, {first_step}, false, step_down_within,
         "\b\b\x1b[33m▄▄\x1b[8D\x1b[34;44m▄▄"},
        // Down into the next text row: one row down and two columns on.
        {"vertical step across text rows", ColourDepth::ansi16, {first_step, step_down_within}, false,
         {{10, 9, 0xDC, floor_attr}, {12, 10, 0xDC, worm_upper}}, "▄▄\x1b[B\x1b[2C\x1b[43m▄▄"},
        // The head takes the apple (the worm grows: no tail), a new apple, the score.
        {"apple eaten", ColourDepth::ansi16, {first_step}, false,
         {{13, 9, 0xDC, worm_upper}, {20, 14, 0xDC, 0x1C}, {18, 2, '6', 0x0F}},
         "▄▄\x1b[14;39H\x1b[91;44m▄▄\x1b[2;35H\x1b[97;40m6"},
        // A wall block rises far off: the worm's cells first, the block last.
        {"wall block", ColourDepth::ansi16, {first_step}, false,
         {{9, 9, 0xDC, floor_attr}, {13, 9, 0xDC, worm_upper}, {30, 6, 0xDC, 0x17}},
         "▄▄\x1b[10D\x1b[44m▄▄\x1b[6;59H\x1b[37m▄▄"},
        // The blank right of "1" is written again rather than stepped over;
        // the one right of "0" was grey, now white, so it is drawn too.
        {"score", ColourDepth::ansi16, {first_step}, false, {{18, 2, '1', 0x0F}, {19, 2, '0', 0x0F}},
         "\x1b[2;35H\x1b[97;40m1 0 "},
        {"score, 8 colours", ColourDepth::ansi8, {first_step}, false, {{18, 2, '1', 0x0F}, {19, 2, '0', 0x0F}},
         "\x1b[2;35H\x1b[1;37;40m1 0 "},
        // Back from bold white to normal weight with both colours changing: a
        // reset and both colours are a byte shorter than 22 and both.
        {"back to normal weight, 8 colours", ColourDepth::ansi8, {{{18, 2, '1', 0x0F}, {19, 2, '0', 0x0F}}}, false,
         {{8, 9, 0xDC, floor_attr}}, "\x1b[9;15H\x1b[0;34;44m▄▄"},
        // Over the white blank right of "1", then only the weight changes: 22 alone.
        {"normal weight alone, 8 colours", ColourDepth::ansi8, {{{18, 2, '1', 0x0F}}}, false, {{19, 2, 'x', 0x07}},
         " \x1b[22mx"},
        // The next rank: three digits change; five columns between are stepped over.
        {"indicator", ColourDepth::ansi16, {first_step}, false, {{5, 23, '2', 0x0E}, {8, 23, '2', 0x0E}, {9, 23, '0', 0x0E}},
         "\x1b[23;9H\x1b[93;40m2\x1b[5C2 0"},
        // After a bell or the device's own bytes: an absolute move and both colours.
        {"resync", ColourDepth::ansi16, {first_step}, true, {{9, 9, 0xDC, floor_attr}, {13, 9, 0xDC, worm_upper}},
         "\x1b[9;17H\x1b[34;44m▄▄\x1b[6C\x1b[43m▄▄"},
    };
    for (const Case& c : cases) {
        Screen s = game_screen();
        Layout layout = choose_layout(40, 80, 25);
        TerminalModel term(80, 25);
        Renderer r(c.depth);
        term.write(r.render(s, layout));
        for (const auto& frame : c.before) {
            apply(s, frame);
            term.write(r.render(s, layout));
        }
        if (c.resync) r.resync();
        apply(s, c.changes);
        std::string out = r.render(s, layout);
        // As short as the shortest: where two strings are equally short
        // either will do, so the bytes themselves are not pinned.
        EXPECT_LE(out.size(), std::string_view(c.want).size())
            << c.what << ": " << printable(out) << " against " << printable(c.want);
        term.write(out);
        EXPECT_TRUE(term.faults().empty()) << c.what << ": " << term.faults().front();
        expect_shows(term, s, layout, c.depth);
    }
}

// A resize: everything again, from the new origin, row by row. In eight
// colours the first pen needs no normal-weight parameter after the reset.
TEST(Renderer, ResyncAfterAResizeRedrawsAllAtTheNewOrigin) {
    Screen s = game_screen();
    Renderer r(ColourDepth::ansi8);
    r.render(s, choose_layout(40, 80, 25));
    r.invalidate();
    Layout bigger = choose_layout(40, 100, 30);
    std::string out = r.render(s, bigger);
    const std::string blank_row(80, ' ');
    // Row 1 is blank; row 2 holds the score in bold white at its column 35
    // (a digit and the blank right of it).
    std::string want = "\x1b[0m\x1b[2J\x1b[3;11H\x1b[37;40m" + blank_row + "\x1b[4;11H" + std::string(34, ' ') +
                       "\x1b[1m5 \x1b[22m" + std::string(44, ' ') + "\x1b[5;11H";
    EXPECT_EQ(out.substr(0, want.size()), want);
    TerminalModel term(100, 30);
    term.write(out);
    EXPECT_TRUE(term.faults().empty()) << term.faults().front();
    expect_shows(term, s, bigger, ColourDepth::ansi8);
}

// While the game waits for a typed name the cursor shows at the screen's
// cursor; frames drawn meanwhile put it back there.
TEST(Renderer, ShownCursorStandsAtTheScreensCursor) {
    Screen s = game_screen();
    Layout layout = choose_layout(40, 80, 25);
    TerminalModel term(80, 25);
    Renderer r(ColourDepth::ansi16);
    term.write(r.render(s, layout));
    EXPECT_EQ(r.hide_cursor(), "");
    s.gotoxy(14, 12);
    std::string shown = r.show_cursor(s, layout);
    EXPECT_EQ(shown, "\x1b[12;27H\x1b[?25h");
    term.write(shown);
    EXPECT_EQ(std::pair(term.cursor_col(), term.cursor_row()), std::pair(27, 12));
    EXPECT_TRUE(term.cursor_visible());
    // A typed letter: drawn, and the cursor one cell on, where the next goes.
    s.textcolor(15);
    s.put('A');
    std::string typed = r.render(s, layout);
    // The letter and its blank half in white (the black is left from the
    // redraw): that leaves the cursor at the next cell already.
    EXPECT_EQ(typed, "\x1b[97mA ");
    term.write(typed);
    EXPECT_EQ(std::pair(term.cursor_col(), term.cursor_row()), std::pair(29, 12));
    EXPECT_EQ(r.hide_cursor(), "\x1b[?25l");
    EXPECT_EQ(r.hide_cursor(), "");
    // After a resize the cursor is shown again at its new place.
    r.show_cursor(s, layout);
    r.invalidate();
    Layout bigger = choose_layout(40, 90, 27);
    std::string redrawn = r.render(s, bigger);
    EXPECT_TRUE(redrawn.ends_with("\x1b[13;34H\x1b[?25h")) << redrawn.substr(redrawn.size() - 20);
}

// A 24-row terminal shows 24 of the 25 rows: the view moves down a row when
// row 25 needs to be seen, and a row out of view that holds something is
// marked by an arrow in the corner next to it.
TEST(Renderer, TwentyFourRowsShowWhatNeedsToBeSeen) {
    struct Case {
        const char* what;
        bool row1, row25;  // something written there
        bool cursor_shown;
        int cursor_row;
        int top;            // the screen row on the terminal's first
        char32_t top_mark;  // at the top right, 0 for none
        char32_t bottom_mark;
    };
    const Case cases[] = {
        {"nothing on row 25", true, false, false, 5, 1, 0, 0},
        {"row 25 with row 1 blank", false, true, false, 5, 2, 0, 0},
        {"both, cursor below row 1", true, true, false, 25, 2, U'▲', 0},
        {"both, cursor on row 1", true, true, false, 1, 1, 0, U'▼'},
        {"the shown cursor on a blank row 25", true, false, true, 25, 2, U'▲', 0},
        {"a hidden cursor on a blank row 25", true, false, false, 25, 1, 0, 0},
    };
    for (int term_cols : {80, 40}) {
        for (const Case& c : cases) {
            Screen s = screen_of(Screen::mode_40);
            if (c.row1) set(s, 3, 1, 'T', 0x1E);
            if (c.row25) set(s, 3, 25, 'B', 0x0A);
            set(s, 10, 12, 'M', 0x07);
            s.gotoxy(5, c.cursor_row);
            Layout layout = choose_layout(40, term_cols, 24);
            ASSERT_TRUE(layout.fits);
            EXPECT_EQ(first_row_shown(s, layout, c.cursor_shown), c.top) << c.what;
            TerminalModel term(term_cols, 24);
            Renderer r(ColourDepth::ansi16);
            term.write(c.cursor_shown ? r.show_cursor(s, layout) : r.render(s, layout));
            ASSERT_TRUE(term.faults().empty()) << c.what << ": " << term.faults().front();
            const int w = layout.columns_per_cell;
            EXPECT_EQ(term.at(1 + 9 * w, 12 - c.top + 1).glyph, U'M') << c.what;
            if (c.row1 && c.top == 1) {
                EXPECT_EQ(term.at(1 + 2 * w, 1).glyph, U'T') << c.what;
            }
            if (c.row25 && c.top == 2) {
                EXPECT_EQ(term.at(1 + 2 * w, 24).glyph, U'B') << c.what;
            }
            char32_t top_right = term.at(term_cols, 1).glyph, bottom_right = term.at(term_cols, 24).glyph;
            EXPECT_EQ(top_right, c.top_mark ? c.top_mark : U' ') << c.what;
            EXPECT_EQ(bottom_right, c.bottom_mark ? c.bottom_mark : U' ') << c.what;
            if (c.cursor_shown) {
                EXPECT_EQ(std::pair(term.cursor_col(), term.cursor_row()), std::pair(1 + 4 * w, c.cursor_row - c.top + 1))
                    << c.what;
            }
        }
    }
}

// Many frames of random changes: after each the terminal shows the screen.
TEST(Renderer, TerminalFollowsTheScreenThroughRandomChanges) {
    for (ColourDepth depth : all_depths) {
        for (int term_cols : {80, 41, 97}) {
            Screen s = screen_of(Screen::mode_40);
            Layout layout = choose_layout(40, term_cols, 26);
            TerminalModel term(term_cols, 26);
            Renderer r(depth);
            std::mt19937 rng(static_cast<unsigned>(term_cols));
            for (int frame = 0; frame < 40; ++frame) {
                int changes = static_cast<int>(rng() % 30);
                for (int k = 0; k < changes; ++k) {
                    int col = 1 + static_cast<int>(rng() % 40), row = 1 + static_cast<int>(rng() % 24);
                    int ch = static_cast<int>(rng() % 256);
                    if (drawable(ch)) set(s, col, row, static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(rng() % 256));
                }
                term.write(r.render(s, layout));
                ASSERT_TRUE(term.faults().empty()) << term.faults().front();
                expect_shows(term, s, layout, depth);
            }
        }
    }
}

// A name in the table file may hold any byte: none may reach the terminal raw.
TEST(Renderer, EveryByteValueGoesOutAsAGlyph) {
    for (ColourDepth depth : all_depths) {
        for (int mode : {Screen::mode_40, Screen::mode_80}) {
            Screen s = screen_of(mode);
            for (int ch = 0; ch < 256; ++ch)
                if (drawable(ch))
                    set(s, 1 + ch % s.cols(), 1 + ch / s.cols(), static_cast<std::uint8_t>(ch),
                        static_cast<std::uint8_t>(255 - ch));
            Layout layout = choose_layout(s.cols(), 80, 25);
            std::string out = Renderer(depth).render(s, layout);
            for (std::size_t i = 0; i < out.size(); ++i) {
                auto b = static_cast<unsigned char>(out[i]);
                if (b == 0x7F) ADD_FAILURE() << "DEL at " << i;
                if (b >= 0x20) continue;
                ASSERT_EQ(b, 0x1B) << "raw byte " << int(b) << " at " << i;
                std::size_t j = i + 1;
                ASSERT_LT(j, out.size());
                ASSERT_EQ(out[j], '[');
                ++j;
                while (j < out.size() && (std::isdigit(static_cast<unsigned char>(out[j])) || out[j] == ';')) ++j;
                ASSERT_LT(j, out.size());
                EXPECT_TRUE(out[j] == 'H' || out[j] == 'J' || out[j] == 'm') << "final " << out[j];
            }
            TerminalModel term(80, 25);
            term.write(out);
            EXPECT_TRUE(term.faults().empty()) << term.faults().front();
            expect_shows(term, s, layout, depth);
        }
    }
}

}  // namespace
}  // namespace kuvero
