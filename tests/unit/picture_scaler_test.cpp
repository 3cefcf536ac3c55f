#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "console/screen.hpp"
#include "devices/pixels/text_frame.hpp"
#include "devices/window/picture_scaler.hpp"

namespace kuvero {
namespace {

std::string show(Size s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }
std::string show(Rect r) {
    return std::to_string(r.w) + "x" + std::to_string(r.h) + "+" + std::to_string(r.x) + "+" + std::to_string(r.y);
}

const Size vga{720, 400};

TEST(PictureScaler, OpeningWindowSize) {
    struct Case {
        Size desktop;
        Aspect aspect;
        Size want;
    };
    const std::vector<Case> cases = {
        {{1280, 1024}, Aspect::four_by_three, {720, 540}},
        {{1920, 1080}, Aspect::four_by_three, {720, 540}},    // 1440x1080 is more than three quarters
        {{1920, 1080}, Aspect::square, {1440, 800}},
        {{2560, 1440}, Aspect::four_by_three, {1440, 1080}},
        {{3840, 2160}, Aspect::four_by_three, {2160, 1620}},
        {{3840, 2160}, Aspect::square, {2880, 1600}},
        {{800, 600}, Aspect::four_by_three, {720, 540}},      // never less than one
        {{640, 480}, Aspect::square, {720, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(show(c.desktop) + (c.aspect == Aspect::square ? " square" : " 4:3"));
        EXPECT_EQ(show(opening_window_size(vga, c.aspect, c.desktop)), show(c.want));
    }
}

TEST(PictureScaler, WindowSizeOnHiDpiDisplays) {
    struct Case {
        Size points, pixels, want;
    } cases[] = {
        {{1440, 800}, {1440, 800}, {1440, 800}},  // a point is a pixel
        {{1440, 800}, {2880, 1600}, {720, 400}},  // two pixels a point: half as many points
        {{960, 540}, {1440, 810}, {960, 533}},    // one and a half
        {{0, 0}, {0, 0}, {1440, 800}},            // no size told: as asked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(show(c.points) + " points, " + show(c.pixels) + " pixels");
        EXPECT_EQ(show(window_size_for_pixels(Size{1440, 800}, c.points, c.pixels)), show(c.want));
    }
}

// A window opens wholly within the part of its display that panels leave,
// frame included, and centred there; a size that does not fit becomes the
// largest of the picture's shape that does.
TEST(PictureScaler, OpeningWindowPlace) {
    struct Case {
        const char* what;
        std::optional<Size> kept;
        Aspect aspect;
        Size desktop;
        Rect usable;
        FrameExtents frame;
        Size points, pixels;
        Rect want;
    };
    const FrameExtents none{}, openbox{1, 1, 20, 5};
    const Aspect four = Aspect::four_by_three, square = Aspect::square;
    const std::vector<Case> cases = {
        {"the opening size, centred", {}, four, {1024, 768}, {0, 0, 1024, 768}, none, {}, {}, {152, 114, 720, 540}},
        {"kept, and fits", Size{800, 450}, square, {1024, 768}, {0, 0, 1024, 768}, openbox, {}, {},
         {112, 166, 800, 450}},
        {"kept larger than the work area under a top panel", Size{3000, 2000}, four, {1280, 1024},
         {0, 40, 1280, 984}, openbox, {}, {}, {1, 60, 1278, 958}},
        {"the same at square pixels", Size{3000, 2000}, square, {1280, 1024}, {0, 40, 1280, 984}, openbox, {}, {},
         {1, 184, 1278, 710}},
        {"kept tall: only its height is too large", Size{800, 3000}, four, {1280, 1024}, {0, 0, 1280, 984}, none,
         {}, {}, {240, 192, 800, 600}},
        {"kept wide, a panel on the left", Size{3000, 600}, four, {1280, 1024}, {64, 0, 1216, 1024}, none, {}, {},
         {272, 212, 800, 600}},
        {"kept smaller than a quarter of the picture", Size{100, 50}, four, {1024, 768}, {0, 0, 1024, 768}, none,
         {}, {}, {422, 334, 180, 100}},
        {"on a display to the right", {}, four, {1920, 1080}, {1280, 0, 1920, 1040}, none, {}, {},
         {1880, 250, 720, 540}},
        {"the opening size larger than a small work area", {}, four, {1024, 768}, {0, 208, 1024, 560}, openbox, {},
         {}, {155, 228, 713, 535}},
        {"a work area smaller than the least window", {}, four, {1024, 768}, {10, 20, 160, 90}, openbox, {}, {},
         {11, 40, 180, 100}},
        {"HiDPI: the opening size in the display's own pixels", {}, four, {2880, 1800}, {0, 0, 1440, 900}, none,
         {1440, 1080}, {2880, 2160}, {360, 180, 720, 540}},
        {"HiDPI: a kept size is in points already", Size{1000, 750}, four, {2880, 1800}, {0, 0, 1440, 900}, none,
         {1000, 750}, {2000, 1500}, {220, 75, 1000, 750}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(show(opening_window_place(vga, c.aspect, c.kept, c.desktop, c.usable, c.frame, c.points, c.pixels)),
                  show(c.want));
    }
}

TEST(PictureScaler, PlacementLeavesBlackBarsAround) {
    struct Case {
        Size drawable;
        Aspect aspect;
        Rect want;
    };
    const std::vector<Case> cases = {
        {{720, 540}, Aspect::four_by_three, {0, 0, 720, 540}},
        {{1000, 540}, Aspect::four_by_three, {140, 0, 720, 540}},  // bars left and right
        {{720, 1000}, Aspect::four_by_three, {0, 230, 720, 540}},  // bars above and below
        {{1920, 1080}, Aspect::four_by_three, {240, 0, 1440, 1080}},
        {{1920, 1080}, Aspect::square, {0, 7, 1920, 1066}},
        {{720, 400}, Aspect::square, {0, 0, 720, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(show(c.drawable));
        EXPECT_EQ(show(picture_placement(vga, c.aspect, c.drawable)), show(c.want));
    }
}

// A picture given as grey levels, one byte a pixel, made into RGBA.
std::vector<std::uint8_t> grey_picture(const std::vector<int>& levels) {
    std::vector<std::uint8_t> out;
    for (int v : levels) out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 0xFF});
    return out;
}

constexpr std::uint32_t untouched = 0x12345678u;

// The red byte of each pixel of a drawable, untouched pixels as -1.
std::vector<int> reds(const std::vector<std::uint32_t>& pixels) {
    std::vector<int> out;
    for (std::uint32_t p : pixels) out.push_back(p == untouched ? -1 : static_cast<int>((p >> 16) & 0xFF));
    return out;
}

// One row of grey levels scaled to `drawable_w` pixels wide (in a drawable
// as high as the picture's shape asks); the first row of the result.
std::vector<int> scale_row(const std::vector<int>& picture, int drawable_w) {
    const int n = static_cast<int>(picture.size());
    const Size drawable{drawable_w, std::max(1, drawable_w / n)};
    PictureScaler s(Size{n, 1}, Aspect::square, drawable);
    EXPECT_EQ(s.placement().w, drawable_w);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(drawable.w * drawable.h), untouched);
    std::vector<std::uint8_t> rgba = grey_picture(picture);
    s.scale_all(rgba.data(), out.data(), drawable.w * 4, PixelLayout{});
    out.resize(static_cast<std::size_t>(drawable_w));
    return reds(out);
}

// Each pixel is first scaled crisp to the largest whole multiple that fits,
// and only what is left over is smoothed: a black-white edge is sharp at a
// whole multiple and one pixel wide otherwise.
TEST(PictureScaler, CrispWholeMultipleThenSmoothed) {
    struct Case {
        const char* name;
        std::vector<int> picture;
        int width;
        std::vector<int> want;
    };
    const std::vector<Case> cases = {
        {"same size", {0, 255, 90}, 3, {0, 255, 90}},
        {"twice", {0, 255, 90}, 6, {0, 0, 255, 255, 90, 90}},
        {"three times", {0, 255}, 6, {0, 0, 0, 255, 255, 255}},
        // 1.5 times: no whole multiple but 1; the middle pixel lies halfway.
        {"one and a half", {0, 255}, 3, {0, 128, 255}},
        // 2.5 times: crisp to 4 pixels, then one blended pixel at the edge.
        {"two and a half", {0, 255}, 5, {0, 0, 128, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scale_row(c.picture, c.width), c.want);
    }
}

TEST(PictureScaler, ScalesRowsAsColumns) {
    // A picture 1 wide and 2 high, in a drawable 3 by 5: shown 2 by 5, its
    // rows two and a half times as high.
    PictureScaler s(Size{1, 2}, Aspect::square, Size{3, 5});
    EXPECT_EQ(show(s.placement()), show(Rect{0, 0, 2, 5}));
    std::vector<std::uint32_t> out(15, untouched);
    std::vector<std::uint8_t> rgba = grey_picture({0, 255});
    s.scale_all(rgba.data(), out.data(), 3 * 4, PixelLayout{});
    // A black bar fills the third column.
    EXPECT_EQ(reds(out), (std::vector<int>{0, 0, 0, 0, 0, 0, 128, 128, 0, 255, 255, 0, 255, 255, 0}));
}

TEST(PictureScaler, ChangedPartOnlyReachesItsOwnPixels) {
    // 4x2 picture shown at twice its size in a drawable with bars: x 1..8, y 0..3.
    PictureScaler s(Size{4, 2}, Aspect::square, Size{10, 4});
    ASSERT_EQ(show(s.placement()), show(Rect{1, 0, 8, 4}));
    EXPECT_EQ(show(s.reach(Rect{2, 1, 1, 1})), show(Rect{5, 2, 2, 2}));
    EXPECT_EQ(show(s.reach(Rect{0, 0, 4, 2})), show(Rect{1, 0, 8, 4}));
    EXPECT_TRUE(s.reach(Rect{4, 0, 3, 2}).empty());  // beyond the picture

    std::vector<std::uint8_t> rgba = grey_picture({10, 20, 30, 40, 50, 60, 70, 80});
    std::vector<std::uint32_t> out(40, untouched);
    s.scale(rgba.data(), Rect{2, 1, 1, 1}, out.data(), 10 * 4, PixelLayout{});
    std::vector<int> want(40, -1);
    for (int i : {25, 26, 35, 36}) want[static_cast<std::size_t>(i)] = 70;
    EXPECT_EQ(reds(out), want);
}

// A text screen of many colours, letters and line-drawing codes, drawn.
std::vector<std::uint8_t> busy_frame(int seed) {
    Screen screen;
    for (int row = 1; row <= Screen::rows; ++row)
        for (int col = 1; col <= Screen::max_cols; ++col) {
            const int n = row * 131 + col * 17 + seed * 7;
            screen.gotoxy(col, row);
            screen.textcolor(n % 16);
            screen.textbackground((n / 16) % 8);
            screen.put(static_cast<std::uint8_t>(row == 3 ? 0xC4 : 33 + n % 220));
        }
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(frame_bytes));
    draw_text_frame(screen, {true, true}, true, rgba.data());
    return rgba;
}

// Where the window's pixels differ from the snapshot's scaling of the same
// frame, as "x,y" of the first, or "" when they are the same.
std::string first_difference(const std::vector<std::uint32_t>& drawable, Size size, Rect at, const Image& want) {
    for (int y = 0; y < size.h; ++y)
        for (int x = 0; x < size.w; ++x) {
            std::uint32_t expected = 0xFF000000u;  // the bars
            if (x >= at.x && x < at.x + at.w && y >= at.y && y < at.y + at.h) {
                const std::uint8_t* p =
                    want.rgba.data() + (static_cast<std::size_t>(y - at.y) * static_cast<std::size_t>(want.width) +
                                        static_cast<std::size_t>(x - at.x)) * 4;
                expected = 0xFF000000u | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
            }
            if (drawable[static_cast<std::size_t>(y) * static_cast<std::size_t>(size.w) + static_cast<std::size_t>(x)] !=
                expected)
                return std::to_string(x) + "," + std::to_string(y);
        }
    return "";
}

// The window shows what a snapshot's picture shows, at any size: whole
// multiples, smoothed sizes and bars; and changed parts scaled into the
// drawable, a text row at a time and frame after frame (there and back, as
// a blink goes), leave it as each new frame scaled afresh.
TEST(PictureScaler, TheSnapshotsPixelsAtAnySizeAndAfterChanges) {
    const std::vector<std::uint8_t> before = busy_frame(0), after = busy_frame(1);
    // The cells from column 6 to 30 of text rows 2, 3 and 4 change, one row a frame.
    std::vector<Rect> changes;
    for (int row = 1; row <= 3; ++row) changes.push_back(Rect{5 * 9, row * 16, 25 * 9, 16});
    auto copy = [](std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& from, Rect r) {
        for (int y = r.y; y < r.y + r.h; ++y) {
            const std::size_t at = (static_cast<std::size_t>(y) * frame_width + static_cast<std::size_t>(r.x)) * 4;
            std::memcpy(to.data() + at, from.data() + at, static_cast<std::size_t>(r.w) * 4);
        }
    };
    struct Case {
        Size drawable;
        Aspect aspect;
    } cases[] = {
        {{720, 540}, Aspect::four_by_three},   {{1440, 1080}, Aspect::four_by_three},
        {{2160, 1620}, Aspect::four_by_three}, {{1000, 750}, Aspect::four_by_three},
        {{1100, 700}, Aspect::four_by_three},  {{720, 400}, Aspect::square},
        {{1440, 800}, Aspect::square},         {{1024, 768}, Aspect::square},
        // Full screen on the common displays.
        {{1920, 1080}, Aspect::square},        {{2560, 1440}, Aspect::square},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(show(c.drawable) + (c.aspect == Aspect::square ? " square" : " 4:3"));
        PictureScaler s(vga, c.aspect, c.drawable);
        const Rect at = s.placement();
        std::vector<std::uint32_t> out(static_cast<std::size_t>(c.drawable.w * c.drawable.h), untouched);
        s.scale_all(before.data(), out.data(), c.drawable.w * 4, PixelLayout{});
        EXPECT_EQ(first_difference(out, c.drawable, at, scale_image(before.data(), 720, 400, at.w, at.h)), "");
        std::vector<std::uint8_t> shown = before;
        for (const auto* to : {&after, &before})
            for (const Rect& r : changes) {
                SCOPED_TRACE("text row " + std::to_string(r.y / 16 + 1) + (to == &after ? " changed" : " back"));
                copy(shown, *to, r);
                s.scale(shown.data(), r, out.data(), c.drawable.w * 4, PixelLayout{});
                EXPECT_EQ(first_difference(out, c.drawable, at, scale_image(shown.data(), 720, 400, at.w, at.h)), "");
            }
    }
}

// Of a changed part, only the runs of rows that differ are taken (and so
// scaled again); the picture takes the change within the part, not beside it.
TEST(PictureScaler, TakesTheRowsOfAChangeThatDiffer) {
    // 4 pixels a row, 6 rows; the part is columns 1 and 2 of every row.
    std::vector<std::uint8_t> shown(4 * 6 * 4, 0), now(4 * 6 * 4, 0);
    auto set = [&](int x, int y) { now[static_cast<std::size_t>(y * 4 + x) * 4] = 9; };
    set(1, 1), set(2, 2), set(2, 4), set(3, 5);  // the last beside the part
    std::vector<Rect> differing = {Rect{7, 7, 7, 7}};
    take_changes(shown.data(), now.data(), 4, {Rect{1, 0, 2, 6}}, differing);
    std::vector<std::string> runs;
    for (const Rect& r : differing) runs.push_back(show(r));
    EXPECT_EQ(runs, (std::vector<std::string>{"2x2+1+1", "2x1+1+4"}));
    std::vector<std::uint8_t> want = now;
    want[(5 * 4 + 3) * 4] = 0;
    EXPECT_EQ(shown, want);
    take_changes(shown.data(), now.data(), 4, {Rect{1, 0, 2, 6}}, differing);
    EXPECT_TRUE(differing.empty());
}

// The menu's scroller, a row of text, steps on: the window's pixels scaled
// again only over the rows of it that differ are the new frame's, scaled
// afresh, at full screen on the common displays.
TEST(PictureScaler, OnlyTheDifferingRowsOfAStepScaledAgain) {
    auto scroller = [](int step) {
        Screen screen;
        screen.textmode(Screen::mode_40);
        screen.textcolor(step % 2 ? 15 : 7);
        for (int col = 1; col <= 39; ++col) {
            screen.gotoxy(col, 1);
            screen.put(static_cast<std::uint8_t>("  Kuvero: credits, thanks and more  "[(col + step) % 36]));
        }
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(frame_bytes));
        draw_text_frame(screen, {true, true}, false, rgba.data());
        return rgba;
    };
    const Rect row{0, 0, 39 * 18, 16};
    const Size displays[] = {{1920, 1080}, {2560, 1440}};
    for (const Size display : displays)
        for (const Aspect aspect : {Aspect::square, Aspect::four_by_three}) {
            SCOPED_TRACE(show(display) + (aspect == Aspect::square ? " square" : " 4:3"));
            PictureScaler s(vga, aspect, display);
            const Rect at = s.placement();
            std::vector<std::uint32_t> out(static_cast<std::size_t>(display.w * display.h), untouched);
            std::vector<std::uint8_t> shown = scroller(0);
            s.scale_all(shown.data(), out.data(), display.w * 4, PixelLayout{});
            std::vector<Rect> differing;
            for (int step = 1; step <= 3; ++step) {
                take_changes(shown.data(), scroller(step).data(), frame_width, {row}, differing);
                int rows = 0;
                for (const Rect& r : differing) {
                    s.scale(shown.data(), r, out.data(), display.w * 4, PixelLayout{});
                    rows += r.h;
                }
                EXPECT_GT(rows, 0);
                EXPECT_LT(rows, 16);  // the letters' blank lines stay
                EXPECT_EQ(first_difference(out, display, at, scale_image(shown.data(), 720, 400, at.w, at.h)), "");
            }
        }
}

TEST(PictureScaler, PixelLayouts) {
    struct Case {
        PixelLayout layout;
        std::uint32_t want;
    };
    const std::vector<Case> cases = {
        {PixelLayout{16, 8, 0, 0xFF000000u}, 0xFF112233u},
        {PixelLayout{0, 8, 16, 0xFF000000u}, 0xFF332211u},
        {PixelLayout{24, 16, 8, 0x000000FFu}, 0x112233FFu},
        {PixelLayout{16, 8, 0, 0}, 0x00112233u},
    };
    const std::vector<std::uint8_t> rgba = {0x11, 0x22, 0x33, 0xFF};
    for (const Case& c : cases) {
        PictureScaler s(Size{1, 1}, Aspect::square, Size{1, 1});
        std::uint32_t out = untouched;
        s.scale_all(rgba.data(), &out, 4, c.layout);
        EXPECT_EQ(out, c.want);
    }
}

}  // namespace
}  // namespace kuvero
