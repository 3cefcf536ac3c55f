// Every control sequence this program sends to a terminal, named in one
// place. Fixed sequences are compile-time strings (the crash handler writes
// them as they stand); moves and colours that carry numbers are built by the
// functions at the end.
//
// Only sequences that every terminal we support understands: xterm and its
// family, the VTE and Konsole terminals, rxvt, tmux, screen and the Linux
// console.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kuvero::esc {

// A fixed sequence as a constant array, so that sequences can be joined at
// compile time (see join) and still be used as string views.
template <std::size_t N>
struct Seq {
    std::array<char, N> bytes{};
    constexpr std::string_view view() const { return {bytes.data(), N}; }
    constexpr operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
    constexpr std::size_t size() const { return N; }
    constexpr const char* data() const { return bytes.data(); }
};

template <std::size_t N>
constexpr Seq<N - 1> seq(const char (&text)[N]) {
    Seq<N - 1> s;
    for (std::size_t i = 0; i + 1 < N; ++i) s.bytes[i] = text[i];
    return s;
}

template <std::size_t... N>
constexpr Seq<(N + ...)> join(const Seq<N>&... parts) {
    Seq<(N + ...)> s;
    std::size_t at = 0;
    ((std::copy_n(parts.bytes.begin(), N, s.bytes.begin() + static_cast<std::ptrdiff_t>(at)), at += N), ...);
    return s;
}

// Control Sequence Introducer: ESC [
inline constexpr auto csi = seq("\x1b[");

// Screen buffers: the alternate screen keeps the user's scrollback untouched.
inline constexpr auto alternate_screen_on = seq("\x1b[?1049h");
inline constexpr auto alternate_screen_off = seq("\x1b[?1049l");

inline constexpr auto cursor_hidden = seq("\x1b[?25l");
inline constexpr auto cursor_shown = seq("\x1b[?25h");

// Lines wrap at the right margin (the terminal's usual setting, restored on the way out).
inline constexpr auto autowrap_on = seq("\x1b[?7h");

// Pasted text comes between markers, so that it can be told from typing.
inline constexpr auto bracketed_paste_on = seq("\x1b[?2004h");
inline constexpr auto bracketed_paste_off = seq("\x1b[?2004l");

// Graphic rendition back to the terminal's default colours and weight.
inline constexpr auto sgr_reset = seq("\x1b[0m");
// Cursor to row 1, column 1.
inline constexpr auto cursor_home = seq("\x1b[H");
// Every cell blank, in the current background; the cursor stays.
inline constexpr auto clear_screen = seq("\x1b[2J");

// Single-byte moves: one column left, to column 1 of the same row; and the bell.
inline constexpr auto backspace = seq("\b");
inline constexpr auto carriage_return = seq("\r");
inline constexpr auto bell = seq("\a");
// Reverse index: one row up (scrolls down at the top row, which the game never asks of it).
inline constexpr auto reverse_index = seq("\x1bM");
// Index: the cursor one row down, in its column (at the bottom it would scroll).
inline constexpr auto index_down = seq("\x1b" "D");
// The line the cursor is on shown in letters twice as wide, half as many
// (DECDWL), or in single-width letters again (DECSWL).
inline constexpr auto double_width_line = seq("\x1b#6");
inline constexpr auto single_width_line = seq("\x1b#5");
// Asks where the cursor is: the terminal answers ESC [ row ; col R.
inline constexpr auto cursor_position_request = seq("\x1b[6n");

// SGR parameters (without the CSI and the final 'm').
inline constexpr std::string_view sgr_bold = "1";
inline constexpr std::string_view sgr_normal_intensity = "22";
inline constexpr int sgr_foreground = 30;         // + ANSI colour 0-7
inline constexpr int sgr_background = 40;         // + ANSI colour 0-7
inline constexpr int sgr_bright_foreground = 90;  // + ANSI colour 0-7
inline constexpr int sgr_extended_foreground = 38;
inline constexpr int sgr_extended_background = 48;
inline constexpr std::string_view sgr_palette = ";5;";  // 38;5;N, 48;5;N
inline constexpr std::string_view sgr_rgb = ";2;";      // 38;2;R;G;B, 48;2;R;G;B

// Cursor moves with numbers. Rows and columns are 1-based; a parameter of 1
// is left out where the terminal takes 1 as its default.
std::string cursor_to(int row, int col);  // CUP: ESC [ row ; col H
std::string to_column(int col);           // CHA: ESC [ col G
std::string to_row(int row);              // VPA: ESC [ row d
std::string cursor_up(int n);             // CUU: ESC [ n A
std::string cursor_down(int n);           // CUD: ESC [ n B
std::string cursor_forward(int n);        // CUF: ESC [ n C
std::string cursor_back(int n);           // CUB: ESC [ n D
// SGR: ESC [ params m
std::string sgr(std::string_view params);

}  // namespace kuvero::esc
