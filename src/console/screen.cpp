/*
 * Keeps the cells, cursor and colours, and applies the console's rules for moving and scrolling.
 * Rows lie 80 cells apart in either mode, so in 40 columns the right half of each row is simply
 * not used.
 */
#include "console/screen.hpp"

#include <cstring>
#include <type_traits>

namespace kuvero {

Screen::Screen() { fill(normal_attr_); }

// A cell is its two bytes, nothing between or around them.
static_assert(sizeof(Cell) == 2 && std::has_unique_object_representations_v<Cell>);

// The generation goes first: it differs for most changed screens, which spares the comparison of
// the cells.
bool Screen::operator==(const Screen& other) const {
    return generation_ == other.generation_ && mode_ == other.mode_ && cols_ == other.cols_ &&
           cursor_col_ == other.cursor_col_ && cursor_row_ == other.cursor_row_ && attr_ == other.attr_ &&
           normal_attr_ == other.normal_attr_ && std::memcmp(cells_.data(), other.cells_.data(), sizeof cells_) == 0;
}

void Screen::fill(std::uint8_t attr) {
    for (Cell& c : cells_) c = Cell{' ', attr};
    ++generation_;
}

// Choosing the current mode again keeps the text and cursor and only restores the normal colours.
void Screen::textmode(int mode) {
    if (mode != mode_) {
        // A real mode switch blanks the display.
        mode_ = mode;
        cols_ = (mode == mode_40) ? 40 : 80;
        fill(normal_attr_);
        cursor_col_ = 1;
        cursor_row_ = 1;
    }
    attr_ = normal_attr_;
    ++generation_;
}

void Screen::clrscr() {
    for (int row = 1; row <= rows; ++row)
        for (int col = 1; col <= cols_; ++col) cells_[index(col, row)] = Cell{' ', attr_};
    cursor_col_ = 1;
    cursor_row_ = 1;
    ++generation_;
}

void Screen::gotoxy(int col, int row) {
    // A position outside the screen is ignored and the cursor stays; put relies on the cursor
    // being within the cells.
    if (col < 1 || col > cols_ || row < 1 || row > rows) return;
    cursor_col_ = col;
    cursor_row_ = row;
    ++generation_;
}

// Bits 0 to 3 and bit 7 come from `colour`, the background bits 4 to 6 stay. From 0x07,
// textbackground(1) gives 0x17 and textcolor(14) then 0x1E. Cells already drawn keep theirs.
void Screen::textcolor(int colour) {
    attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (colour & 0x8F));
}

void Screen::textbackground(int colour) {
    attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((colour & 7) << 4));
}

void Screen::scroll_up() {
    // From the top down, so each row is copied before it is overwritten.
    for (int row = 1; row < rows; ++row)
        for (int col = 1; col <= cols_; ++col)
            cells_[index(col, row)] = cells_[index(col, row + 1)];
    for (int col = 1; col <= cols_; ++col) cells_[index(col, rows)] = Cell{' ', attr_};
}

void Screen::next_row() {
    if (cursor_row_ == rows)
        scroll_up();
    else
        ++cursor_row_;
}

void Screen::put(std::uint8_t code) {
    switch (code) {
    case 7:
        return;
    case 8:
        if (cursor_col_ > 1) --cursor_col_;
        break;
    case 10:
        next_row();
        break;
    case 13:
        cursor_col_ = 1;
        break;
    default:
        cells_[index(cursor_col_, cursor_row_)] = Cell{code, attr_};
        // The wrap comes at once, not with the next character: drawing in the last cell of the
        // bottom row scrolls the screen.
        if (++cursor_col_ > cols_) {
            cursor_col_ = 1;
            next_row();
        }
        break;
    }
    ++generation_;
}

}  // namespace kuvero
