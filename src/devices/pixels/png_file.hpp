// Pictures of the screen as PNG files (libpng): kept apart from the pixel
// renderer, which every front-end compiles, the browser's too.
#pragma once

#include <cstdint>
#include <string>

#include "console/screen.hpp"
#include "devices/pixels/frame_scale.hpp"

namespace kuvero {

// Writes `image` as an 8-bit RGB PNG at `path`. On failure, false and
// `error` says what failed and why, the file name escaped for a message.
bool write_png(const std::string& path, const Image& image, std::string& error);

// The screen at clock time `ms` as the display shows it then (the cursor
// and blinking text in their phase of that moment), as `dir`/snap-<ms>.png.
bool write_snapshot_png(const std::string& dir, std::uint64_t ms, const Screen& screen, Aspect aspect,
                        std::string& error);

}  // namespace kuvero
