// The screen font: an 8x16 glyph for each of the 256 code page 437 codes,
// from GNU Unifont, compiled in at build time.
#pragma once

#include <array>

#include "devices/pixels/unifont_hex.hpp"

namespace kuvero {

extern const std::array<Glyph, 256> screen_font;

}  // namespace kuvero
