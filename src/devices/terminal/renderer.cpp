#include "devices/terminal/renderer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "console/cp437.hpp"
#include "console/utf8.hpp"
#include "devices/pixels/vga_palette.hpp"
#include "devices/terminal/escape_codes.hpp"

namespace kuvero {
namespace {

struct Rgb {
    int r, g, b;
};

// The sixteen colours of the VGA text palette, the pixel renderer's own.
constexpr std::array<Rgb, 16> vga = [] {
    std::array<Rgb, 16> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = {vga_palette[i].r, vga_palette[i].g, vga_palette[i].b};
    return colours;
}();

// The VGA order is blue-green-red in bits 0-2, the ANSI order red-green-blue.
constexpr std::array<int, 8> ansi_of_vga = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::array<int, 6> cube_levels = {0, 95, 135, 175, 215, 255};

constexpr Rgb palette256_rgb(int index) {
    if (index >= 232) {
        int v = 8 + 10 * (index - 232);
        return {v, v, v};
    }
    int i = index - 16;
    return {cube_levels[i / 36], cube_levels[(i / 6) % 6], cube_levels[i % 6]};
}

constexpr int distance(Rgb a, Rgb b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

// Only 16-255: users re-theme the first sixteen.
constexpr int nearest_palette256(Rgb c) {
    int best = 16;
    for (int i = 17; i < 256; ++i)
        if (distance(c, palette256_rgb(i)) < distance(c, palette256_rgb(best))) best = i;
    return best;
}

// Worked out once, not at every change of colour while drawing.
constexpr std::array<int, 16> palette256_of_vga = [] {
    std::array<int, 16> indices{};
    for (std::size_t i = 0; i < vga.size(); ++i) indices[i] = nearest_palette256(vga[i]);
    return indices;
}();

std::string rgb_parameters(int base, Rgb c) {
    return std::to_string(base) + std::string(esc::sgr_rgb) + std::to_string(c.r) + ';' + std::to_string(c.g) +
           ';' + std::to_string(c.b);
}

std::string palette_parameters(int base, int index) {
    return std::to_string(base) + std::string(esc::sgr_palette) + std::to_string(index);
}

std::string foreground_parameters(int fg, ColourDepth depth) {
    switch (depth) {
    case ColourDepth::truecolor:
        return rgb_parameters(esc::sgr_extended_foreground, vga[fg]);
    case ColourDepth::palette256:
        return palette_parameters(esc::sgr_extended_foreground, palette256_of_vga[fg]);
    case ColourDepth::ansi16:
        return std::to_string((fg < 8 ? esc::sgr_foreground : esc::sgr_bright_foreground) + ansi_of_vga[fg & 7]);
    case ColourDepth::ansi8:
        // Eight-colour terminals show bold as the bright half of the palette
        // (from the default pen, normal weight needs no parameter).
        return (fg < 8 ? std::string() : std::string(esc::sgr_bold) + ';') +
               std::to_string(esc::sgr_foreground + ansi_of_vga[fg & 7]);
    }
    return {};
}

std::string background_parameters(int bg, ColourDepth depth) {
    switch (depth) {
    case ColourDepth::truecolor:
        return rgb_parameters(esc::sgr_extended_background, vga[bg]);
    case ColourDepth::palette256:
        return palette_parameters(esc::sgr_extended_background, palette256_of_vga[bg]);
    case ColourDepth::ansi16:
    case ColourDepth::ansi8:
        return std::to_string(esc::sgr_background + ansi_of_vga[bg]);
    }
    return {};
}

int foreground_of(std::uint8_t attr) { return attr & 0x0F; }
int background_of(std::uint8_t attr) { return (attr >> 4) & 0x07; }

bool continues_single_line(std::uint8_t ch) {
    switch (ch) {
    case 0xC0: case 0xC1: case 0xC2: case 0xC3: case 0xC4: case 0xC5: case 0xC7:
    case 0xD0: case 0xD2: case 0xD3: case 0xD6: case 0xD7: case 0xDA:
        return true;
    default:
        return false;
    }
}

bool continues_double_line(std::uint8_t ch) {
    switch (ch) {
    case 0xC6: case 0xC8: case 0xC9: case 0xCA: case 0xCB: case 0xCC: case 0xCD:
    case 0xCE: case 0xCF: case 0xD1: case 0xD4: case 0xD5: case 0xD8:
        return true;
    default:
        return false;
    }
}

bool fills_whole_width(std::uint8_t ch) {
    switch (ch) {
    case 0xB0: case 0xB1: case 0xB2: case 0xDB: case 0xDC: case 0xDF:
        return true;
    default:
        return false;
    }
}

// An index from a count worked out in int.
std::size_t to_size(int n) { return static_cast<std::size_t>(n); }

int digits(int n) {
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// ESC [ n X, with n left out when it is 1.
int counted_cost(int n) { return n == 1 ? 3 : 3 + digits(n); }

int cursor_to_cost(int row, int col) {
    if (row == 1 && col == 1) return 3;
    return col == 1 ? 3 + digits(row) : 4 + digits(row) + digits(col);
}

int utf8_size(char32_t ch) { return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4; }

bool blank(const Cell& c) { return (c.ch == ' ' || c.ch == 0 || c.ch == 0xFF) && (c.attr & 0x70) == 0; }

bool row_is_blank(const Screen& screen, int row) {
    for (int col = 1; col <= screen.cols(); ++col)
        if (!blank(screen.at(col, row))) return false;
    return true;
}

struct View {
    int top = 1;
    int marker = 0;  // 0 none, 1 an arrow up at the top right, 2 an arrow down at the bottom right
};

View view_of(const Screen& screen, const Layout& layout, bool cursor_shown) {
    if (layout.view_rows >= Screen::rows) return {};
    const int cursor_row = screen.cursor_row();
    bool need_bottom = !row_is_blank(screen, Screen::rows) || (cursor_shown && cursor_row == Screen::rows);
    bool need_top = !row_is_blank(screen, 1) || (cursor_shown && cursor_row == 1);
    if (!need_bottom) return {1, 0};
    if (!need_top) return {2, 0};
    return cursor_row == 1 ? View{1, 2} : View{2, 1};
}

constexpr std::uint8_t marker_fg = 0;  // black on light grey
constexpr std::uint8_t marker_bg = 7;

// A way from one cursor position to another: an absolute move, or a row
// part and then a column part.
struct Move {
    enum class Row { none, up, down, reverse_index, absolute } row = Row::none;
    enum class Col { none, back, backspaces, carriage_return, return_forward, absolute, forward, rewrite } col = Col::none;
    bool cursor_to = false;
    int cost = 0;
};

}  // namespace

// The moves and colour changes of one frame, and where they leave the
// terminal's cursor and pen. Costs are worked out without building the bytes.
class Renderer::Painter {
public:
    // After the cells of the view are sized for the layout.
    Painter(Renderer& r, const Layout& layout, std::string& out)
        : r_(r), layout_(layout), out_(out), width_(static_cast<int>(r.shown_.size()) / layout.view_rows) {}

    struct State {
        int col = 0;  // 0: unknown
        int row = 0;
        Pen pen;
    };

    State state() const { return {r_.cursor_col_, r_.cursor_row_, r_.pen_}; }

    // The cheapest way from `from` to terminal position (col, row).
    Move cheapest_move(const State& from, int col, int row) const {
        Move best;
        if (from.col == col && from.row == row) return best;
        best.cursor_to = true;
        best.cost = cursor_to_cost(row, col);
        if (from.col == 0 || from.row == 0) return best;

        Move m;
        int row_cost = 0;
        if (row < from.row) {
            int n = from.row - row;
            m.row = Move::Row::up;
            row_cost = counted_cost(n);
            if (2 * n < row_cost) m.row = Move::Row::reverse_index, row_cost = 2 * n;
            if (counted_cost(row) < row_cost) m.row = Move::Row::absolute, row_cost = counted_cost(row);
        } else if (row > from.row) {
            m.row = Move::Row::down;
            row_cost = counted_cost(row - from.row);
            if (counted_cost(row) < row_cost) m.row = Move::Row::absolute, row_cost = counted_cost(row);
        }
        int col_cost = 0;
        if (col < from.col) {
            int n = from.col - col;
            m.col = Move::Col::back;
            col_cost = counted_cost(n);
            auto consider = [&](Move::Col kind, int cost) {
                if (cost < col_cost) m.col = kind, col_cost = cost;
            };
            consider(Move::Col::backspaces, n);
            consider(col == 1 ? Move::Col::carriage_return : Move::Col::return_forward,
                     col == 1 ? 1 : 1 + counted_cost(col - 1));
            consider(Move::Col::absolute, counted_cost(col));
        } else if (col > from.col) {
            m.col = Move::Col::forward;
            col_cost = counted_cost(col - from.col);
            if (counted_cost(col) < col_cost) m.col = Move::Col::absolute, col_cost = counted_cost(col);
            int rewrite = rewrite_cost(from.pen, from.col, col, row, col_cost);
            if (rewrite < col_cost) m.col = Move::Col::rewrite, col_cost = rewrite;
        }
        m.cost = row_cost + col_cost;
        return m.cost < best.cost ? m : best;
    }

    // Bytes to write the cells already shown from `from_col` up to `col`, if
    // they are known and in the pen: below `limit`, else `limit`.
    int rewrite_cost(const Pen& pen, int from_col, int col, int row, int limit) const {
        int gy = row - layout_.origin_row;
        if (gy < 0 || gy >= view_rows()) return limit;
        int cost = 0;
        for (int c = from_col; c < col; ++c) {
            int gx = c - layout_.origin_col;
            if (gx < 0 || gx >= width()) return limit;
            const TermCell& cell = r_.shown_[index(gx, gy)];
            if (cell.glyph == unknown_glyph || cell.fg != pen.fg || cell.bg != pen.bg) return limit;
            cost += utf8_size(cell.glyph);
            if (cost >= limit) return limit;
        }
        return cost;
    }

    void move_to(int col, int row) {
        State from = state();
        Move m = cheapest_move(from, col, row);
        if (m.cursor_to) {
            out_ += esc::cursor_to(row, col);
        } else {
            emit_row_part(m.row, from.row, row);
            emit_col_part(m.col, from.col, col, row);
        }
        r_.cursor_col_ = col;
        r_.cursor_row_ = row;
    }

    // The SGR bytes from pen `from` to the colours (fg, bg); appended to
    // `out` when given. The fewest parameters that change, or a reset and
    // all of them when that is shorter.
    int colour_change(const Pen& from, int fg, int bg, std::string* out) const {
        const bool eight = r_.depth_ == ColourDepth::ansi8;
        const int bold = fg >= 8 ? 1 : 0;
        std::string_view parts[3];
        int n = 0;
        if (eight) {
            if (from.bold != bold) parts[n++] = bold ? esc::sgr_bold : esc::sgr_normal_intensity;
            if (from.fg < 0 || (from.fg & 7) != (fg & 7)) parts[n++] = r_.sgr_.foreground[static_cast<std::size_t>(fg)];
        } else if (from.fg != fg) {
            parts[n++] = r_.sgr_.foreground[static_cast<std::size_t>(fg)];
        }
        if (from.bg != bg) parts[n++] = r_.sgr_.background[static_cast<std::size_t>(bg)];
        if (n == 0) return 0;
        int delta = 2 + n;  // CSI, the separators and 'm'
        for (int k = 0; k < n; ++k) delta += static_cast<int>(parts[k].size());
        // ESC [ 0 ; [1 ;] fg ; bg m
        std::string_view fg_all = r_.sgr_.foreground[static_cast<std::size_t>(fg)];
        std::string_view bg_all = r_.sgr_.background[static_cast<std::size_t>(bg)];
        int reset = 6 + static_cast<int>(fg_all.size() + bg_all.size()) + (eight && bold ? 2 : 0);
        if (!out) return std::min(delta, reset);
        *out += esc::csi;
        if (reset < delta) {
            *out += '0';
            if (eight && bold) (*out += ';') += esc::sgr_bold;
            ((*out += ';') += fg_all) += ';';
            *out += bg_all;
        } else {
            for (int k = 0; k < n; ++k) {
                if (k > 0) *out += ';';
                *out += parts[k];
            }
        }
        *out += 'm';
        return std::min(delta, reset);
    }

    void set_pen(int fg, int bg) {
        if (r_.pen_.fg == fg && r_.pen_.bg == bg) return;
        colour_change(r_.pen_, fg, bg, &out_);
        r_.pen_ = Pen{fg, bg, fg >= 8 ? 1 : 0};
    }

    // Draws the cell of the view at (gx, gy) as target_ has it.
    void draw(int gx, int gy) {
        const TermCell& want = r_.target_[index(gx, gy)];
        if (r_.cursor_col_ != layout_.origin_col + gx || r_.cursor_row_ != layout_.origin_row + gy)
            move_to(layout_.origin_col + gx, layout_.origin_row + gy);
        set_pen(want.fg, want.bg);
        append_utf8(out_, want.glyph);
        r_.shown_[index(gx, gy)] = want;
        // Past the last column the terminal waits to wrap: the position is not to be trusted.
        if (++r_.cursor_col_ > layout_.term_cols) r_.cursor_col_ = r_.cursor_row_ = 0;
    }

    int width() const { return width_; }
    int view_rows() const { return layout_.view_rows; }
    std::size_t index(int gx, int gy) const { return to_size(gy * width() + gx); }

private:
    void emit_row_part(Move::Row kind, int from, int to) {
        switch (kind) {
        case Move::Row::none: break;
        case Move::Row::up: out_ += esc::cursor_up(from - to); break;
        case Move::Row::down: out_ += esc::cursor_down(to - from); break;
        case Move::Row::reverse_index:
            for (int k = from; k > to; --k) out_ += esc::reverse_index;
            break;
        case Move::Row::absolute: out_ += esc::to_row(to); break;
        }
    }

    void emit_col_part(Move::Col kind, int from, int to, int row) {
        switch (kind) {
        case Move::Col::none: break;
        case Move::Col::back: out_ += esc::cursor_back(from - to); break;
        case Move::Col::backspaces:
            for (int k = from; k > to; --k) out_ += esc::backspace;
            break;
        case Move::Col::carriage_return: out_ += esc::carriage_return; break;
        case Move::Col::return_forward:
            out_ += esc::carriage_return;
            out_ += esc::cursor_forward(to - 1);
            break;
        case Move::Col::absolute: out_ += esc::to_column(to); break;
        case Move::Col::forward: out_ += esc::cursor_forward(to - from); break;
        case Move::Col::rewrite:
            for (int c = from; c < to; ++c)
                append_utf8(out_, r_.shown_[index(c - layout_.origin_col, row - layout_.origin_row)].glyph);
            break;
        }
    }

    Renderer& r_;
    const Layout& layout_;
    std::string& out_;
    int width_;
};

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

ColourDepth detect_colour_depth(std::string_view colorterm, std::string_view term, bool terminfo_rgb,
                                int terminfo_colours, bool xterm_version) {
    if (colorterm == "truecolor" || colorterm == "24bit" || terminfo_rgb || contains(term, "-direct"))
        return ColourDepth::truecolor;
    if (terminfo_colours >= 256 || contains(term, "256col")) return ColourDepth::palette256;
    // xterm itself, under its plain entry; not a multiplexer inside it,
    // whose TERM is its own.
    if (xterm_version && (term == "xterm" || term.starts_with("xterm-"))) return ColourDepth::palette256;
    if (terminfo_colours >= 16 || contains(term, "16color")) return ColourDepth::ansi16;
    if (terminfo_colours > 0) return ColourDepth::ansi8;
    // No terminfo entry: the common emulators all know the bright colours.
    for (std::string_view family : {"xterm", "rxvt", "screen", "tmux", "vte", "konsole", "alacritty", "kitty", "foot"})
        if (term.starts_with(family)) return ColourDepth::ansi16;
    return ColourDepth::ansi8;
}

Layout choose_layout(int screen_cols, int term_cols, int term_rows, bool double_width_lines) {
    Layout layout{term_cols, term_rows, 1, 1, 1, false};
    if (screen_cols == 40 && term_cols >= 80) {
        if (double_width_lines) {
            layout.double_width = true;
            layout.term_cols = term_cols / 2;
        } else {
            layout.columns_per_cell = 2;
        }
    }
    term_cols = layout.term_cols;
    int width = screen_cols * layout.columns_per_cell;
    layout.view_rows = std::min(term_rows, Screen::rows);
    layout.fits = term_cols >= width && term_rows >= least_terminal_rows;
    if (!layout.fits) return layout;
    layout.origin_col = (term_cols - width) / 2 + 1;
    layout.origin_row = (term_rows - layout.view_rows) / 2 + 1;
    return layout;
}

std::string colour_parameters(std::uint8_t attr, ColourDepth depth) {
    return foreground_parameters(foreground_of(attr), depth) + ';' +
           background_parameters(background_of(attr), depth);
}

WideGlyph wide_glyph(std::uint8_t ch) {
    char32_t glyph = cp437_to_unicode(ch);
    if (fills_whole_width(ch)) return {glyph, glyph};
    if (continues_single_line(ch)) return {glyph, U'\u2500'};
    if (continues_double_line(ch)) return {glyph, U'\u2550'};
    // The half blocks cover one of the two terminal columns.
    if (ch == 0xDD) return {U'\u2588', U' '};
    if (ch == 0xDE) return {U' ', U'\u2588'};
    return {glyph, U' '};
}

int first_row_shown(const Screen& screen, const Layout& layout, bool cursor_shown) {
    return view_of(screen, layout, cursor_shown).top;
}

// Changed cells next to each other in a row and in one pen, drawn in one go.
struct Renderer::Run {
    int gy;
    int first;  // gx of the first and the last cell
    int last;
};

SgrColours sgr_colours(ColourDepth depth) {
    SgrColours sgr;
    for (std::size_t fg = 0; fg < sgr.foreground.size(); ++fg)
        sgr.foreground[fg] = depth == ColourDepth::ansi8 ? std::to_string(esc::sgr_foreground + ansi_of_vga[fg & 7])
                                                         : foreground_parameters(static_cast<int>(fg), depth);
    for (std::size_t bg = 0; bg < sgr.background.size(); ++bg)
        sgr.background[bg] = background_parameters(static_cast<int>(bg), depth);
    return sgr;
}

Renderer::Renderer(ColourDepth depth) : depth_(depth), sgr_(sgr_colours(depth)) {}

Renderer::TermCell Renderer::target(const Screen& screen, const Layout& layout, int top, int marker, int gx,
                                    int gy) const {
    const int width = screen.cols() * layout.columns_per_cell;
    if (marker == 1 && gy == 0 && gx == width - 1) return {U'\u25B2', marker_fg, marker_bg};
    if (marker == 2 && gy == layout.view_rows - 1 && gx == width - 1) return {U'\u25BC', marker_fg, marker_bg};
    // The glyphs of each byte, looked up once.
    static const auto glyphs = [] {
        std::array<std::array<char32_t, 3>, 256> g{};  // one column; left and right of two
        for (std::size_t ch = 0; ch < g.size(); ++ch) {
            auto byte = static_cast<std::uint8_t>(ch);
            g[ch] = {cp437_to_unicode(byte), wide_glyph(byte).left, wide_glyph(byte).right};
        }
        return g;
    }();
    const Cell& c = screen.at(gx / layout.columns_per_cell + 1, top + gy);
    const auto& g = glyphs[c.ch];
    char32_t glyph = layout.columns_per_cell == 1 ? g[0] : g[1 + static_cast<std::size_t>(gx % 2)];
    return {glyph, static_cast<std::uint8_t>(foreground_of(c.attr)), static_cast<std::uint8_t>(background_of(c.attr))};
}

// Marks in target_ what each changed cell is to show, and gathers the
// changed cells into runs, row by row.
void Renderer::collect_changes(const Screen& screen, const Layout& layout, int top, int marker,
                               std::vector<Run>& runs) {
    const int cols = screen.cols();
    const int width = cols * layout.columns_per_cell;
    auto note = [&](int gx, int gy) {
        auto i = to_size(gy * width + gx);
        target_[i] = target(screen, layout, top, marker, gx, gy);
        if (target_[i] == shown_[i]) return;
        // A run keeps to one pen, so that its colours may be drawn in any order.
        auto last = static_cast<std::size_t>(gy * width + gx - 1);
        if (!runs.empty() && runs.back().gy == gy && runs.back().last == gx - 1 && target_[last].fg == target_[i].fg &&
            target_[last].bg == target_[i].bg)
            runs.back().last = gx;
        else
            runs.push_back({gy, gx, gx});
    };
    const bool everything = top != last_top_ || marker != last_marker_ ||
                            last_screen_.size() != to_size(Screen::rows * cols);
    last_screen_.resize(to_size(Screen::rows * cols));
    const int marker_gy = marker == 1 ? 0 : marker == 2 ? layout.view_rows - 1 : -1;
    // One pass over the screen: what changed since the last frame is noted
    // (if in view) and kept for the next.
    for (int row = 1; row <= Screen::rows; ++row) {
        const int gy = row - top;
        const bool in_view = gy >= 0 && gy < layout.view_rows;
        Cell* was = &last_screen_[to_size((row - 1) * cols)];
        // Most rows of most frames are as they were.
        if (!everything && gy != marker_gy && std::equal(was, was + cols, &screen.at(1, row))) continue;
        for (int col = 1; col <= cols; ++col, ++was) {
            const Cell& now = screen.at(col, row);
            const bool changed = !(now == *was);
            if (changed) *was = now;
            if (!in_view || !(changed || everything || (gy == marker_gy && col == cols))) continue;
            for (int half = 0; half < layout.columns_per_cell; ++half) note((col - 1) * layout.columns_per_cell + half, gy);
        }
    }
    last_top_ = top;
    last_marker_ = marker;
}

// Up to 64 runs: the cheaper of row by row and of always the cheapest next
// run (nearest next). More, as in a full redraw: row by row.
void Renderer::order_runs(std::vector<Run>& runs, const Layout& layout, Painter& painter) const {
    constexpr std::size_t most_for_nearest_next = 64;
    const std::size_t n = runs.size();
    if (n < 2 || n > most_for_nearest_next || run_order_ == RunOrder::rows) return;
    using State = Painter::State;
    auto end_of = [&](const Run& run) {
        const TermCell& last = target_[painter.index(run.last, run.gy)];
        State s{layout.origin_col + run.last + 1, layout.origin_row + run.gy,
                Pen{last.fg, last.bg, last.fg >= 8 ? 1 : 0}};
        if (s.col > layout.term_cols) s.col = s.row = 0;
        return s;
    };
    auto step = [&](const State& from, const Run& to) {
        const TermCell& first = target_[painter.index(to.first, to.gy)];
        return painter.cheapest_move(from, layout.origin_col + to.first, layout.origin_row + to.gy).cost +
               painter.colour_change(from.pen, first.fg, first.bg, nullptr);
    };
    // cost[i * n + j]: from the end of run i to run j; row n is the start.
    const State start = painter.state();
    std::vector<int> cost((n + 1) * n, 0);
    for (std::size_t i = 0; i <= n; ++i) {
        State from = i < n ? end_of(runs[i]) : start;
        for (std::size_t j = 0; j < n; ++j)
            if (i != j) cost[i * n + j] = step(from, runs[j]);
    }
    std::vector<std::size_t> order;
    order.reserve(n);
    int row_major = cost[n * n];
    for (std::size_t k = 1; k < n; ++k) row_major += cost[(k - 1) * n + k];
    std::vector<char> used(n, 0);
    int nearest = 0;
    std::size_t at = n;
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t pick = n;
        for (std::size_t j = 0; j < n; ++j)
            if (!used[j] && (pick == n || cost[at * n + j] < cost[at * n + pick])) pick = j;
        used[pick] = 1;
        nearest += cost[at * n + pick];
        order.push_back(pick);
        at = pick;
    }
    if (nearest >= row_major) return;
    std::vector<Run> ordered;
    ordered.reserve(n);
    for (std::size_t k : order) ordered.push_back(runs[k]);
    runs = std::move(ordered);
}

std::string Renderer::render(const Screen& screen, const Layout& layout) {
    if (!layout.fits) {
        valid_ = false;
        return {};
    }
    const int cols = screen.cols();
    const int width = cols * layout.columns_per_cell;
    std::string out;
    if (!valid_ || !(layout == last_layout_) || cols != last_cols_) {
        out.reserve(static_cast<std::size_t>(layout.view_rows) * static_cast<std::size_t>(width) * 4);
        out += esc::sgr_reset;
        out += esc::clear_screen;
        // The view's lines double-width; or, where lines may have been
        // before, all single-width again.
        if (layout.double_width || double_lines_sent_) {
            const int first = layout.double_width ? layout.origin_row : 1;
            const int rows = layout.double_width ? layout.view_rows : layout.term_rows;
            out += esc::cursor_to(first, 1);
            for (int k = 0; k < rows; ++k) {
                if (k > 0) out += esc::index_down;
                out += layout.double_width ? esc::double_width_line : esc::single_width_line;
            }
            cursor_col_ = 1;
            cursor_row_ = first + rows - 1;
            double_lines_sent_ = layout.double_width;
        }
        pen_ = Pen{-1, -1, 0};  // the default colours, normal weight
        shown_.assign(to_size(layout.view_rows * width), TermCell{});
        target_ = shown_;
        last_screen_.clear();
        // The terminal hides the cursor when it is taken again.
        cursor_visible_ = false;
    }
    View view = view_of(screen, layout, cursor_shown_);
    std::vector<Run> runs;
    collect_changes(screen, layout, view.top, view.marker, runs);
    Painter painter(*this, layout, out);
    order_runs(runs, layout, painter);
    for (const Run& run : runs)
        for (int gx = run.first; gx <= run.last; ++gx) painter.draw(gx, run.gy);
    if (cursor_shown_) {
        int row = screen.cursor_row() - view.top;
        if (row >= 0 && row < layout.view_rows)
            painter.move_to(layout.origin_col + (screen.cursor_col() - 1) * layout.columns_per_cell, layout.origin_row + row);
        if (!cursor_visible_) out += esc::cursor_shown;
        cursor_visible_ = true;
    }
    valid_ = true;
    last_layout_ = layout;
    last_cols_ = cols;
    return out;
}

void Renderer::invalidate() {
    valid_ = false;
    resync();
}

void Renderer::resync() {
    cursor_col_ = cursor_row_ = 0;
    pen_ = Pen{};
}

std::string Renderer::show_cursor(const Screen& screen, const Layout& layout) {
    cursor_shown_ = true;
    return render(screen, layout);
}

std::string Renderer::hide_cursor() {
    cursor_shown_ = false;
    if (!cursor_visible_) return {};
    cursor_visible_ = false;
    return std::string(esc::cursor_hidden);
}

}  // namespace kuvero
