// Bytes the terminal renderer sends, against the shortest byte string that
// makes the same cell changes: the frames of long games played by the pilot
// (steady ticks, every other wait of a game such as the wall clearing, and
// the credits scroller) go through the renderer in each colour depth, and
// through a search over the same cursor moves and SGR choices. Both byte
// streams are fed to a terminal model, which must show the same cells as
// the screen after every frame.
//
//     render_bytes [GAMES]        (default 6 games)
//
// Also prints what the renderer sent before it kept the cursor and the
// colours between frames (each frame from an absolute move and both
// colours), worked out here, and checks that no frame costs more now; and
// what ordering a frame's runs earns (row by row against the renderer's
// cheaper of that and the nearest next run), checked on a terminal model too.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unordered_map>
#include <string>
#include <vector>

#include "console/cp437.hpp"
#include "console/utf8.hpp"
#include "devices/terminal/escape_codes.hpp"
#include "devices/terminal/renderer.hpp"
#include "pilot.hpp"
#include "unit/terminal_model.hpp"

namespace kuvero {
namespace {

// The size every layout is chosen for and every terminal model is built with. same_cells walks
// this whole grid, so a model of another size could not be compared.
constexpr int term_cols = 80, term_rows = 25;

// An index from a count worked out in int.
std::size_t to_size(int n) { return static_cast<std::size_t>(n); }

// The values index both kind_names and the four Totals kept for each colour depth in main, so a
// new kind needs a name at the same place and a larger totals array.
enum class Kind { full_redraw, steady_tick, game_other, scroller };
constexpr const char* kind_names[] = {"full redraw", "steady tick", "other game wait", "scroller"};

// Holds its own copy of the screen, because the capture callback gets only a reference and the
// next frame is compared with this one.
struct Frame {
    Screen screen;
    Kind kind;
};

// The screens of the pilot's games in order. A tick whose change from the
// tick before is the worm's step alone (at most two cells of the field) is
// a steady tick; the first frame after a change of mode is a full redraw.
std::vector<Frame> frames(int games) {
    std::vector<Frame> out;
    pilot::Options options;
    options.seed = 3;
    options.games = games;
    options.modes = "+x-0";
    options.game_limit = 3 * 60 * 1000;
    // Called during fly with a reference to `out`. The pilot's kind is a first guess, which the
    // checks below may turn into a full redraw or another game wait.
    options.capture = [&out](const Screen& s, pilot::ScreenKind kind) {
        Kind k = kind == pilot::ScreenKind::scroller ? Kind::scroller
                 : kind == pilot::ScreenKind::tick   ? Kind::steady_tick
                                                     : Kind::game_other;
        // A different column count makes a cell-by-cell comparison meaningless, so this test has
        // to come before the one that reads the previous screen. It matches the `full` flag main
        // works out from the same widths.
        if (out.empty() || out.back().screen.cols() != s.cols()) {
            k = Kind::full_redraw;
        } else if (k == Kind::steady_tick) {
            const Screen& was = out.back().screen;
            int changed = 0;
            bool outside = false;
            for (int row = 1; row <= Screen::rows; ++row)
                for (int col = 1; col <= s.cols(); ++col)
                    if (!(s.at(col, row) == was.at(col, row))) {
                        ++changed;
                        // Rows 4 to 19 and columns 3 to 34 bound the field. One changed cell
                        // beyond them, such as a digit of a score, is enough to make the tick an
                        // ordinary game frame.
                        if (row < 4 || row > 19 || col < 3 || col > 34) outside = true;
                    }
            // With no change at all the tick still counts as steady: zero is within the limit of
            // two, and `outside` stays false.
            if (changed > 2 || outside) k = Kind::game_other;
        }
        out.push_back({s, k});
    };
    pilot::fly(options);
    return out;
}

// One column of the terminal, not one cell of the screen: in a layout of two columns a cell, each
// screen cell gives two of these. fg runs from 0 to 15 and bg from 0 to 7.
struct TCell {
    char32_t glyph = 0;
    int fg = 0;
    int bg = 0;
    bool operator==(const TCell&) const = default;
};

// What the terminal is to show, cell by cell, for a screen on the layout.
std::vector<TCell> terminal_cells(const Screen& s, const Layout& layout) {
    const int width = s.cols() * layout.columns_per_cell;
    std::vector<TCell> cells(to_size(width * layout.view_rows));
    for (int gy = 0; gy < layout.view_rows; ++gy)
        for (int gx = 0; gx < width; ++gx) {
            const Cell& c = s.at(gx / layout.columns_per_cell + 1, gy + 1);
            // In the two-column layout the even grid columns take the left half of a glyph and the
            // odd ones the right. Grid columns 6 and 7 both come from screen column 6 / 2 + 1 = 4.
            char32_t glyph = layout.columns_per_cell == 1 ? cp437_to_unicode(c.ch)
                             : gx % 2 == 0          ? wide_glyph(c.ch).left
                                                    : wide_glyph(c.ch).right;
            // The low four bits of the attribute are the foreground and the next three the
            // background; the top bit is dropped. 0x9E gives foreground 14 and background 1, the
            // same as 0x1E.
            cells[to_size(gy * width + gx)] = {glyph, c.attr & 0x0F, (c.attr >> 4) & 7};
        }
    return cells;
}

std::string utf8(char32_t ch) {
    std::string s;
    append_utf8(s, ch);
    return s;
}

// The encoder the renderer was before: every frame from an absolute move
// and both colours, changed screen cells row by row, a move wherever the
// next cell is not where the cursor stands, and in 8 colours a weight with
// every foreground.
class EarlierRenderer {
public:
    explicit EarlierRenderer(ColourDepth depth) : depth_(depth), sgr_(sgr_colours(depth)) {}

    // The caller must pass `full` whenever the column count changes, since shown_ is indexed by
    // the current width. While shown_ is empty every cell is written, whether or not `full` is
    // set.
    std::string render(const Screen& s, const Layout& layout, bool full) {
        std::string out;
        if (full) {
            out += esc::sgr_reset;
            out += esc::clear_screen;
        }
        // Values no cell can have, set anew for each frame: columns and rows count from 1 and
        // colours from 0. The first changed cell therefore gets an absolute move and both colours.
        int col = 0, row = 0, fg = -1, bg = -1;
        for (int r = 1; r <= Screen::rows; ++r)
            for (int c = 1; c <= s.cols(); ++c) {
                const Cell& now = s.at(c, r);
                if (!full && !shown_.empty() && now == shown_[to_size((r - 1) * s.cols() + c - 1)])
                    continue;
                int tc = layout.origin_col + (c - 1) * layout.columns_per_cell, tr = layout.origin_row + r - 1;
                if (tc != col || tr != row) {
                    out += std::string(esc::csi) + std::to_string(tr) + ';' + std::to_string(tc) + 'H';
                    col = tc;
                    row = tr;
                }
                int f = now.attr & 0x0F, b = (now.attr >> 4) & 7;
                if (f != fg || b != bg) {
                    out += esc::csi;
                    if (f != fg) out += foreground(f);
                    if (f != fg && b != bg) out += ';';
                    if (b != bg) out += sgr_.background[static_cast<std::size_t>(b)];
                    out += 'm';
                    fg = f;
                    bg = b;
                }
                if (layout.columns_per_cell == 2) {
                    out += utf8(wide_glyph(now.ch).left) + utf8(wide_glyph(now.ch).right);
                } else {
                    out += utf8(cp437_to_unicode(now.ch));
                }
                col += layout.columns_per_cell;
                // After the last column the terminal holds back its wrap, so the cursor is not
                // where plain counting puts it. Column 0 matches no cell and forces a move before
                // the next one.
                if (col > layout.term_cols) col = 0;
            }
        // Copied only after the frame is encoded, because the loop above compares against the
        // previous contents.
        shown_.assign(to_size(Screen::rows * s.cols()), Cell{});
        for (int r = 1; r <= Screen::rows; ++r)
            for (int c = 1; c <= s.cols(); ++c) shown_[to_size((r - 1) * s.cols() + c - 1)] = s.at(c, r);
        return out;
    }

private:
    // The colour parameter alone does not tell 4 from 12 in 8 colours, so the intensity goes in
    // front of it: bold for 8 to 15, normal for 0 to 7. The other depths have a parameter for each
    // of the 16.
    std::string foreground(int f) const {
        const std::string& p = sgr_.foreground[static_cast<std::size_t>(f)];
        if (depth_ != ColourDepth::ansi8) return p;
        return std::string(f < 8 ? esc::sgr_normal_intensity : esc::sgr_bold) + ';' + p;
    }

    ColourDepth depth_;
    SgrColours sgr_;
    std::vector<Cell> shown_;
};

// The search for the shortest bytes of a frame. Each changed terminal cell
// is written once; between them the cursor moves by the cheapest of
// absolute, row-only, column-only, relative (up, down, forward, back),
// backspaces, carriage return (and forward), reverse indexes, or by writing
// again cells already right (unchanged, or drawn earlier in the frame) in
// the current pen; colours by the parameters that change or by a reset and
// all of them. Up to `exact_cells` changed cells every order is tried
// (dynamic programming over the set drawn so far and the last cell); up to
// `exact_runs` runs of neighbouring cells, every order of the runs; beyond,
// the cheaper of row by row and the nearest next run.
class Search {
public:
    // The exact search keeps 2^n sets times n last items, so these limits set its cost: 10 items
    // need 1024 * 10 = 10240 entries, and one more item more than doubles that.
    static constexpr std::size_t exact_cells = 10, exact_runs = 10;
    enum class Method { cells, runs, greedy };

    explicit Search(ColourDepth depth) : depth_(depth), sgr_(sgr_colours(depth)) {}

    // What the terminal's colours are known to be; -1 means unknown and makes the next cell send
    // that part. The bold field matters only in 8 colours, where it tells the bright half of the
    // palette from the dark.
    struct Pen {
        int fg = -1, bg = -1, bold = -1;
    };
    // All that the bytes already sent leave behind for the next item. The cost functions work on
    // copies of it, and only draw advances the real one in state_.
    struct State {
        int col = 0, row = 0;  // 0: unknown
        Pen pen;
    };

    // Set by each call of frame. Only `cells` counts as searched exactly in main's table, since
    // `runs` tries every order of the runs but does not split them.
    Method last_method = Method::cells;

    // Starts the next frame where another encoder's left the terminal.
    void start_from(const testing::TerminalModel& t) {
        state_ = State{};
        // A pending wrap leaves the position unknown, which makes the first move of the frame an
        // absolute one.
        if (!t.wrap_pending()) state_.col = t.cursor_col(), state_.row = t.cursor_row();
        const testing::Pen& pen = t.pen();
        state_.pen.bold = pen.bold;
        for (int i = 0; i < 16; ++i) {
            // Colours 3 and 11 share a parameter in 8 colours, so the match also needs the bold
            // state to agree. In the other depths the parameter alone decides. A pen that matches
            // nothing stays -1, and its colour is sent again.
            bool bright = depth_ == ColourDepth::ansi8 ? pen.bold == (i >= 8) : true;
            if (bright && pen.fg == sgr_.foreground[static_cast<std::size_t>(i)]) state_.pen.fg = i;
        }
        for (int i = 0; i < 8; ++i)
            if (pen.bg == sgr_.background[static_cast<std::size_t>(i)]) state_.pen.bg = i;
    }

    // Returns the bytes that turn shown_ into `want` and leaves state_ where they end, so calls
    // must follow the order of the frames. The first call, and any call with a grid of another
    // size, must be full, because shown_ is compared index by index.
    std::string frame(const std::vector<TCell>& want, const Layout& layout, bool full) {
        layout_ = layout;
        width_ = static_cast<int>(want.size()) / layout.view_rows;
        std::string out;
        if (full) {
            out += esc::sgr_reset;
            out += esc::clear_screen;
            // The reset turns bold off, so that is known, but it selects the terminal's default
            // colours, which are no palette entry. Both therefore stay unknown.
            state_.pen = Pen{-1, -1, 0};
            // A glyph that stands for unknown contents makes the cells compare as changed, so
            // blanks are written after a clear as well.
            shown_.assign(want.size(), TCell{Renderer::unknown_glyph, 0, 0});
        }
        want_ = &want;
        changed_.clear();
        for (std::size_t i = 0; i < want.size(); ++i)
            if (!(want[i] == shown_[i])) changed_.push_back(static_cast<int>(i));
        // 1 marks a cell that was right before the frame began. move may write such cells again to
        // get across a gap.
        settled_.assign(want.size(), 1);
        for (int i : changed_) settled_[static_cast<std::size_t>(i)] = 0;

        std::vector<Item> items;
        // With few changes each cell is an item of its own, so that even neighbours may be drawn
        // apart or in reverse. With more, neighbours are joined to keep the number of items down.
        if (changed_.size() <= exact_cells) {
            for (int i : changed_) items.push_back({i, i});
            last_method = Method::cells;
        } else {
            for (int i : changed_) {
                // The second test keeps runs within one row: at a width of 80, cells 79 and 80 are
                // adjacent indices but lie on different rows. move and end_of rely on this.
                if (!items.empty() && items.back().last == i - 1 && (i % width_) != 0)
                    items.back().last = i;
                else
                    items.push_back({i, i});
            }
            last_method = items.size() <= exact_runs ? Method::runs : Method::greedy;
        }
        // Both functions leave drawn_all_ cleared, which the draw calls below need: they fill it
        // as they go, and so meet the same drawn cells as the costs were worked out with.
        std::vector<std::size_t> order = last_method == Method::greedy ? greedy(items) : exact(items);
        for (std::size_t k : order) draw(items[k], &out);
        shown_ = want;
        return out;
    }

private:
    struct Item {
        int first, last;  // grid indices, one row
    };

    int col_of(int i) const { return layout_.origin_col + i % width_; }
    int row_of(int i) const { return layout_.origin_row + i / width_; }
    const TCell& want(int i) const { return (*want_)[static_cast<std::size_t>(i)]; }

    // The cheapest move, as bytes; cells in `drawn` count as right already.
    std::string move(const State& from, int col, int row, const std::vector<char>& drawn) const {
        if (from.col == col && from.row == row) return {};
        std::string best = plain_move(from.col, from.row, col, row);
        if (col <= from.col || from.col == 0) return best;
        // Or to the row, then write again the cells on the way, if they are
        // right already and in the pen.
        std::string again = row == from.row ? std::string() : plain_move(from.col, from.row, from.col, row);
        // Rewriting a cell in an unknown pen could change its colours, so both must be known.
        bool ok = from.pen.fg >= 0 && from.pen.bg >= 0;
        // Stops as soon as rewriting is no shorter than the plain move, and the final size test
        // then rejects the unfinished string. Against a plain move of four bytes, three one-byte
        // glyphs win and four lose, since a tie keeps the plain move.
        for (int c = from.col; ok && c < col && again.size() < best.size(); ++c) {
            int gx = c - layout_.origin_col, gy = row - layout_.origin_row;
            if (gx < 0 || gx >= width_ || gy < 0 || gy >= layout_.view_rows) {
                ok = false;
                break;
            }
            auto i = to_size(gy * width_ + gx);
            const TCell& cell = (*want_)[i];
            // Every cell on the way must already show its final contents in the very colours of
            // the pen. A colour change in the gap would cost more bytes and is not tried.
            ok = (settled_[i] || drawn[i]) && cell.fg == from.pen.fg && cell.bg == from.pen.bg;
            if (ok) again += utf8(cell.glyph);
        }
        return ok && again.size() < best.size() ? again : best;
    }

    // Moves that need nothing of the cells between.
    const std::string& plain_move(int from_col, int from_row, int col, int row) const {
        // Four 16-bit fields, so each coordinate must stay below 65536. The cached move depends on
        // nothing else and stays valid across frames and layouts.
        auto key = static_cast<std::uint64_t>(from_col) << 48 | static_cast<std::uint64_t>(from_row) << 32 |
                   static_cast<std::uint64_t>(col) << 16 | static_cast<std::uint64_t>(row);
        auto [at, fresh] = moves_.try_emplace(key);
        if (fresh) at->second = compute_move(from_col, from_row, col, row);
        return at->second;
    }

    // Pairs each way to change the row with each way to change the column and keeps the shortest.
    // The absolute move is the starting value, so it wins ties and is the only answer from an
    // unknown column.
    static std::string compute_move(int from_col, int from_row, int col, int row) {
        State from{from_col, from_row, {}};
        std::string best = esc::cursor_to(row, col);
        if (from.col == 0) return best;
        std::vector<std::string> rows{""};
        if (row < from.row) {
            rows = {esc::cursor_up(from.row - row), esc::to_row(row), std::string()};
            // One reverse index for each row upwards. The count ends on the target row, so the
            // cursor does not go past the top and scroll the screen.
            for (int k = from.row; k > row; --k) rows.back() += esc::reverse_index;
        } else if (row > from.row) {
            rows = {esc::cursor_down(row - from.row), esc::to_row(row)};
        }
        std::vector<std::string> cols{""};
        if (col < from.col) {
            // Going from column 42 to 40 takes two backspaces, two bytes in all; going from 40 to
            // 1 takes the carriage return alone, as no forward move is needed after it.
            cols = {esc::cursor_back(from.col - col), std::string(static_cast<std::size_t>(from.col - col), '\b'),
                    std::string(esc::carriage_return) + (col > 1 ? esc::cursor_forward(col - 1) : ""),
                    esc::to_column(col)};
        } else if (col > from.col) {
            cols = {esc::cursor_forward(col - from.col), esc::to_column(col)};
        }
        for (const std::string& r : rows)
            for (const std::string& c : cols)
                if (r.size() + c.size() < best.size()) best = r + c;
        return best;
    }

    const std::string& colours(const Pen& from, int fg, int bg) const {
        // Each pen field is shifted up by one so that unknown becomes 0. From foreground 7,
        // background 0, not bold, to 14 on 1 the key is 0x080101E1. The depth is left out because
        // it is fixed for each Search.
        auto key = static_cast<std::uint32_t>((from.fg + 1) << 24 | (from.bg + 1) << 16 | (from.bold + 1) << 8 | fg << 4 | bg);
        auto [at, fresh] = colour_changes_.try_emplace(key);
        if (fresh) at->second = compute_colours(from, fg, bg);
        return at->second;
    }

    std::string compute_colours(const Pen& from, int fg, int bg) const {
        const bool eight = depth_ == ColourDepth::ansi8;
        const int bold = fg >= 8;
        std::vector<std::string> parts;
        if (eight && from.bold != bold) parts.emplace_back(bold ? esc::sgr_bold : esc::sgr_normal_intensity);
        // In 8 colours only the low three bits choose the parameter: from 4 to 12 the colour stays
        // and bold alone is sent.
        if (eight ? (from.fg < 0 || (from.fg & 7) != (fg & 7)) : from.fg != fg)
            parts.push_back(sgr_.foreground[static_cast<std::size_t>(fg)]);
        if (from.bg != bg) parts.push_back(sgr_.background[static_cast<std::size_t>(bg)]);
        if (parts.empty()) return {};
        std::string delta;
        for (const std::string& p : parts) delta += (delta.empty() ? "" : ";") + p;
        // A reset clears bold too, so it has to be followed by bold, where wanted, and both
        // colours. Outside 8 colours the difference has at most those two colours, so the reset is
        // never shorter. In 8 colours it can win when bold goes off and both colours change: 0 is
        // shorter than 22.
        std::string reset = std::string("0") + (eight && bold ? ";1" : "") + ";" +
                            sgr_.foreground[static_cast<std::size_t>(fg)] + ";" +
                            sgr_.background[static_cast<std::size_t>(bg)];
        return esc::sgr(reset.size() < delta.size() ? reset : delta);
    }

    // Draws an item from state_, marking its cells in `drawn`; the bytes
    // go to `out` if given. Returns their number.
    std::size_t draw(const Item& item, std::string* out) {
        std::size_t n = draw_from(state_, item, drawn_all_, out);
        for (int i = item.first; i <= item.last; ++i) drawn_all_[static_cast<std::size_t>(i)] = 1;
        return n;
    }

    // Used both to weigh an item, with a copied state and no `out`, and to send it, with state_.
    // One routine for both keeps the costs equal to the bytes really sent.
    std::size_t draw_from(State& s, const Item& item, const std::vector<char>& drawn, std::string* out) const {
        std::string bytes = move(s, col_of(item.first), row_of(item.first), drawn);
        s.col = col_of(item.first);
        s.row = row_of(item.first);
        // Within an item no moves are needed, since writing a glyph takes the cursor to the next
        // cell of the run. Colours are sent only where they differ from the cell before.
        for (int i = item.first; i <= item.last; ++i) {
            const TCell& c = want(i);
            bytes += colours(s.pen, c.fg, c.bg);
            s.pen = Pen{c.fg, c.bg, c.fg >= 8};
            bytes += utf8(c.glyph);
            // Past the last column the wrap is pending, so the position becomes unknown and the
            // next item starts with an absolute move. The pen is still known.
            if (++s.col > layout_.term_cols) s.col = s.row = 0;
        }
        if (out) *out += bytes;
        return bytes.size();
    }

    // An item leaves the same state however it was reached: the cursor after its last cell, in
    // that cell's colours. That lets exact keep one cost for each set and last item. It must agree
    // with what draw_from leaves in its state.
    State end_of(const Item& item) const {
        const TCell& c = want(item.last);
        State s{col_of(item.last) + 1, row_of(item.last), Pen{c.fg, c.bg, c.fg >= 8}};
        if (s.col > layout_.term_cols) s.col = s.row = 0;
        return s;
    }

    // best[set * n + last] is the fewest bytes that draw the items in `set` and end on `last`;
    // `before` holds the item drawn ahead of it. With three items, having drawn 0 and 2 and ended
    // on 2 is set 5, entry 5 * 3 + 2 = 17.
    std::vector<std::size_t> exact(const std::vector<Item>& items) {
        const std::size_t n = items.size();
        drawn_all_.assign(want_->size(), 0);
        if (n == 0) return {};
        const std::size_t sets = std::size_t{1} << n;
        // Marks an entry not reached. It is far above any real cost, yet small enough that adding
        // one does not overflow.
        constexpr std::size_t none = ~std::size_t{0} >> 2;
        std::vector<std::size_t> best(sets * n, none);
        std::vector<std::size_t> before(sets * n, 0);
        std::vector<char> drawn(want_->size(), 0);
        // Rebuilds the drawn cells from the bits of a set, since the cost of a move depends on
        // which cells are already right.
        auto mark = [&](std::size_t set) {
            std::fill(drawn.begin(), drawn.end(), 0);
            for (std::size_t k = 0; k < n; ++k)
                if (set >> k & 1)
                    for (int i = items[k].first; i <= items[k].last; ++i) drawn[static_cast<std::size_t>(i)] = 1;
        };
        // Orders of one item start from where the previous frame left the terminal; longer ones
        // build on end_of.
        for (std::size_t j = 0; j < n; ++j) {
            State s = state_;
            mark(0);
            best[(std::size_t{1} << j) * n + j] = draw_from(s, items[j], drawn, nullptr);
        }
        // Adding an item always gives a larger number, so in rising order every entry of a set is
        // final before it is extended.
        for (std::size_t set = 1; set < sets; ++set) {
            bool marked = false;
            for (std::size_t last = 0; last < n; ++last) {
                std::size_t here = best[set * n + last];
                if (here == none || !(set >> last & 1)) continue;
                // Marking walks the whole grid, so it is done once for each set, and only when
                // some entry of the set is in use.
                if (!marked) mark(set), marked = true;
                for (std::size_t next = 0; next < n; ++next) {
                    if (set >> next & 1) continue;
                    State s = end_of(items[last]);
                    std::size_t c = here + draw_from(s, items[next], drawn, nullptr);
                    std::size_t to = (set | std::size_t{1} << next) * n + next;
                    if (c < best[to]) {
                        best[to] = c;
                        before[to] = last;
                    }
                }
            }
        }
        // Walks back from the full set: the cheapest last item goes at the end, then each item's
        // predecessor in front of it. `before` must be read while the set still contains the item,
        // hence the order of the steps.
        std::size_t set = sets - 1, last = 0;
        for (std::size_t j = 1; j < n; ++j)
            if (best[set * n + j] < best[set * n + last]) last = j;
        std::vector<std::size_t> order(n);
        for (std::size_t k = n; k-- > 0;) {
            order[k] = last;
            std::size_t prev = before[set * n + last];
            set &= ~(std::size_t{1} << last);
            last = prev;
        }
        return order;
    }

    // Weighs two whole orders by their real bytes and returns the cheaper; a tie goes to row by
    // row. The result is a good order, not a proven shortest.
    std::vector<std::size_t> greedy(const std::vector<Item>& items) {
        auto cost_of = [&](const std::vector<std::size_t>& order) {
            State s = state_;
            std::vector<char> d(want_->size(), 0);
            std::size_t total = 0;
            for (std::size_t k : order) {
                total += draw_from(s, items[k], d, nullptr);
                for (int i = items[k].first; i <= items[k].last; ++i) d[static_cast<std::size_t>(i)] = 1;
            }
            return total;
        };
        // The items were gathered by rising grid index, so their own order is already row by row.
        std::vector<std::size_t> row_major(items.size());
        for (std::size_t k = 0; k < items.size(); ++k) row_major[k] = k;
        std::vector<std::size_t> nearest;
        {
            State s = state_;
            std::vector<char> d(want_->size(), 0);
            std::vector<char> used(items.size(), 0);
            for (std::size_t step = 0; step < items.size(); ++step) {
                std::size_t pick = 0, pick_cost = ~std::size_t{0};
                for (std::size_t k = 0; k < items.size(); ++k) {
                    if (used[k]) continue;
                    State t = s;
                    // The cost covers the whole run, its glyphs and colours as well as the move,
                    // so a short run may be picked before a closer long one. On a tie the earlier
                    // run in row order is kept.
                    std::size_t c = draw_from(t, items[k], d, nullptr);
                    if (c < pick_cost) pick = k, pick_cost = c;
                }
                used[pick] = 1;
                draw_from(s, items[pick], d, nullptr);
                for (int i = items[pick].first; i <= items[pick].last; ++i) d[static_cast<std::size_t>(i)] = 1;
                nearest.push_back(pick);
            }
        }
        drawn_all_.assign(want_->size(), 0);
        return cost_of(nearest) < cost_of(row_major) ? nearest : row_major;
    }

    ColourDepth depth_;
    SgrColours sgr_;
    Layout layout_{};
    int width_ = 0;
    // Points into the caller's vector and is set at the start of each frame; it must not be used
    // after that call returns.
    const std::vector<TCell>* want_ = nullptr;
    std::vector<TCell> shown_;
    std::vector<int> changed_;
    std::vector<char> settled_;
    std::vector<char> drawn_all_;
    State state_;
    // Caches filled from const functions. References to values in an unordered_map survive later
    // insertions, so returning them is sound as long as nothing is erased.
    mutable std::unordered_map<std::uint64_t, std::string> moves_;
    mutable std::unordered_map<std::uint32_t, std::string> colour_changes_;
};

// The terminal model's cells, in the renderer's terms, for comparison.
bool same_cells(const testing::TerminalModel& a, const testing::TerminalModel& b) {
    for (int row = 1; row <= term_rows; ++row)
        for (int col = 1; col <= term_cols; ++col)
            if (!(a.at(col, row) == b.at(col, row))) return false;
    return true;
}

// Ties the model to the screen itself: same_cells only proves that two streams agree, and they
// could agree on a wrong picture. Only the layout's view is checked.
bool shows(const testing::TerminalModel& t, const std::vector<TCell>& want, const Layout& layout, ColourDepth depth) {
    const int width = static_cast<int>(want.size()) / layout.view_rows;
    for (int gy = 0; gy < layout.view_rows; ++gy)
        for (int gx = 0; gx < width; ++gx) {
            const TCell& c = want[to_size(gy * width + gx)];
            // Puts the attribute byte together again, 14 on 1 giving 0x1E, and compares pens as
            // the model makes them from the parameters for this depth.
            testing::Pen pen = testing::TerminalModel::pen_of(
                colour_parameters(static_cast<std::uint8_t>(c.fg | c.bg << 4), depth));
            if (!(t.at(layout.origin_col + gx, layout.origin_row + gy) == testing::TermCell{c.glyph, pen})) return false;
        }
    return true;
}

// Makes control bytes visible, so that a printed frame does not move the cursor or change colours
// on the terminal that shows it.
std::string printable(const std::string& bytes) {
    std::string out;
    for (char ch : bytes) {
        if (ch == '\x1b')
            out += "\\e";
        else if (ch == '\b')
            out += "\\b";
        else if (ch == '\r')
            out += "\\r";
        else
            out += ch;
    }
    return out;
}

// The renderer's ways of ordering the runs of a frame, weighed against each other.
constexpr Renderer::RunOrder run_orders[] = {Renderer::RunOrder::rows, Renderer::RunOrder::nearest_next};
// In the order of run_orders; the second table in main prints exactly these two by index.
constexpr const char* run_order_names[] = {"row by row", "nearest next (the renderer)"};
constexpr std::size_t run_order_count = std::size(run_orders);

// Sums for one kind of frame in one depth. The byte counts are totals, divided by `frames` only
// when printed; `exact` counts frames searched cell by cell.
struct Totals {
    long frames = 0;
    double before = 0, now = 0, shortest = 0, shortest_here = 0;
    std::array<double, run_order_count> by_order{};
    long worse_than_before = 0, exact = 0;
    double worst_ratio = 0;
};

}  // namespace
}  // namespace kuvero

// Exits with 1 if any streams disagree or a frame costs more than it did before, so a script can
// use it as a check.
int main(int argc, char** argv) {
    using namespace kuvero;
    int games = argc > 1 ? std::atoi(argv[1]) : 6;
    const std::vector<Frame> all = frames(games);
    constexpr ColourDepth depths[] = {ColourDepth::truecolor, ColourDepth::palette256, ColourDepth::ansi16,
                                      ColourDepth::ansi8};
    constexpr const char* depth_names[] = {"24-bit", "256", "16", "8"};
    bool faults = false;
    std::printf("%zu frames of %d games on a %dx%d terminal\n\n", all.size(), games, term_cols, term_rows);
    std::printf("Bytes a frame. \"shortest\": the search's own string for every frame, each from where its\n"
                "last left the terminal; \"from the same start\": the search from where the renderer left it.\n\n");
    std::printf("| colours | frames | count | before | now | shortest | now / shortest | before / shortest | "
                "now / shortest from the same start | worst frame | searched exactly |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::string orders_table;  // printed after the first table
    for (std::size_t d = 0; d < std::size(depths); ++d) {
        const ColourDepth depth = depths[d];
        // Everything here is new for each depth, and last_cols starts at 0, so the first frame is
        // full for every encoder. Each encoder then has to see each frame exactly once and in
        // order, because it sends only the change from its last.
        Renderer renderer(depth);
        EarlierRenderer earlier(depth);
        Search search(depth);
        Search local(depth);  // each frame from where the renderer left the terminal
        std::vector<Renderer> ordered(run_order_count, Renderer(depth));
        std::vector<testing::TerminalModel> by_order(run_order_count, testing::TerminalModel(term_cols, term_rows));
        for (std::size_t o = 0; o < run_order_count; ++o) ordered[o].set_run_order(run_orders[o]);
        testing::TerminalModel by_renderer(term_cols, term_rows), by_search(term_cols, term_rows);
        std::array<Totals, 4> totals{};
        int last_cols = 0;
        for (const Frame& f : all) {
            Layout layout = choose_layout(f.screen.cols(), term_cols, term_rows);
            bool full = f.screen.cols() != last_cols;
            last_cols = f.screen.cols();
            std::vector<TCell> want = terminal_cells(f.screen, layout);
            std::string now = renderer.render(f.screen, layout);
            std::string before = earlier.render(f.screen, layout, full);
            std::string shortest = search.frame(want, layout, full);
            // Has to come before by_renderer gets the new bytes: both this and the copy in
            // by_local need the terminal as the previous frame left it.
            local.start_from(by_renderer);
            std::string shortest_here = local.frame(want, layout, full);
            testing::TerminalModel by_local = by_renderer;
            by_renderer.write(now);
            by_search.write(shortest);
            by_local.write(shortest_here);
            // by_renderer is compared with the other two models and with the screen, so all three
            // are known to be right before any bytes are counted.
            if (!by_renderer.faults().empty() || !by_search.faults().empty() || !by_local.faults().empty() ||
                !same_cells(by_renderer, by_search) || !same_cells(by_renderer, by_local) ||
                !shows(by_renderer, want, layout, depth)) {
                std::fprintf(stderr, "render_bytes: %s colours: the two byte streams do not show the same cells (%s)\n",
                             depth_names[d],
                             !by_renderer.faults().empty() ? by_renderer.faults().front().c_str()
                             : !by_search.faults().empty() ? by_search.faults().front().c_str()
                             : !by_local.faults().empty()  ? by_local.faults().front().c_str()
                                                           : "cells differ");
                faults = true;
                // Gives up on this depth only, since later frames would build on a wrong screen.
                // The frames counted so far are still printed, and the next depth starts afresh.
                break;
            }
            Totals& t = totals[static_cast<std::size_t>(f.kind)];
            for (std::size_t o = 0; o < run_order_count; ++o) {
                std::string bytes = ordered[o].render(f.screen, layout);
                by_order[o].write(bytes);
                t.by_order[o] += static_cast<double>(bytes.size());
                // by_renderer has just been checked against the screen, so agreeing with it is
                // enough. A difference here is reported without leaving the loop.
                if (!by_order[o].faults().empty() || !same_cells(by_renderer, by_order[o])) {
                    std::fprintf(stderr, "render_bytes: %s colours, %s: not the same cells\n", depth_names[d],
                                 run_order_names[o]);
                    faults = true;
                }
            }
            ++t.frames;
            t.before += static_cast<double>(before.size());
            t.now += static_cast<double>(now.size());
            t.shortest += static_cast<double>(shortest.size());
            if (now.size() > before.size()) ++t.worse_than_before;
            if (search.last_method == Search::Method::cells) ++t.exact;
            t.shortest_here += static_cast<double>(shortest_here.size());
            // A frame that changes nothing has an empty shortest string and would divide by zero.
            if (!shortest_here.empty()) {
                double ratio = static_cast<double>(now.size()) / static_cast<double>(shortest_here.size());
                // Tested before worst_ratio is raised, so each new worst is printed: ratios 1.2,
                // 1.1 and 1.5 print the first and the third.
                if (ratio > t.worst_ratio && std::getenv("RENDER_BYTES_SHOW_WORST"))
                    std::fprintf(stderr, "%s %s: %.2f\n  now      %s\n  shortest %s\n", depth_names[d],
                                 kind_names[static_cast<std::size_t>(f.kind)], ratio, printable(now).c_str(),
                                 printable(shortest_here).c_str());
                t.worst_ratio = std::max(t.worst_ratio, ratio);
            }
        }
        for (std::size_t k = 0; k < totals.size(); ++k) {
            const Totals& t = totals[k];
            if (t.frames == 0) continue;
            double n = static_cast<double>(t.frames);
            // The ratios divide totals and do not average the frames' own ratios, so long frames
            // weigh more: 10 bytes against 5 and 30 against 30 give 40 / 35 = 1.14, not 1.5.
            std::printf("| %s | %s | %ld | %.1f | %.1f | %.1f | %.2f | %.2f | %.3f | %.2f | %.0f%% |\n", depth_names[d],
                        kind_names[k], t.frames, t.before / n, t.now / n, t.shortest / n, t.now / t.shortest,
                        t.before / t.shortest, t.now / t.shortest_here, t.worst_ratio,
                        100.0 * static_cast<double>(t.exact) / n);
            char row[256];
            std::snprintf(row, sizeof row, "| %s | %s | %.1f | %.1f | %.1f | %.3f | %.3f |\n", depth_names[d],
                          kind_names[k], t.by_order[0] / n, t.by_order[1] / n, t.shortest / n,
                          t.by_order[0] / t.shortest, t.by_order[1] / t.shortest);
            orders_table += row;
            // The sums could hide a single dearer frame, so these are counted one by one, and even
            // one fails the run.
            if (t.worse_than_before > 0) {
                std::printf("  %ld %s frames cost more than before\n", t.worse_than_before, kind_names[k]);
                faults = true;
            }
        }
    }
    std::printf("\nWhat the order of the runs earns: bytes a frame with each, and against the shortest.\n\n");
    std::printf("| colours | frames | %s | %s | shortest | %s / shortest | %s / shortest |\n", run_order_names[0],
                run_order_names[1], run_order_names[0], run_order_names[1]);
    std::printf("|---|---|---|---|---|---|---|\n%s", orders_table.c_str());
    return faults ? 1 : 0;
}
