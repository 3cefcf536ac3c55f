// A hostile table file on the menu: what the renderer sends holds none of
// its names raw, only the renderer's own escape sequences and the names as
// code page 437 glyphs in valid UTF-8. (The whole program on a pty, with the
// same table, is among the end-to-end tests.)
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/cp437.hpp"
#include "devices/terminal/renderer.hpp"
#include "shell/program.hpp"
#include "support/hostile_table.hpp"
#include "support/rig.hpp"
#include "table/table.hpp"

namespace kuvero {
namespace {

using testing::check_output;
using testing::hostile_table;

// The glyphs the hostile names put on the screen, each of which must be shown.
std::vector<char32_t> name_glyphs(const Screen& s) {
    std::vector<char32_t> glyphs;
    for (int row = 5; row <= 13; ++row)
        for (int col = 14; col <= 33; ++col) {
            std::uint8_t ch = s.at(col, row).ch;
            if (ch < 0x20 || ch >= 0x7f) glyphs.push_back(cp437_to_unicode(ch));
        }
    return glyphs;
}

// The menu with the hostile table on it, as the program draws it.
Screen menu_screen() {
    testing::Rig rig(parse_demo("kuvero-demo 1\n100 end\n"));
    rig.files().set(table_file_name, hostile_table());
    auto program = std::make_unique<Program>(rig.m());
    try {
        program->main();
    } catch (const Halt&) {
    }
    return rig.screen();
}

TEST(HostileTable, RendererSendsNoRawControlsAndShowsEveryGlyph) {
    Screen screen = menu_screen();
    std::vector<char32_t> glyphs = name_glyphs(screen);
    ASSERT_FALSE(glyphs.empty());
    for (ColourDepth depth : {ColourDepth::truecolor, ColourDepth::palette256, ColourDepth::ansi16, ColourDepth::ansi8}) {
        Renderer renderer(depth);
        std::string out = renderer.render(screen, choose_layout(screen.cols(), 80, 25));
        std::u32string text;
        EXPECT_EQ(check_output(out, text), "") << "colour depth " << int(depth);
        for (char32_t g : glyphs)
            EXPECT_NE(text.find(g), std::u32string::npos) << "glyph U+" << std::hex << unsigned(g) << " not shown";
    }
}

TEST(HostileTable, TheOutputCheckFindsRawBytes) {
    std::u32string text;
    EXPECT_EQ(check_output("\x1b[1;1Hok \xe2\x86\x90", text), "");
    EXPECT_EQ(text, U"ok \u2190");
    for (const char* bad : {"a\x07", "a\r\n", "\x1b[2", "x\xc3(", "\xc0\x80", "\xed\xa0\x80", "\xc2\x9b", "\x1bP1$r"})
        EXPECT_NE(check_output(bad, text), "") << bad;
}

}  // namespace
}  // namespace kuvero
