// The window's scaling: the time to bring the drawable up to date for the
// menu's scroller row (what changes every 40 ms in the menu), and for a
// whole frame, at the sizes a window and a full screen take.
#include <benchmark/benchmark.h>

#include <vector>

#include "devices/pixels/text_frame.hpp"
#include "devices/window/picture_scaler.hpp"
#include "game_screens.hpp"

namespace kuvero {
namespace {

struct Shape {
    Size drawable;
    Aspect aspect;
};

// 720x540 and 1440x1080 windows at 4:3, 1440x800 square; full screen on
// 1920x1080 and 2560x1440 displays, at 4:3 and square.
const Shape shapes[] = {
    {{720, 540}, Aspect::four_by_three},   {{1440, 1080}, Aspect::four_by_three}, {{1440, 800}, Aspect::square},
    {{1920, 1080}, Aspect::four_by_three}, {{1920, 1080}, Aspect::square},        {{2560, 1440}, Aspect::four_by_three},
    {{2560, 1440}, Aspect::square},
};

void scale(benchmark::State& state, Rect changed) {
    const Shape& shape = shapes[state.range(0)];
    state.SetLabel(std::to_string(shape.drawable.w) + "x" + std::to_string(shape.drawable.h) +
                   (shape.aspect == Aspect::square ? " square" : " 4:3"));
    const std::vector<Screen>& scroller = game_screens().scroller;
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::size_t i = 0; i < 8 && i < scroller.size(); ++i) {
        frames.emplace_back(static_cast<std::size_t>(frame_bytes));
        draw_text_frame(scroller[i], {true, true}, true, frames.back().data());
    }
    PictureScaler scaler(Size{frame_width, frame_height}, shape.aspect, shape.drawable);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(shape.drawable.w) *
                                      static_cast<std::size_t>(shape.drawable.h));
    std::size_t next = 0;
    for (auto _ : state) {
        scaler.scale(frames[next].data(), changed, pixels.data(), shape.drawable.w * 4, PixelLayout{});
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
        if (++next == frames.size()) next = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

// The scroller is the second text row.
void BM_WindowScaleScrollerRow(benchmark::State& state) { scale(state, Rect{0, 16, frame_width, 16}); }
void BM_WindowScaleWholeFrame(benchmark::State& state) { scale(state, Rect{0, 0, frame_width, frame_height}); }

BENCHMARK(BM_WindowScaleScrollerRow)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowScaleWholeFrame)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kuvero
