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
// colours; pass 0 colours when there is no entry). `xterm_version`: the
// XTERM_VERSION variable is set, which xterm itself sets for its programs:
// with TERM an xterm's entry, 256 colours even where the entry says fewer.
ColourDepth detect_colour_depth(std::string_view colorterm, std::string_view term, bool terminfo_rgb,
                                int terminfo_colours, bool xterm_version = false);

// Where the screen's rows go on a terminal of a given size.
struct Layout {
    int term_cols = 0;
    int term_rows = 0;
    int columns_per_cell = 1;  // terminal columns per screen cell: 2 for 40 columns on a wide terminal
    int origin_col = 1;  // 1-based terminal position of the first cell shown
    int origin_row = 1;
    bool fits = false;   // false: the terminal is too small to show the screen
    int view_rows = Screen::rows;  // 24 on a 24-row terminal: one screen row is out of view
    // The view's rows are double-width lines: term_cols is then the half of
    // the terminal's columns that such a line has, one letter each.
    bool double_width = false;
    bool operator==(const Layout&) const = default;
};

// A 40-column screen takes two terminal columns a cell when the terminal
// has 80, else one; an 80-column screen one. With `double_width_lines` (the
// terminal draws them) a 40-column screen on 80 columns is 25 double-width
// lines instead, each letter one wide letter. The screen stands centred. A
// terminal of 24 rows shows 24 of the 25 (see first_row_shown).
Layout choose_layout(int screen_cols, int term_cols, int term_rows, bool double_width_lines = false);
// The fewest terminal rows that show the screen.
inline constexpr int least_terminal_rows = Screen::rows - 1;

// The screen row at the top of the view: 1, or 2 when the view is one row
// short and row 25 needs to be seen (it holds something, or the shown cursor
// is on it) while row 1 does not; when both need to be seen, the view
// follows the cursor's row. A row that needs to be seen but is out of view
// is marked by an arrow in the view's corner next to it.
int first_row_shown(const Screen& screen, const Layout& layout, bool cursor_shown);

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

// The SGR parameters of each foreground and background colour, for one
// depth. With 8 colours the foreground is the colour alone ("31"); colours
// 8-15 also take the bold parameter.
struct SgrColours {
    std::array<std::string, 16> foreground;
    std::array<std::string, 8> background;
};
SgrColours sgr_colours(ColourDepth depth);

class Renderer {
public:
    explicit Renderer(ColourDepth depth);

    // The bytes that bring the terminal from what it shows to `screen`: after
    // construction or invalidate(), a full redraw.
    //
    // The renderer keeps what the terminal shows between calls: the cells,
    // the cursor position and the current colours, and sends only the cells
    // that change, by the cheapest moves and the fewest SGR parameters. A
    // device that sends bytes of its own in between, or whose write may not
    // have reached the terminal whole, calls resync(). A layout that does not
    // fit draws nothing and makes the next call a full redraw.
    std::string render(const Screen& screen, const Layout& layout);
    // The terminal's contents are unknown (resized, resumed, a notice drawn
    // over it): redraw all next time.
    void invalidate();
    // The cursor position and the colours are unknown (a bell, bytes the
    // device wrote, a failed or partial write); the cells are as drawn. The
    // next call starts with an absolute move and both colours.
    void resync();

    // Draws what changed, places the terminal's cursor at the screen's
    // cursor and shows it; later frames keep it there. For when the game
    // waits for typed keys.
    std::string show_cursor(const Screen& screen, const Layout& layout);
    // Hides the cursor again (nothing to send if it is hidden).
    std::string hide_cursor();
    bool cursor_shown() const { return cursor_shown_; }

    // How the runs of changed cells are put in order: row by row, or the
    // cheaper of that and of always the cheapest next run (the renderer's
    // way; row by row is there for bench/render_bytes to weigh what the
    // ordering earns).
    enum class RunOrder : std::uint8_t { rows, nearest_next };
    void set_run_order(RunOrder order) { run_order_ = order; }

    // One terminal cell as the renderer draws it. `fg` is the VGA colour
    // 0-15 (8-15 bold on an 8-colour terminal), `bg` 0-7.
    struct TermCell {
        char32_t glyph = unknown_glyph;
        std::uint8_t fg = 0;
        std::uint8_t bg = 0;
        bool operator==(const TermCell&) const = default;
    };
    static constexpr char32_t unknown_glyph = 0xFFFFFFFF;

    // The terminal's pen: -1 where it is unknown.
    struct Pen {
        int fg = -1;
        int bg = -1;
        int bold = -1;  // kept for 8 colours only
        bool operator==(const Pen&) const = default;
    };

private:
    struct Run;
    class Painter;
    void collect_changes(const Screen& screen, const Layout& layout, int top, int marker, std::vector<Run>& runs);
    TermCell target(const Screen& screen, const Layout& layout, int top, int marker, int gx, int gy) const;
    void order_runs(std::vector<Run>& runs, const Layout& layout, Painter& painter) const;

    ColourDepth depth_;
    SgrColours sgr_;
    bool valid_ = false;
    Layout last_layout_{};
    int last_cols_ = 0;
    int last_top_ = 1;
    int last_marker_ = 0;  // 0 none, 1 the arrow up in the top row, 2 the arrow down in the bottom row
    std::vector<Cell> last_screen_;  // the screen's cells at the last frame
    std::vector<TermCell> shown_;    // the view's terminal cells, row by row
    std::vector<TermCell> target_;   // what they are to show; differs from shown_ only within render()
    int cursor_col_ = 0;             // 1-based terminal position; 0: unknown
    int cursor_row_ = 0;
    Pen pen_{};
    bool cursor_shown_ = false;
    bool cursor_visible_ = false;  // what the terminal was last told
    bool double_lines_sent_ = false;  // some lines may be double-width
    RunOrder run_order_ = RunOrder::nearest_next;
};

}  // namespace kuvero
