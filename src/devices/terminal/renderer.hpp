// Draws the screen model on an ANSI terminal, sending only what changed.
#pragma once

#include <string>
#include <vector>

#include "console/screen.hpp"

namespace kuvero {

enum class ColourDepth { truecolor, palette256, ansi16, ansi8 };

// Where the 25 rows go on a terminal of a given size.
struct Layout {
    int term_cols = 0;
    int term_rows = 0;
    int cell_width = 1;  // terminal columns per screen cell: 2 for 40 columns on a wide terminal
    int origin_col = 1;  // 1-based terminal position of screen cell (1, 1)
    int origin_row = 1;
    bool fits = false;   // false: the terminal is too small to show the screen
};

Layout choose_layout(int screen_cols, int term_cols, int term_rows);

class Renderer {
public:
    explicit Renderer(ColourDepth depth);

    // The bytes that bring the terminal from what it shows to `screen`: after
    // construction or invalidate(), a full redraw.
    std::string render(const Screen& screen, const Layout& layout);
    // The terminal's contents are unknown (resized, resumed): redraw all next time.
    void invalidate();

private:
    ColourDepth depth_;
    bool valid_ = false;
    Layout last_layout_{};
    int last_cols_ = 0;
    std::vector<Cell> shown_;
};

}  // namespace kuvero
