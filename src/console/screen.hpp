// The text screen as the game sees it: 25 rows of 40 or 80 cells, each a
// code page 437 character byte and an attribute byte, a cursor and the
// current colours.
#pragma once

#include <array>
#include <cstdint>

namespace kuvero {

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

class Screen {
public:
    static constexpr int rows = 25;
    static constexpr int max_cols = 80;
    static constexpr int mode_40 = 1;  // 40 x 25 colour text
    static constexpr int mode_80 = 3;  // 80 x 25 colour text

    Screen();

    int cols() const { return cols_; }
    int mode() const { return mode_; }
    // 1-based column and row.
    const Cell& at(int col, int row) const { return cells_[index(col, row)]; }
    int cursor_col() const { return cursor_col_; }
    int cursor_row() const { return cursor_row_; }
    std::uint8_t attribute() const { return attr_; }

    void textmode(int mode);
    void clrscr();
    void gotoxy(int col, int row);
    void textcolor(int colour);
    void textbackground(int colour);

    // One character through the console's rules: 8 backspace, 10 line
    // feed and 13 carriage return move the cursor; 7 (the bell) does
    // nothing here; every other code is drawn as its glyph.
    void put(std::uint8_t code);

    // Bumped on every change, so a device can tell a changed screen cheaply.
    std::uint64_t generation() const { return generation_; }

    // Every member below. The devices look at an unchanged screen several
    // times a frame: the cells are compared as the bytes they are.
    bool operator==(const Screen& other) const;

private:
    static int index(int col, int row) { return (row - 1) * max_cols + (col - 1); }
    void next_row();
    void scroll_up();
    void fill(std::uint8_t attr);

    std::array<Cell, rows * max_cols> cells_{};
    int mode_ = mode_80;
    int cols_ = 80;
    int cursor_col_ = 1;
    int cursor_row_ = 1;
    std::uint8_t attr_ = 0x07;
    std::uint8_t normal_attr_ = 0x07;
    std::uint64_t generation_ = 0;
};

}  // namespace kuvero
