#include "devices/window/picture_scaler.hpp"

#include <algorithm>
#include <array>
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

Size window_size_for_pixels(Size want, Size points, Size pixels) {
    if (points.w <= 0 || points.h <= 0 || pixels.w <= points.w) return want;
    return Size{want.w * points.w / pixels.w, want.h * points.h / pixels.h};
}

Rect opening_window_place(Size picture, Aspect aspect, const std::optional<Size>& kept, Size desktop, Rect usable,
                          FrameExtents frame, Size points, Size pixels) {
    const Size least{picture.w / 4, picture.h / 4};
    const Size want =
        kept ? *kept : window_size_for_pixels(opening_window_size(picture, aspect, desktop), points, pixels);
    const Size room{std::max(least.w, usable.w - frame.left - frame.right),
                    std::max(least.h, usable.h - frame.top - frame.bottom)};
    Size size{std::max(least.w, want.w), std::max(least.h, want.h)};
    if (size.w > room.w || size.h > room.h) {
        const Rect fit = picture_placement(picture, aspect, Size{std::min(size.w, room.w), std::min(size.h, room.h)});
        size = Size{std::max(least.w, fit.w), std::max(least.h, fit.h)};
    }
    return Rect{usable.x + frame.left + std::max(0, (room.w - size.w) / 2),
                usable.y + frame.top + std::max(0, (room.h - size.h) / 2), size.w, size.h};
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

void take_changes(std::uint8_t* picture, const std::uint8_t* rgba, int width, const std::vector<Rect>& changed,
                  std::vector<Rect>& differing) {
    const std::size_t line_bytes = static_cast<std::size_t>(width) * 4;
    differing.clear();
    for (const Rect& r : changed) {
        int run = -1;  // the first row of the run of differing rows, if in one
        for (int y = r.y; y < r.y + r.h; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * line_bytes + static_cast<std::size_t>(r.x) * 4;
            const std::size_t bytes = static_cast<std::size_t>(r.w) * 4;
            const bool differs = std::memcmp(picture + at, rgba + at, bytes) != 0;
            if (differs) std::memcpy(picture + at, rgba + at, bytes);
            if (differs && run < 0) run = y;
            if (!differs && run >= 0) {
                differing.push_back(Rect{r.x, run, r.w, y - run});
                run = -1;
            }
        }
        if (run >= 0) differing.push_back(Rect{r.x, run, r.w, r.y + r.h - run});
    }
}

PictureScaler::PictureScaler(Size picture, Aspect aspect, Size drawable)
    : picture_(picture), drawable_(drawable), placement_(picture_placement(picture, aspect, drawable)),
      columns_(scale_taps(picture.w, placement_.w)), rows_(scale_taps(picture.h, placement_.h)),
      column_span_(spans(columns_, picture.w)), row_span_(spans(rows_, picture.h)), column_pairs_(pairs(columns_)),
      row_pairs_(pairs(rows_)) {
    // Each picture column's first drawable column (the columns starting at
    // it run to the next one's), and the column that straddles it and the
    // next, if one does.
    if (!column_pairs_.empty()) {
        column_start_.assign(static_cast<std::size_t>(picture.w) + 1, placement_.w);
        straddle_at_.assign(static_cast<std::size_t>(picture.w), -1);
        for (int c = placement_.w - 1; c >= 0; --c) {
            const Pair& p = column_pairs_[static_cast<std::size_t>(c)];
            column_start_[static_cast<std::size_t>(p.first)] = c;
            if (p.two) straddle_at_[static_cast<std::size_t>(p.first)] = c;
        }
        for (int x = picture.w - 1; x >= 0; --x)
            column_start_[static_cast<std::size_t>(x)] =
                std::min(column_start_[static_cast<std::size_t>(x)], column_start_[static_cast<std::size_t>(x) + 1]);
    }
}

std::vector<PictureScaler::Pair> PictureScaler::pairs(const Axis& axis) {
    std::vector<Pair> out;
    for (const std::vector<ScaleTap>& taps : axis) {
        if (taps.size() > 2) return {};
        Pair p;
        p.first = p.second = taps[0].source;
        p.first_weight = static_cast<float>(taps[0].weight);
        p.whole = taps.size() == 1 && p.first_weight == 1.0f;  // its value as it is
        if (taps.size() == 2) {
            if (taps[1].source != taps[0].source + 1) return {};  // not neighbours
            p.two = true;
            p.second = taps[1].source;
            p.second_weight = static_cast<float>(taps[1].weight);
        }
        out.push_back(p);
    }
    return out;
}

// For each picture pixel along one axis, and one past the last, the first
// drawable pixel that reads it or a later one, and the first that reads only
// later ones: the drawable pixels that read picture pixels from..to-1 are
// then from the first of `from` to the second of `to`, found in two looks
// (a search through the taps would chase a pointer each step, each of them
// cold when the window wakes for its next picture).
PictureScaler::Span PictureScaler::spans(const Axis& axis, int pixels) {
    Span out;
    for (int x = 0; x <= pixels; ++x) {
        auto begin = std::partition_point(axis.begin(), axis.end(),
                                          [&](const std::vector<ScaleTap>& t) { return t.back().source < x; });
        auto end = std::partition_point(axis.begin(), axis.end(),
                                        [&](const std::vector<ScaleTap>& t) { return t.front().source < x; });
        out.reads_from.push_back(static_cast<int>(begin - axis.begin()));
        out.reads_after.push_back(static_cast<int>(end - axis.begin()));
    }
    return out;
}

Rect PictureScaler::reach(Rect changed) const {
    int x0 = std::max(0, changed.x), y0 = std::max(0, changed.y);
    int x1 = std::min(picture_.w, changed.x + changed.w), y1 = std::min(picture_.h, changed.y + changed.h);
    if (x0 >= x1 || y0 >= y1) return Rect{};
    const int c0 = column_span_.reads_from[static_cast<std::size_t>(x0)];
    const int c1 = column_span_.reads_after[static_cast<std::size_t>(x1)];
    const int r0 = row_span_.reads_from[static_cast<std::size_t>(y0)];
    const int r1 = row_span_.reads_after[static_cast<std::size_t>(y1)];
    if (c0 >= c1 || r0 >= r1) return Rect{};
    return Rect{placement_.x + c0, placement_.y + r0, c1 - c0, r1 - r0};
}

namespace {

inline std::uint32_t pack(unsigned r, unsigned g, unsigned b, const PixelLayout& l) {
    return l.opaque | (r << l.red_shift) | (g << l.green_shift) | (b << l.blue_shift);
}

// Each byte as a float, looked up rather than converted.
constexpr std::array<float, 256> byte_as_float = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<float>(i);
    return t;
}();

// A pixel's four bytes as one word, to compare.
inline std::uint32_t word(const std::uint8_t* p) {
    std::uint32_t w = 0;
    std::memcpy(&w, p, 4);
    return w;
}

// A sum of shares of bytes as a byte, rounded as scale_image rounds it.
inline unsigned rounded(float sum) { return static_cast<unsigned>(std::min(255.0f, sum + 0.5f)); }

}  // namespace

void PictureScaler::scale(const std::uint8_t* rgba, Rect changed, std::uint32_t* pixels, int pitch,
                          PixelLayout layout) const {
    Rect out = reach(changed);
    if (out.empty()) return;
    const std::size_t stride = static_cast<std::size_t>(picture_.w) * 4;
    const int c0 = out.x - placement_.x, c1 = c0 + out.w;
    const bool flat = !column_pairs_.empty() && !row_pairs_.empty();
    for (int r = out.y - placement_.y; r < out.y - placement_.y + out.h; ++r) {
        auto* line = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(pixels) +
                                                      static_cast<std::size_t>(placement_.y + r) * pitch) +
                     placement_.x;
        if (flat) {
            // A row made of the same picture rows as the one above it is that row again.
            const int top = out.y - placement_.y;
            if (r > top && row_pairs_[static_cast<std::size_t>(r)] == row_pairs_[static_cast<std::size_t>(r - 1)]) {
                const auto* above = reinterpret_cast<const std::uint32_t*>(
                                        reinterpret_cast<const std::uint8_t*>(pixels) +
                                        static_cast<std::size_t>(placement_.y + r - 1) * pitch) +
                                    placement_.x;
                std::memcpy(line + c0, above + c0, static_cast<std::size_t>(c1 - c0) * sizeof *line);
            } else {
                scale_line(rgba, r, c0, c1, line, layout);
            }
            continue;
        }
        // Across first, into floats, then down, as a snapshot's picture is made.
        const std::vector<ScaleTap>& down = rows_[static_cast<std::size_t>(r)];
        for (int c = c0; c < c1; ++c) {
            const std::vector<ScaleTap>& across = columns_[static_cast<std::size_t>(c)];
            float sum[3] = {0, 0, 0};
            for (const ScaleTap& ty : down) {
                const std::uint8_t* row = rgba + static_cast<std::size_t>(ty.source) * stride;
                float across_sum[3] = {0, 0, 0};
                for (const ScaleTap& tx : across) {
                    const std::uint8_t* p = row + static_cast<std::size_t>(tx.source) * 4;
                    const auto w = static_cast<float>(tx.weight);
                    for (int k = 0; k < 3; ++k) across_sum[k] += w * p[k];
                }
                const auto w = static_cast<float>(ty.weight);
                for (int k = 0; k < 3; ++k) sum[k] += w * across_sum[k];
            }
            line[c] = pack(rounded(sum[0]), rounded(sum[1]), rounded(sum[2]), layout);
        }
    }
}

// One drawable row from at most two picture rows, each pixel from at most
// two picture pixels: the same sums as above, in the same order (a whole
// pixel's share is 1, which leaves its value as it is). One pass along the
// picture's row, a run of pixels at a time (text is mostly runs of one
// colour): the run's pixel is blended down once and fills the drawable
// columns that start in the run; a column that straddles two picture pixels
// is then taken across first, then down, unless the four pixels are all one
// colour, which the pixel then is, as the sums give it (the shares add up to
// one, and the rounding takes back what floats lose).
void PictureScaler::scale_line(const std::uint8_t* rgba, int r, int c0, int c1, std::uint32_t* line,
                               PixelLayout layout) const {
    const std::size_t stride = static_cast<std::size_t>(picture_.w) * 4;
    const Pair& down = row_pairs_[static_cast<std::size_t>(r)];
    const std::uint8_t* top = rgba + static_cast<std::size_t>(down.first) * stride;
    const std::uint8_t* bottom = rgba + static_cast<std::size_t>(down.second) * stride;
    const int x0 = column_pairs_[static_cast<std::size_t>(c0)].first;
    const int x1 = column_pairs_[static_cast<std::size_t>(c1 - 1)].first + 1;
    auto straddle = [&](int x, std::uint32_t ta, std::uint32_t pa, std::uint32_t tb, std::uint32_t pb) {
        const int c = straddle_at_[static_cast<std::size_t>(x)];
        if (c < c0 || c >= c1) return;
        if (tb == ta && (down.whole || (pa == ta && pb == ta))) return;  // filled with its colour already
        const Pair& across = column_pairs_[static_cast<std::size_t>(c)];
        const std::size_t at = static_cast<std::size_t>(x) * 4;
        float u[3];
        take_across(top + at, top + at + 4, across, u);
        if (down.whole) {
            line[c] = pack(rounded(u[0]), rounded(u[1]), rounded(u[2]), layout);
            return;
        }
        float l[3];
        take_across(bottom + at, bottom + at + 4, across, l);
        line[c] = pack(rounded(down.first_weight * u[0] + down.second_weight * l[0]),
                       rounded(down.first_weight * u[1] + down.second_weight * l[1]),
                       rounded(down.first_weight * u[2] + down.second_weight * l[2]), layout);
    };
    // A run: each pixel as the one before it, and over the same one. The
    // columns straddling two of its pixels are its colour too, unless it is
    // blended from two colours.
    std::uint32_t last_top = 0, last_bottom = 0;
    for (int x = x0; x < x1;) {
        const std::uint8_t* a = top + static_cast<std::size_t>(x) * 4;
        const std::uint8_t* p = bottom + static_cast<std::size_t>(x) * 4;
        const std::uint32_t ta = word(a), pa = word(p);
        if (x > x0) straddle(x - 1, last_top, last_bottom, ta, pa);
        const std::uint32_t value = down.whole ? pack(a[0], a[1], a[2], layout) : blended_down(a, p, down, layout);
        int end = x + 1;
        while (end < x1 && word(top + static_cast<std::size_t>(end) * 4) == ta &&
               word(bottom + static_cast<std::size_t>(end) * 4) == pa)
            ++end;
        const int from = std::max(column_start_[static_cast<std::size_t>(x)], c0);
        const int to = std::min(column_start_[static_cast<std::size_t>(end)], c1);
        if (from < to) std::fill(line + from, line + to, value);
        if (!down.whole && pa != ta)
            for (int k = x; k + 1 < end; ++k) straddle(k, ta, pa, ta, pa);
        last_top = ta, last_bottom = pa;
        x = end;
    }
    if (x1 < picture_.w) {
        const std::size_t at = static_cast<std::size_t>(x1) * 4;
        straddle(x1 - 1, last_top, last_bottom, word(top + at), word(bottom + at));
    }
}

// A picture pixel `a` and the one below it, `p`, blended down.
std::uint32_t PictureScaler::blended_down(const std::uint8_t* a, const std::uint8_t* p, const Pair& down,
                                          PixelLayout layout) {
    unsigned rgb[3];
    for (int k = 0; k < 3; ++k) {
        float sum = down.first_weight * byte_as_float[a[k]];
        if (down.two) sum += down.second_weight * byte_as_float[p[k]];
        rgb[k] = rounded(sum);
    }
    return pack(rgb[0], rgb[1], rgb[2], layout);
}

// Two neighbouring picture pixels taken across into floats: one picture
// pixel, all of it, as it is.
void PictureScaler::take_across(const std::uint8_t* a, const std::uint8_t* b, const Pair& across, float* out) {
    if (across.whole) {
        for (int k = 0; k < 3; ++k) out[k] = byte_as_float[a[k]];
        return;
    }
    for (int k = 0; k < 3; ++k)
        out[k] = across.first_weight * byte_as_float[a[k]] + across.second_weight * byte_as_float[b[k]];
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
