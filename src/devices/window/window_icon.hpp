// The window's icon: a corner of the playfield in the game's own colours.
#pragma once

#include <cstdint>
#include <vector>

namespace kuvero {

constexpr int icon_size = 32;

// icon_size x icon_size pixels, R,G,B,A.
std::vector<std::uint8_t> icon_pixels();

}  // namespace kuvero
