#include "devices/terminal/renderer.hpp"

#include <array>
#include <cstdint>

#include "console/cp437.hpp"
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
        // Eight-colour terminals show bold as the bright half of the palette.
        return std::string(fg < 8 ? esc::sgr_normal_intensity : esc::sgr_bold) + ';' +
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

// Builds the byte stream and keeps track of where the terminal's cursor
// and colours are after it.
class Painter {
public:
    Painter(const Layout& layout, const SgrColours& sgr) : layout_(layout), sgr_(sgr) {}

    void clear_all() {
        out_ += esc::sgr_reset;
        out_ += esc::clear_screen;
        fg_ = bg_ = -1;
    }

    void cell(int col, int row, const Cell& c) {
        move_to(layout_.origin_col + (col - 1) * layout_.cell_width, layout_.origin_row + row - 1);
        colours(c.attr);
        if (layout_.cell_width == 2) {
            WideGlyph g = wide_glyph(c.ch);
            append_utf8(out_, g.left);
            append_utf8(out_, g.right);
        } else {
            append_utf8(out_, cp437_to_unicode(c.ch));
        }
        col_ += layout_.cell_width;
        // Past the last column the terminal waits to wrap: the position is not to be trusted.
        if (col_ > layout_.term_cols) col_ = 0;
    }

    std::string take() { return std::move(out_); }

private:
    void move_to(int col, int row) {
        if (col == col_ && row == row_) return;
        out_ += esc::cursor_to(row, col);
        col_ = col;
        row_ = row;
    }

    void colours(std::uint8_t attr) {
        int fg = foreground_of(attr);
        int bg = background_of(attr);
        if (fg == fg_ && bg == bg_) return;
        out_ += esc::csi;
        if (fg != fg_) out_ += sgr_.foreground[static_cast<std::size_t>(fg)];
        if (fg != fg_ && bg != bg_) out_ += ';';
        if (bg != bg_) out_ += sgr_.background[static_cast<std::size_t>(bg)];
        out_ += 'm';
        fg_ = fg;
        bg_ = bg;
    }

    const Layout& layout_;
    const SgrColours& sgr_;
    std::string out_;
    int col_ = 0;  // 0: unknown
    int row_ = 0;
    int fg_ = -1;  // -1: unknown
    int bg_ = -1;
};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

ColourDepth detect_colour_depth(std::string_view colorterm, std::string_view term, bool terminfo_rgb,
                                int terminfo_colours) {
    if (colorterm == "truecolor" || colorterm == "24bit" || terminfo_rgb || contains(term, "-direct"))
        return ColourDepth::truecolor;
    if (terminfo_colours >= 256 || contains(term, "256col")) return ColourDepth::palette256;
    if (terminfo_colours >= 16 || contains(term, "16color")) return ColourDepth::ansi16;
    if (terminfo_colours > 0) return ColourDepth::ansi8;
    // No terminfo entry: the common emulators all know the bright colours.
    for (std::string_view family : {"xterm", "rxvt", "screen", "tmux", "vte", "konsole", "alacritty", "kitty", "foot"})
        if (term.starts_with(family)) return ColourDepth::ansi16;
    return ColourDepth::ansi8;
}

Layout choose_layout(int screen_cols, int term_cols, int term_rows) {
    Layout layout{term_cols, term_rows, 1, 1, 1, false};
    if (screen_cols == 40 && term_cols >= 80) layout.cell_width = 2;
    int width = screen_cols * layout.cell_width;
    layout.fits = term_cols >= width && term_rows >= Screen::rows;
    if (!layout.fits) return layout;
    layout.origin_col = (term_cols - width) / 2 + 1;
    layout.origin_row = (term_rows - Screen::rows) / 2 + 1;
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

Renderer::Renderer(ColourDepth depth) {
    for (std::size_t fg = 0; fg < sgr_.foreground.size(); ++fg)
        sgr_.foreground[fg] = foreground_parameters(static_cast<int>(fg), depth);
    for (std::size_t bg = 0; bg < sgr_.background.size(); ++bg)
        sgr_.background[bg] = background_parameters(static_cast<int>(bg), depth);
}

std::string Renderer::render(const Screen& screen, const Layout& layout) {
    if (!layout.fits) {
        valid_ = false;
        return {};
    }
    const int cols = screen.cols();
    Painter painter(layout, sgr_);
    bool full = !valid_ || !(layout == last_layout_) || cols != last_cols_;
    if (full) {
        painter.clear_all();
        shown_.assign(static_cast<std::size_t>(Screen::rows * cols), Cell{});
    }
    for (int row = 1; row <= Screen::rows; ++row) {
        for (int col = 1; col <= cols; ++col) {
            const Cell& now = screen.at(col, row);
            Cell& was = shown_[static_cast<std::size_t>((row - 1) * cols + (col - 1))];
            if (!full && now == was) continue;
            painter.cell(col, row, now);
            was = now;
        }
    }
    valid_ = true;
    last_layout_ = layout;
    last_cols_ = cols;
    return painter.take();
}

void Renderer::invalidate() { valid_ = false; }

}  // namespace kuvero
