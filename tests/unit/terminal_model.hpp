// A small model of an ANSI terminal, enough to check what the renderer
// sends: cursor moves (absolute, row or column only, relative, backspace,
// carriage return, reverse index), clearing, colours, cursor visibility and
// UTF-8 glyphs. Anything else, any other raw control byte, a move off the
// terminal and a relative move while the cursor waits to wrap (where
// terminals disagree) are kept as faults.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kuvero::testing {

struct Pen {
    std::string fg;  // the SGR parameters that set it, e.g. "38;5;19"; empty: default
    std::string bg;
    bool bold = false;
    bool operator==(const Pen&) const = default;
};

struct TermCell {
    char32_t glyph = U' ';
    Pen pen;
    bool operator==(const TermCell&) const = default;
};

class TerminalModel {
public:
    TerminalModel(int cols, int rows)
        : cols_(cols), rows_(rows), cells_(static_cast<std::size_t>(cols * rows)), double_(static_cast<std::size_t>(rows)) {}

    void write(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size();) i = step(bytes, i);
    }

    const TermCell& at(int col, int row) const { return cells_[index(col, row)]; }
    const std::vector<std::string>& faults() const { return faults_; }
    const Pen& pen() const { return pen_; }
    int cursor_moves() const { return moves_; }
    int cursor_col() const { return col_; }
    int cursor_row() const { return row_; }
    bool cursor_visible() const { return cursor_visible_; }
    // The last column was written: the next glyph goes to the next row's first.
    bool wrap_pending() const { return wrap_pending_; }
    int clears() const { return clears_; }
    // A double-width line (ESC # 6) holds half the columns, each letter
    // twice as wide: at() takes its columns 1 to cols / 2.
    bool double_width(int row) const { return double_[static_cast<std::size_t>(row - 1)] != 0; }

    // The pen a terminal has after the given SGR parameters, from the default.
    static Pen pen_of(std::string_view params) {
        TerminalModel t(1, 1);
        t.write("\x1b[" + std::string(params) + "m");
        return t.pen_;
    }

private:
    std::size_t index(int col, int row) const {
        int i = (row - 1) * cols_ + (col - 1);
        return static_cast<std::size_t>(i);
    }
    // The columns of the line the cursor is on.
    int line_cols() const { return double_width(row_) ? cols_ / 2 : cols_; }

    std::size_t step(std::string_view s, std::size_t i) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b == 0x1B) return escape(s, i);
        if (b == '\b' || b == '\r') {
            relative_move(b == '\b' ? (col_ > 1 ? col_ - 1 : 0) : 1, row_);
            return i + 1;
        }
        if (b < 0x20 || b == 0x7F) {
            faults_.push_back("raw control byte " + std::to_string(b));
            return i + 1;
        }
        return glyph(s, i);
    }

    std::size_t glyph(std::string_view s, std::size_t i) {
        auto b = static_cast<unsigned char>(s[i]);
        int len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
        if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
            faults_.push_back("broken UTF-8");
            return i + 1;
        }
        char32_t ch = len == 1 ? b : (b & (0x7F >> len));
        for (int k = 1; k < len; ++k) ch = (ch << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
        print(ch);
        return i + static_cast<std::size_t>(len);
    }

    void print(char32_t ch) {
        if (wrap_pending_) {
            col_ = 1;
            if (row_ < rows_) ++row_;
            else faults_.push_back("scrolled");
            wrap_pending_ = false;
        }
        cells_[index(col_, row_)] = TermCell{ch, pen_};
        if (col_ == line_cols()) wrap_pending_ = true;
        else ++col_;
    }

    std::size_t escape(std::string_view s, std::size_t i) {
        if (i + 1 < s.size() && s[i + 1] == 'M') {
            // Reverse index: at the top row the terminal would scroll down.
            relative_move(col_, row_ > 1 ? row_ - 1 : 0);
            return i + 2;
        }
        if (i + 1 < s.size() && s[i + 1] == 'D') {
            // Index: at the bottom row the terminal would scroll up.
            relative_move(col_, row_ < rows_ ? row_ + 1 : 0);
            return i + 2;
        }
        if (i + 2 < s.size() && s[i + 1] == '#' && (s[i + 2] == '6' || s[i + 2] == '5')) {
            line_width(s[i + 2] == '6');
            return i + 3;
        }
        if (i + 1 >= s.size() || s[i + 1] != '[') {
            faults_.push_back("ESC not starting a CSI");
            return i + 1;
        }
        std::size_t j = i + 2;
        bool private_mode = j < s.size() && s[j] == '?';
        if (private_mode) ++j;
        std::string params;
        while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) params += s[j++];
        if (j >= s.size()) {
            faults_.push_back("unfinished CSI");
            return j;
        }
        if (private_mode)
            mode(params, s[j]);
        else
            csi(params, s[j]);
        return j + 1;
    }

    static std::vector<int> numbers(const std::string& params) {
        std::vector<int> out;
        std::string cur;
        for (char c : params + ";") {
            if (c == ';') {
                out.push_back(cur.empty() ? 0 : std::stoi(cur));
                cur.clear();
            } else {
                cur += c;
            }
        }
        return out;
    }

    void mode(const std::string& params, char final) {
        if (params == "25" && (final == 'h' || final == 'l'))
            cursor_visible_ = final == 'h';
        else
            faults_.push_back("unexpected private mode " + params + final);
    }

    // The line the cursor is on made double-width or single-width, as a
    // VT100 does: the cells beyond half the line are lost, and the cursor
    // stays within the line.
    void line_width(bool wide) {
        if (double_width(row_) == wide) return;
        double_[static_cast<std::size_t>(row_ - 1)] = wide ? 1 : 0;
        for (int col = cols_ / 2 + 1; col <= cols_; ++col) cells_[index(col, row_)] = TermCell{U' ', Pen{}};
        if (col_ > line_cols()) col_ = line_cols();
        wrap_pending_ = false;
    }

    // A move from where the cursor is; 0 for a row or column off the terminal.
    void relative_move(int col, int row) {
        ++moves_;
        if (wrap_pending_) faults_.push_back("relative move while waiting to wrap");
        wrap_pending_ = false;
        const int cols = row >= 1 && row <= rows_ && double_width(row) ? cols_ / 2 : cols_;
        if (col < 1 || col > cols || row < 1 || row > rows_) {
            faults_.push_back("cursor off the terminal");
            return;
        }
        col_ = col;
        row_ = row;
    }

    void csi(const std::string& params, char final) {
        std::vector<int> n = numbers(params);
        int count = n[0] ? n[0] : 1;  // the parameter of a relative move, 1 when left out
        if (final == 'A') {
            relative_move(col_, row_ - count);
        } else if (final == 'B') {
            relative_move(col_, row_ + count);
        } else if (final == 'C') {
            relative_move(col_ + count, row_);
        } else if (final == 'D') {
            relative_move(col_ - count, row_);
        } else if (final == 'G' || final == 'd') {
            // Absolute in one coordinate: no pending wrap to worry about.
            wrap_pending_ = false;
            relative_move(final == 'G' ? count : col_, final == 'd' ? count : row_);
        } else if (final == 'H') {
            ++moves_;
            row_ = n.size() > 0 && n[0] ? n[0] : 1;
            col_ = n.size() > 1 && n[1] ? n[1] : 1;
            wrap_pending_ = false;
            if (row_ > rows_ || col_ > cols_ || (double_width(row_) && col_ > cols_ / 2))
                faults_.push_back("cursor off the terminal");
        } else if (final == 'J' && params == "2") {
            ++clears_;
            for (TermCell& c : cells_) c = TermCell{U' ', Pen{"", pen_.bg, false}};
            // Erasing the whole display makes every line single-width.
            std::fill(double_.begin(), double_.end(), 0);
        } else if (final == 'm') {
            sgr(n);
        } else {
            faults_.push_back(std::string("unexpected CSI ") + final);
        }
    }

    void sgr(const std::vector<int>& n) {
        for (std::size_t k = 0; k < n.size(); ++k) {
            int v = n[k];
            if (v == 0) pen_ = Pen{};
            else if (v == 1) pen_.bold = true;
            else if (v == 22) pen_.bold = false;
            else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) pen_.fg = std::to_string(v);
            else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) pen_.bg = std::to_string(v);
            else if (v == 38 || v == 48) k = extended_colour(n, k, v == 38 ? pen_.fg : pen_.bg);
            else faults_.push_back("unexpected SGR " + std::to_string(v));
        }
    }

    std::size_t extended_colour(const std::vector<int>& n, std::size_t k, std::string& target) {
        std::size_t count = (k + 1 < n.size() && n[k + 1] == 5) ? 2 : (k + 1 < n.size() && n[k + 1] == 2) ? 4 : 0;
        if (count == 0 || k + count >= n.size()) {
            faults_.push_back("broken extended colour");
            return n.size();
        }
        target = std::to_string(n[k]);
        for (std::size_t m = 1; m <= count; ++m) target += ";" + std::to_string(n[k + m]);
        return k + count;
    }

    int cols_, rows_;
    std::vector<TermCell> cells_;
    std::vector<std::string> faults_;
    Pen pen_;
    std::vector<char> double_;  // per row: a double-width line
    int col_ = 1, row_ = 1;
    bool wrap_pending_ = false;
    bool cursor_visible_ = true;
    int moves_ = 0;
    int clears_ = 0;
};

}  // namespace kuvero::testing
