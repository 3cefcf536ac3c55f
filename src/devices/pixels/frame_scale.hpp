// A frame brought to the shape a monitor shows it: 720x400 text-mode pixels
// are taller than wide, and a PC monitor showed the picture at 4:3.
#pragma once

#include <cstdint>
#include <vector>

namespace kuvero {

enum class Aspect { four_by_three, square };

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // width * height pixels, R, G, B, A
};

// Size of a 720x400 frame shown at `aspect`: 720x540 at 4:3, as it is when square.
Image frame_image(const std::uint8_t* frame, Aspect aspect);

// `rgba` (width x height) scaled to out_width x out_height: first each pixel
// is repeated a whole number of times in each direction, the least that
// reaches the target size, so that edges stay crisp; the result is then
// averaged down to the target (each target pixel the mean of the area it
// covers). A size that is a whole multiple stays crisp throughout.
Image scale_image(const std::uint8_t* rgba, int width, int height, int out_width, int out_height);

// The part of one source pixel that lands in a target pixel.
struct ScaleTap {
    int source;
    double weight;
};

// For each of `out` target pixels along one axis of `in` source pixels, the
// source pixels it covers, in order, and their shares, as scale_image uses
// them: a front-end that scales a part at a time (a window) gets the same
// pixels by taking them across first, into floats, then down, and rounding
// as scale_image does.
std::vector<std::vector<ScaleTap>> scale_taps(int in, int out);

}  // namespace kuvero
