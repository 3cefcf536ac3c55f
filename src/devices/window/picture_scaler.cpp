#include "devices/window/picture_scaler.hpp"

#include <algorithm>
#include <cstring>

namespace kuvero {

Size shown_size(Size picture, Aspect aspect) {
    if (aspect == Aspect::square) return picture;
    return Size{picture.w, picture.w * 3 / 4};
}

Size opening_window_size(Size picture, Aspect aspect, Size desktop) {
    Size shown = shown_size(picture, aspect);
    int room_w = desktop.w * 3 / 4;
    int room_h = desktop.h * 3 / 4;
    int k = std::max(1, std::min(room_w / shown.w, room_h / shown.h));
    return Size{shown.w * k, shown.h * k};
}

Rect picture_placement(Size picture, Aspect aspect, Size drawable) {
    Size shown = shown_size(picture, aspect);
    if (drawable.w <= 0 || drawable.h <= 0) return Rect{};
    // The wider of the two that fits: full width, or full height.
    long long w = drawable.w;
    long long h = w * shown.h / shown.w;
    if (h > drawable.h) {
        h = drawable.h;
        w = h * shown.w / shown.h;
    }
    w = std::max(1LL, w);
    h = std::max(1LL, h);
    return Rect{static_cast<int>((drawable.w - w) / 2), static_cast<int>((drawable.h - h) / 2), static_cast<int>(w),
                static_cast<int>(h)};
}

// Each picture pixel is repeated the least whole number of times that
// reaches the shown size; each shown pixel is then the mean of what it
// covers of that, which is at most two picture pixels when it is larger.
std::vector<PictureScaler::Tap> PictureScaler::taps(int picture, int shown) {
    std::vector<Tap> out(static_cast<std::size_t>(std::max(0, shown)));
    const long long repeat = std::max(1, (shown + picture - 1) / picture);
    const long long crisp = picture * repeat;
    // In units of 1/shown of a repeated pixel: shown pixel d covers
    // [d * crisp, (d + 1) * crisp), picture pixel i covers [i * cell, (i + 1) * cell).
    const long long cell = repeat * shown;
    for (int d = 0; d < shown; ++d) {
        const long long from = d * crisp, to = (d + 1) * crisp;
        Tap tap;
        tap.first = static_cast<int>(from / cell);
        const long long next = (tap.first + 1) * cell;  // where the next picture pixel begins
        tap.second = tap.first;
        if (to > next && tap.first + 1 < picture) {
            tap.second = tap.first + 1;
            tap.weight = static_cast<int>((std::min(to, next + cell) - next) * 256 / crisp);
            long long rest = (std::min(to, next + cell) - next) * 256 % crisp;
            if (rest * 2 >= crisp) ++tap.weight;
            if (tap.weight == 0) tap.second = tap.first;
        }
        out[static_cast<std::size_t>(d)] = tap;
    }
    return out;
}

PictureScaler::PictureScaler(Size picture, Aspect aspect, Size drawable)
    : picture_(picture), drawable_(drawable), placement_(picture_placement(picture, aspect, drawable)) {
    columns_ = taps(picture.w, placement_.w);
    rows_ = taps(picture.h, placement_.h);
}

// The drawable pixels along one axis that read picture pixels from..to-1.
void PictureScaler::span(const std::vector<Tap>& axis, int from, int to, int& first, int& last) {
    auto begin = std::partition_point(axis.begin(), axis.end(), [&](const Tap& t) { return t.second < from; });
    auto end = std::partition_point(begin, axis.end(), [&](const Tap& t) { return t.first < to; });
    first = static_cast<int>(begin - axis.begin());
    last = static_cast<int>(end - axis.begin());
}

Rect PictureScaler::reach(Rect changed) const {
    int x0 = std::max(0, changed.x), y0 = std::max(0, changed.y);
    int x1 = std::min(picture_.w, changed.x + changed.w), y1 = std::min(picture_.h, changed.y + changed.h);
    if (x0 >= x1 || y0 >= y1) return Rect{};
    int c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    span(columns_, x0, x1, c0, c1);
    span(rows_, y0, y1, r0, r1);
    if (c0 >= c1 || r0 >= r1) return Rect{};
    return Rect{placement_.x + c0, placement_.y + r0, c1 - c0, r1 - r0};
}

namespace {

inline std::uint32_t pack(unsigned r, unsigned g, unsigned b, const PixelLayout& l) {
    return l.opaque | (r << l.red_shift) | (g << l.green_shift) | (b << l.blue_shift);
}

}  // namespace

void PictureScaler::scale(const std::uint8_t* rgba, Rect changed, std::uint32_t* pixels, int pitch,
                          PixelLayout layout) const {
    Rect out = reach(changed);
    if (out.empty()) return;
    const std::size_t stride = static_cast<std::size_t>(picture_.w) * 4;
    const int c0 = out.x - placement_.x, c1 = c0 + out.w;
    for (int r = out.y - placement_.y; r < out.y - placement_.y + out.h; ++r) {
        const Tap& ty = rows_[static_cast<std::size_t>(r)];
        const std::uint8_t* top = rgba + static_cast<std::size_t>(ty.first) * stride;
        const std::uint8_t* bottom = rgba + static_cast<std::size_t>(ty.second) * stride;
        auto* line = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(pixels) +
                                                      static_cast<std::size_t>(placement_.y + r) * pitch) +
                     placement_.x;
        const unsigned wy = static_cast<unsigned>(ty.weight), vy = 256 - wy;
        for (int c = c0; c < c1; ++c) {
            const Tap& tx = columns_[static_cast<std::size_t>(c)];
            const std::uint8_t* a = top + static_cast<std::size_t>(tx.first) * 4;
            if (tx.weight == 0 && wy == 0) {
                line[c] = pack(a[0], a[1], a[2], layout);
                continue;
            }
            const std::uint8_t* b = top + static_cast<std::size_t>(tx.second) * 4;
            const std::uint8_t* p = bottom + static_cast<std::size_t>(tx.first) * 4;
            const std::uint8_t* q = bottom + static_cast<std::size_t>(tx.second) * 4;
            const unsigned wx = static_cast<unsigned>(tx.weight), vx = 256 - wx;
            unsigned rgb[3];
            for (int k = 0; k < 3; ++k) {
                unsigned upper = a[k] * vx + b[k] * wx;
                unsigned lower = p[k] * vx + q[k] * wx;
                rgb[k] = (upper * vy + lower * wy + 32768) >> 16;
            }
            line[c] = pack(rgb[0], rgb[1], rgb[2], layout);
        }
    }
}

void PictureScaler::scale_all(const std::uint8_t* rgba, std::uint32_t* pixels, int pitch, PixelLayout layout) const {
    for (int y = 0; y < drawable_.h; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(pixels) +
                                                      static_cast<std::size_t>(y) * pitch);
        std::fill(line, line + drawable_.w, layout.opaque);
    }
    scale(rgba, Rect{0, 0, picture_.w, picture_.h}, pixels, pitch, layout);
}

}  // namespace kuvero
