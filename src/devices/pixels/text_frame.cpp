/*
 * Turns the text screen into an RGBA picture, either whole into a caller's buffer or cell by cell
 * into the buffer a TextFrame keeps. Both ways decide the blink and cursor state of a cell with
 * the same two helpers and then go through draw_cell. Clock time becomes a display frame number,
 * the frame number becomes a blink phase, and the reverse conversion gives the time of the next
 * phase change. TextFrame remembers what it drew, so an update repaints just the differences and
 * lists them as rectangles.
 */
#include "devices/pixels/text_frame.hpp"

#include <cstring>

#include "devices/pixels/font.hpp"
#include "devices/pixels/vga_palette.hpp"

namespace kuvero {
namespace {

// The cursor: an underline on the cell's two lowest scan lines.
constexpr int cursor_first_line = cell_height - 2, cursor_last_line = cell_height - 1;

// The line-drawing codes, whose 8th column the card repeats in the 9th so
// that horizontal lines join across cells.
constexpr bool repeats_8th_column(std::uint8_t ch) { return ch >= 0xC0 && ch <= 0xDF; }

using Pixel = std::uint32_t;  // one pixel's R, G, B, A bytes as they lie in memory

// Copying the bytes with memcpy keeps R, G, B, A in that order in memory whatever the machine's
// byte order; a value built with shifts would not.
Pixel pixel_of(int colour) {
    const VgaColour c = vga_palette[static_cast<std::size_t>(colour)];
    const std::uint8_t bytes[4] = {c.r, c.g, c.b, 0xFF};
    Pixel p;
    std::memcpy(&p, bytes, sizeof p);
    return p;
}

// Built on the first call and shared from then on, so drawing a cell costs two lookups instead of
// two conversions.
const std::array<Pixel, 16>& pixels_of_palette() {
    static const std::array<Pixel, 16> table = [] {
        std::array<Pixel, 16> t{};
        for (int i = 0; i < 16; ++i) t[static_cast<std::size_t>(i)] = pixel_of(i);
        return t;
    }();
    return table;
}

// One cell at column `col` (0-based), row `row` (0-based), `scale` 1 for 80
// columns and 2 for 40.
template <int scale>
void draw_cell_scaled(std::uint8_t* rgba, int col, int row, Cell cell, bool ink, bool cursor) {
    const auto& palette = pixels_of_palette();
    const Pixel fg = palette[cell.attr & 0x0F];
    // Bit 7 is the blink flag, so the background has three bits: attribute 0x9E is colour 14 on
    // colour 1, blinking.
    const Pixel bg = palette[(cell.attr >> 4) & 0x07];
    // XOR of the two colours: applied to bg it yields fg, which lets the pixel loop choose between
    // them without a branch.
    const Pixel differ = fg ^ bg;
    const Glyph& glyph = screen_font[cell.ch];
    const bool ninth = repeats_8th_column(cell.ch);
    constexpr int width = cell_width * scale;
    // Four bytes to a pixel: row 1, column 2 at scale 1 starts at (16 * 720 + 18) * 4 = 46152.
    std::uint8_t* dst =
        rgba + (static_cast<std::size_t>(row * cell_height) * frame_width + static_cast<std::size_t>(col * width)) * 4;
    for (int y = 0; y < cell_height; ++y, dst += frame_width * 4) {
        unsigned bits = ink ? glyph[static_cast<std::size_t>(y)] : 0u;
        // For a line-drawing code a row of 0xFF becomes 0x1FF; for another character it becomes
        // 0x1FE, leaving the ninth column as background.
        bits = (bits << 1) | (ninth ? (bits & 1u) : 0u);  // 9 columns, bit 8 leftmost
        // Set after the ink is chosen, so the cursor shows in the foreground colour even on a cell
        // whose text is blinked away.
        if (cursor && y >= cursor_first_line && y <= cursor_last_line) bits = 0x1FF;
        Pixel nine[cell_width];
        // Subtracting the bit from zero gives a mask of all ones or all zeros, hence fg or bg.
        for (int x = 0; x < cell_width; ++x) nine[x] = bg ^ (differ & (0u - ((bits >> (8 - x)) & 1u)));
        if constexpr (scale == 1) {
            std::memcpy(dst, nine, sizeof nine);
        } else {
            Pixel line[width];
            for (int x = 0; x < width; ++x) line[x] = nine[x / scale];
            std::memcpy(dst, line, sizeof line);
        }
    }
}

// Picks the compiled variant for the run-time scale; anything but 1 is drawn at double width.
void draw_cell(std::uint8_t* rgba, int col, int row, int scale, Cell cell, bool ink, bool cursor) {
    if (scale == 1)
        draw_cell_scaled<1>(rgba, col, row, cell, ink, cursor);
    else
        draw_cell_scaled<2>(rgba, col, row, cell, ink, cursor);
}

bool ink_shown(const Cell& cell, BlinkPhase phase) { return phase.text_on || !(cell.attr & 0x80); }

// The screen counts columns and rows from 1, the drawing loops from 0.
bool cursor_on_cell(const Screen& screen, int col, int row, BlinkPhase phase, bool show_cursor) {
    return show_cursor && phase.cursor_on && screen.cursor_col() == col + 1 && screen.cursor_row() == row + 1;
}

}  // namespace

// At frame 8 the cursor is dark and the text still lit; at frame 16 the cursor is lit again and
// the text goes dark.
BlinkPhase blink_phase(std::uint64_t vga_frame) { return {(vga_frame / 8) % 2 == 0, (vga_frame / 16) % 2 == 0}; }

// Rounds down: 114 ms is still frame 7, 115 ms is frame 8.
std::uint64_t vga_frame_at(std::uint64_t ms) { return ms * vga_frames_per_second / 1000; }

// Rounds up, to match the rounding down in vga_frame_at: frame 8 gives 8069 / 70 = 115, the first
// millisecond that maps back to 8.
std::uint64_t ms_at_vga_frame(std::uint64_t vga_frame) {
    return (vga_frame * 1000 + vga_frames_per_second - 1) / vga_frames_per_second;
}

// Goes to the next multiple of 8 frames, so the result lies after `ms` even when `ms` is itself a
// change: 115 gives frame 16, at 229 ms.
std::uint64_t next_blink_change(std::uint64_t ms) { return ms_at_vga_frame((vga_frame_at(ms) / 8 + 1) * 8); }

void draw_text_frame(const Screen& screen, BlinkPhase phase, bool show_cursor, std::uint8_t* rgba) {
    const int cols = screen.cols();
    const int scale = Screen::max_cols / cols;
    for (int row = 0; row < Screen::rows; ++row)
        for (int col = 0; col < cols; ++col) {
            const Cell& cell = screen.at(col + 1, row + 1);
            draw_cell(rgba, col, row, scale, cell, ink_shown(cell, phase),
                      cursor_on_cell(screen, col, row, phase, show_cursor));
        }
}

TextFrame::TextFrame()
    : pixels_(static_cast<std::size_t>(frame_bytes), 0),
      shown_(static_cast<std::size_t>(Screen::rows * Screen::max_cols)) {}

bool TextFrame::update(const Screen& screen, BlinkPhase phase, bool show_cursor) {
    const int cols = screen.cols();
    // Another column count changes the cell width, so nothing drawn before can be kept.
    const bool all = cols != cols_;
    if (!all && screen == drawn_from_ && phase == drawn_phase_ && show_cursor == drawn_cursor_) {
        changed_.clear();
        return false;
    }
    // With the blink and the cursor as they were, a row whose cells are as
    // they were is drawn as it was: only the rows that changed are looked at.
    const bool same_look = !all && phase == drawn_phase_ && show_cursor == drawn_cursor_ &&
                           screen.cursor_col() == drawn_from_.cursor_col() &&
                           screen.cursor_row() == drawn_from_.cursor_row();
    const int scale = Screen::max_cols / cols;
    const int width = cell_width * scale;
    changed_.clear();
    if (all) changed_.push_back(Rect{0, 0, frame_width, frame_height});
    for (int row = 0; row < Screen::rows; ++row) {
        // Compares a row as raw bytes, which relies on its cells lying side by side in memory.
        if (same_look && std::memcmp(&screen.at(1, row + 1), &drawn_from_.at(1, row + 1),
                                     static_cast<std::size_t>(cols) * sizeof(Cell)) == 0)
            continue;
        // `first` equal to cols and `last` of -1 mean that no cell of this row has been redrawn
        // yet.
        int first = cols, last = -1;
        for (int col = 0; col < cols; ++col) {
            const Cell& cell = screen.at(col + 1, row + 1);
            const Shown now{cell, ink_shown(cell, phase), cursor_on_cell(screen, col, row, phase, show_cursor)};
            // The stride is max_cols at either width, so the index stays within the array sized
            // for the widest screen.
            Shown& before = shown_[static_cast<std::size_t>(row) * Screen::max_cols + static_cast<std::size_t>(col)];
            if (!all && now == before) continue;
            before = now;
            draw_cell(pixels_.data(), col, row, scale, cell, now.ink, now.cursor);
            if (first == cols) first = col;
            last = col;
        }
        // One rectangle spans the row's changes, untouched cells between them included: columns 3
        // and 7 at scale 1 give x 27, width 45.
        if (!all && last >= 0)
            changed_.push_back(Rect{first * width, row * cell_height, (last - first + 1) * width, cell_height});
    }
    // Stored after the loop, since the row comparison above needs the previous screen.
    drawn_from_ = screen;
    drawn_phase_ = phase;
    drawn_cursor_ = show_cursor;
    cols_ = cols;
    return !changed_.empty();
}

}  // namespace kuvero
