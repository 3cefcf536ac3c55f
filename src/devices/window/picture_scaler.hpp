// Where the text screen's picture stands in a window, and how its pixels are
// scaled there. A PC monitor shows the 720x400 picture at 4:3; each pixel is
// first repeated a whole number of times, the least that reaches the size
// shown, and only then averaged down to it, so that the picture stays sharp
// at any size. The pixels are those of a snapshot's picture scaled to the
// same size (scale_image), to the bit. Around the picture the window is black.
//
// Scaling works on rectangles of the picture, so that a change of a few
// cells costs a few cells' worth of pixels, not the window's.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "devices/pixels/frame_rect.hpp"
#include "devices/pixels/frame_scale.hpp"

namespace kuvero {

// The shape of a `picture` shown at `aspect`, at scale 1: 4:3 keeps its width.
Size shown_size(Size picture, Aspect aspect);

// The window a picture opens in: its shown size at the largest whole
// multiple (at least 1) that fits within three quarters of the desktop.
Size opening_window_size(Size picture, Aspect aspect, Size desktop);

// The size to give a window, in the units its size is counted in, for it
// to hold `want` pixels: on a HiDPI display a window of `points` has
// `pixels` (more of them), and the picture is drawn in pixels.
Size window_size_for_pixels(Size want, Size points, Size pixels);

// What the window manager's frame (title bar, borders) takes on each side
// of a window, in the desktop's points.
struct FrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
    bool operator==(const FrameExtents&) const = default;
};

// Where a window opens and how large its inside is, in the desktop's points.
// Its size is the `kept` one, or else the opening size for the `desktop`
// (in pixels), drawn in pixels where a window of `points` has `pixels`.
// Together with its `frame` it lies wholly within `usable`, the part of the
// display that panels and docks leave to windows: a size that does not fit
// becomes the largest of the picture's shape that fits (never less than a
// quarter of the picture each way), and the window stands in the middle.
Rect opening_window_place(Size picture, Aspect aspect, const std::optional<Size>& kept, Size desktop, Rect usable,
                          FrameExtents frame, Size points, Size pixels);

// The largest rectangle of the picture's shown shape that fits in
// `drawable`, centred; what is left is the black bars.
Rect picture_placement(Size picture, Aspect aspect, Size drawable);

// Brings `picture` (the picture shown, `width` pixels a row, R,G,B,A bytes)
// to `rgba` over the rectangles `changed`, and gives in `differing` the runs
// of their rows that differed: only those need scaling and showing again (a
// changed row of text keeps its blank lines, and the window's pixels made
// from them stay as they are).
void take_changes(std::uint8_t* picture, const std::uint8_t* rgba, int width, const std::vector<Rect>& changed,
                  std::vector<Rect>& differing);

// A 32-bit pixel's layout in the window's memory: where each colour's byte
// goes (the fourth byte is set to all ones).
struct PixelLayout {
    int red_shift = 16;
    int green_shift = 8;
    int blue_shift = 0;
    std::uint32_t opaque = 0xFF000000u;
};

class PictureScaler {
public:
    // A picture of `picture` pixels shown in a drawable of `drawable` pixels.
    PictureScaler(Size picture, Aspect aspect, Size drawable);

    Rect placement() const { return placement_; }
    Size drawable() const { return drawable_; }

    // The part of the drawable that `changed` (a rectangle of the picture) reaches.
    Rect reach(Rect changed) const;

    // Scales the part of `rgba` (the whole picture, R,G,B,A bytes) that
    // `changed` covers into `pixels` (the drawable, `pitch` bytes a row).
    void scale(const std::uint8_t* rgba, Rect changed, std::uint32_t* pixels, int pitch, PixelLayout layout) const;
    // Fills the whole drawable black and scales the whole picture into it.
    void scale_all(const std::uint8_t* rgba, std::uint32_t* pixels, int pitch, PixelLayout layout) const;

private:
    using Axis = std::vector<std::vector<ScaleTap>>;  // for each drawable column (or row), its picture pixels
    struct Span {
        std::vector<int> reads_from, reads_after;
    };
    static Span spans(const Axis& axis, int pixels);
    // The same taps where none has more than two picture pixels (the
    // picture is not made smaller): flat, for the inner loop.
    struct Pair {
        int first = 0, second = 0;
        float first_weight = 0, second_weight = 0;
        bool two = false;
        bool whole = false;  // one picture pixel, all of it
        bool operator==(const Pair&) const = default;
    };
    static std::vector<Pair> pairs(const Axis& axis);
    void scale_line(const std::uint8_t* rgba, int r, int c0, int c1, std::uint32_t* line, PixelLayout layout) const;

    Size picture_;
    Size drawable_;
    Rect placement_;
    Axis columns_;
    Axis rows_;
    Span column_span_;
    Span row_span_;
    std::vector<Pair> column_pairs_;  // empty when some tap has more than two pixels
    std::vector<Pair> row_pairs_;
    std::vector<int> column_start_;  // for each picture column (and one past), its first drawable column
    std::vector<int> straddle_at_;   // for each picture column, the drawable column over it and the next, or -1
    // Inlined where they are used: called once for each straddling column
    // of a row, the calls themselves cost a sixth of a row's time.
    [[gnu::always_inline]] static inline std::uint32_t blended_down(const std::uint8_t* a, const std::uint8_t* p,
                                                                    const Pair& down, PixelLayout layout);
    [[gnu::always_inline]] static inline void take_across(const std::uint8_t* a, const std::uint8_t* b,
                                                          const Pair& across, float* out);
};

}  // namespace kuvero
