#include "devices/window/window_icon.hpp"

#include <array>
#include <string_view>

#include "devices/pixels/vga_palette.hpp"

namespace kuvero {
namespace {

// Field cells, two pixels square: wall, floor, worm and apples, each in the
// colour its cell value shows on the playfield.
constexpr std::array<std::string_view, 16> field = {
    "################",
    "#..............#",
    "#..a...........#",
    "#..............#",
    "#...wwwwww.....#",
    "#...w....w.....#",
    "#...w....w..a..#",
    "#...w....www...#",
    "#...w......w...#",
    "#...wwww...w...#",
    "#......w...w...#",
    "#..a...w...w...#",
    "#......wwwww...#",
    "#..............#",
    "#..............#",
    "################",
};

int colour_of(char c) {
    switch (c) {
    case '#': return 7;   // wall
    case 'w': return 6;   // worm
    case 'a': return 12;  // apple
    default: return 1;    // floor
    }
}

}  // namespace

std::vector<std::uint8_t> icon_pixels() {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(icon_size * icon_size * 4));
    constexpr int cell = icon_size / static_cast<int>(field.size());
    for (int y = 0; y < icon_size; ++y)
        for (int x = 0; x < icon_size; ++x) {
            const VgaColour c = vga_palette[static_cast<std::size_t>(
                colour_of(field[static_cast<std::size_t>(y / cell)][static_cast<std::size_t>(x / cell)]))];
            std::uint8_t* p = &out[static_cast<std::size_t>((y * icon_size + x) * 4)];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 0xFF;
        }
    return out;
}

}  // namespace kuvero
