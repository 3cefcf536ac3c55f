// The pixel renderer: time per 720x400 frame drawn whole and brought up to
// date cell by cell, on screens from real games, beside the terminal
// renderer's figures (render_bench.cpp).
#include <benchmark/benchmark.h>

#include <vector>

#include "devices/pixels/frame_scale.hpp"
#include "devices/pixels/text_frame.hpp"
#include "game_screens.hpp"

namespace kuvero {
namespace {

const GameScreens& frames() { return game_screens(); }

constexpr BlinkPhase lit{true, true};

// Every frame drawn whole, as a front-end without TextFrame would.
void BM_PixelsFullFrame(benchmark::State& state) {
    const std::vector<Screen>& screens = frames().ticks;
    std::vector<std::uint8_t> rgba(frame_bytes);
    std::size_t next = 0;
    for (auto _ : state) {
        draw_text_frame(screens[next], lit, true, rgba.data());
        benchmark::DoNotOptimize(rgba.data());
        benchmark::ClobberMemory();
        if (++next == screens.size()) next = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

// An 80-column screen full of text: every cell a glyph.
void BM_PixelsFullFrame80Columns(benchmark::State& state) {
    Screen screen;
    screen.textmode(Screen::mode_80);
    for (int i = 0; i < Screen::rows * Screen::max_cols - 1; ++i) {
        screen.textcolor(i % 16);
        screen.put(static_cast<std::uint8_t>(0x21 + i % 0xDE));
    }
    std::vector<std::uint8_t> rgba(frame_bytes);
    for (auto _ : state) {
        draw_text_frame(screen, lit, true, rgba.data());
        benchmark::DoNotOptimize(rgba.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// Successive frames, each brought up to date from the one before.
void changed_sequence(benchmark::State& state, const std::vector<Screen>& screens) {
    TextFrame frame;
    frame.update(screens.front(), lit, true);
    std::size_t next = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(frame.update(screens[next], lit, true));
        if (++next == screens.size()) next = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PixelsChangedTick(benchmark::State& state) { changed_sequence(state, frames().ticks); }
void BM_PixelsChangedScrollerFrame(benchmark::State& state) { changed_sequence(state, frames().scroller); }

// Only the blink phases move: the cursor's cell and any blinking text.
void BM_PixelsBlinkOnly(benchmark::State& state) {
    const Screen& screen = frames().ticks.front();
    TextFrame frame;
    std::uint64_t vga_frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(frame.update(screen, blink_phase(vga_frame), true));
        vga_frame += 8;
    }
    state.SetItemsProcessed(state.iterations());
}

// Nothing changed: what a front-end pays to learn that.
void BM_PixelsUnchanged(benchmark::State& state) {
    const Screen& screen = frames().ticks.front();
    TextFrame frame;
    frame.update(screen, lit, true);
    for (auto _ : state) benchmark::DoNotOptimize(frame.update(screen, lit, true));
    state.SetItemsProcessed(state.iterations());
}

// A frame at 4:3 (720x540), as pictures are written.
void BM_PixelsFourByThree(benchmark::State& state) {
    std::vector<std::uint8_t> rgba(frame_bytes);
    draw_text_frame(frames().ticks.front(), lit, true, rgba.data());
    for (auto _ : state) {
        Image image = frame_image(rgba.data(), Aspect::four_by_three);
        benchmark::DoNotOptimize(image.rgba.data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PixelsFullFrame);
BENCHMARK(BM_PixelsFullFrame80Columns);
BENCHMARK(BM_PixelsChangedTick);
BENCHMARK(BM_PixelsChangedScrollerFrame);
BENCHMARK(BM_PixelsBlinkOnly);
BENCHMARK(BM_PixelsUnchanged);
BENCHMARK(BM_PixelsFourByThree);

}  // namespace
}  // namespace kuvero
