// Draws the screen model on an ANSI terminal, sending only what changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.hpp"

namespace kuvero {

enum class ColourDepth { truecolor, palette256, ansi16, ansi8 };

// The colour depth a terminal offers, from what its environment says:
// COLORTERM, TERM, and its terminfo entry (the RGB flag and the number of
// colours; pass 0 colours when there is no entry).
ColourDepth detect_colour_depth(std::string_view colorterm, std::string_view term, bool terminfo_rgb,
                                int terminfo_colours);

// Where the 25 rows go on a terminal of a given size.
struct Layout {
    int term_cols = 0;
    int term_rows = 0;
    int cell_width = 1;  // terminal columns per screen cell: 2 for 40 columns on a wide terminal
    int origin_col = 1;  // 1-based terminal position of screen cell (1, 1)
    int origin_row = 1;
    bool fits = false;   // false: the terminal is too small to show the screen
    bool operator==(const Layout&) const = default;
};

// A 40-column screen takes two terminal columns a cell when the terminal
// has 80, else one; an 80-column screen one. The screen stands centred.
Layout choose_layout(int screen_cols, int term_cols, int term_rows);

// The terminal's SGR colour parameters for an attribute byte, e.g.
// "38;2;170;85;0;48;2;0;0;170". The blink bit is ignored: nothing on the
// game's screens blinks, and the background shows its three colour bits.
std::string colour_parameters(std::uint8_t attr, ColourDepth depth);

// The two glyphs that show one screen cell across two terminal columns.
struct WideGlyph {
    char32_t left;
    char32_t right;
};
WideGlyph wide_glyph(std::uint8_t ch);

// The SGR parameters of each foreground and background colour, for one depth.
struct SgrColours {
    std::array<std::string, 16> foreground;
    std::array<std::string, 8> background;
};

class Renderer {
public:
    explicit Renderer(ColourDepth depth);

    // The bytes that bring the terminal from what it shows to `screen`: after
    // construction or invalidate(), a full redraw.
    //
    // Each call assumes nothing of the terminal's cursor or colours at its
    // start, so the device may send its own bytes between calls; it leaves
    // the cursor just after the last cell it drew, and the cursor's look is
    // the device's affair. A layout that does not fit draws nothing and
    // makes the next call a full redraw.
    std::string render(const Screen& screen, const Layout& layout);
    // The terminal's contents are unknown (resized, resumed): redraw all next time.
    void invalidate();

private:
    SgrColours sgr_;
    bool valid_ = false;
    Layout last_layout_{};
    int last_cols_ = 0;
    std::vector<Cell> shown_;
};

}  // namespace kuvero
