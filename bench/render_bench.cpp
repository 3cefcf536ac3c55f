// The terminal renderer: bytes and time per frame for steady play, the
// credits scroller and a full redraw, on screens from real games.
#include <benchmark/benchmark.h>

#include <vector>

#include "devices/terminal/renderer.hpp"
#include "game_screens.hpp"

namespace kuvero {
namespace {

const GameScreens& frames() { return game_screens(); }

ColourDepth depth_of(const benchmark::State& state) { return static_cast<ColourDepth>(state.range(0)); }

// The second argument: 1 where the terminal draws double-width lines.
Layout terminal_layout(const benchmark::State& state, const Screen& s) {
    return choose_layout(s.cols(), 80, 25, state.range(1) != 0);
}

// Successive frames, each sent as the change from the one before.
void render_sequence(benchmark::State& state, const std::vector<Screen>& screens) {
    Renderer renderer(depth_of(state));
    Layout layout = terminal_layout(state, screens.front());
    renderer.render(screens.front(), layout);
    std::size_t next = 1;
    double bytes = 0;
    for (auto _ : state) {
        std::string out = renderer.render(screens[next], layout);
        bytes += static_cast<double>(out.size());
        benchmark::DoNotOptimize(out);
        if (++next == screens.size()) next = 0;
    }
    state.counters["bytes_per_frame"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
}

void BM_RenderSteadyTick(benchmark::State& state) { render_sequence(state, frames().ticks); }
void BM_RenderScrollerFrame(benchmark::State& state) { render_sequence(state, frames().scroller); }

void BM_RenderFullRedraw(benchmark::State& state) {
    const std::vector<Screen>& screens = frames().ticks;
    Renderer renderer(depth_of(state));
    Layout layout = terminal_layout(state, screens.front());
    std::size_t next = 0;
    double bytes = 0;
    for (auto _ : state) {
        renderer.invalidate();
        std::string out = renderer.render(screens[next], layout);
        bytes += static_cast<double>(out.size());
        benchmark::DoNotOptimize(out);
        if (++next == screens.size()) next = 0;
    }
    state.counters["bytes_per_frame"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
}

// The first argument is the colour depth: 0 truecolor, 1 the 256-colour
// palette, 2 the 16 ANSI colours, 3 eight colours; the second, double-width
// lines (1) or two columns a letter (0).
BENCHMARK(BM_RenderSteadyTick)->ArgsProduct({{0, 1, 2, 3}, {0, 1}});
BENCHMARK(BM_RenderScrollerFrame)->ArgsProduct({{0, 1, 2, 3}, {0, 1}});
BENCHMARK(BM_RenderFullRedraw)->ArgsProduct({{0, 1, 2, 3}, {0, 1}});

}  // namespace
}  // namespace kuvero
