#include <gtest/gtest.h>

#include <random>
#include <string>

#include "console/cp437.hpp"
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
            int tcol = layout.origin_col + (col - 1) * layout.cell_width;
            int trow = layout.origin_row + row - 1;
            char32_t left = layout.cell_width == 2 ? wide_glyph(c.ch).left : cp437_to_unicode(c.ch);
            ASSERT_EQ(term.at(tcol, trow), (testing::TermCell{left, pen})) << "cell " << col << "," << row;
            if (layout.cell_width == 2) {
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
        {40, 80, 24, {80, 24, 2, 1, 1, false}},
        {80, 80, 25, {80, 25, 1, 1, 1, true}},
        {80, 120, 40, {120, 40, 1, 21, 8, true}},
        {80, 79, 50, {79, 50, 1, 1, 1, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_layout(c.screen_cols, c.term_cols, c.term_rows), c.want)
            << c.screen_cols << " on " << c.term_cols << "x" << c.term_rows;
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
        {0x17, ColourDepth::ansi8, "22;37;44"},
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
    };
    const Case cases[] = {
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
        EXPECT_EQ(detect_colour_depth(c.colorterm, c.term, c.rgb, c.colours), c.want) << c.term;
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
    EXPECT_EQ(r.render(s, layout), "\x1b[5;19H\x1b[91;40m▄▄");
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
    EXPECT_EQ(r.render(s, layout), "\x1b[2;3H\x1b[93;44mab\x1b[91mc\x1b[41md\x1b[2;9He");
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
