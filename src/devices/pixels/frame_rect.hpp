// Sizes and rectangles of pixels: of a frame, of a window's drawable.
#pragma once

namespace kuvero {

struct Size {
    int w = 0;
    int h = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    bool operator==(const Rect&) const = default;
};

}  // namespace kuvero
