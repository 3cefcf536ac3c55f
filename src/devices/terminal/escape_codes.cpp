/*
 * Builds the terminal sequences that carry numbers, leaving out parameters equal to their default
 * to send fewer bytes.
 */
#include "devices/terminal/escape_codes.hpp"

namespace kuvero::esc {
namespace {

// ESC [ n final, with n left out when it is the default 1.
std::string with_count(int n, char final) {
    std::string s(csi);
    // A count of 1 sends no digits, so cursor_up(1) is ESC [ A; 0 is sent as written.
    if (n != 1) s += std::to_string(n);
    s += final;
    return s;
}

}  // namespace

std::string cursor_to(int row, int col) {
    if (row == 1 && col == 1) return std::string(cursor_home);
    std::string s(csi);
    s += std::to_string(row);
    // The row is written even when it is 1, as in ESC [ 1 ; 5 H; row 5, column 1 is ESC [ 5 H.
    if (col != 1) s += ';' + std::to_string(col);
    s += 'H';
    return s;
}

std::string to_column(int col) { return with_count(col, 'G'); }
std::string to_row(int row) { return with_count(row, 'd'); }
std::string cursor_up(int n) { return with_count(n, 'A'); }
std::string cursor_down(int n) { return with_count(n, 'B'); }
std::string cursor_forward(int n) { return with_count(n, 'C'); }
std::string cursor_back(int n) { return with_count(n, 'D'); }

std::string sgr(std::string_view params) {
    std::string s(csi);
    s += params;
    s += 'm';
    return s;
}

}  // namespace kuvero::esc
