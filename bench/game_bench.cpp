// The game's own cost: replaying long games headlessly, and one tick as the
// worm grows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "app/headless_run.hpp"
#include "console/files.hpp"
#include "console/machine.hpp"
#include "console/null_device.hpp"
#include "console/text_sink.hpp"
#include "pilot.hpp"
#include "table/state.hpp"

namespace kuvero {
namespace {

// Played on the first call and kept in a static, so that later calls give the same run. The pilot
// ends its one game by a crash once 40 minutes of game clock have passed.
const pilot::Result& long_game() {
    static const pilot::Result result = [] {
        pilot::Options options;
        options.modes = "-";
        options.game_limit = 40 * 60 * 1000;
        return pilot::fly(options);
    }();
    return result;
}

const pilot::Result& many_games() {
    static const pilot::Result result = [] {
        pilot::Options options;
        options.seed = 7;
        options.games = 12;
        options.modes = "x0+-";
        options.game_limit = 10 * 60 * 1000;
        // Drawn only in ticks where the pilot presses no other key: about one such tick in fifty
        // gets a stray key.
        options.stray_keys = 0.02;
        return pilot::fly(options);
    }();
    return result;
}

void replay(benchmark::State& state, const pilot::Result& run) {
    NullSink out;
    Millis clock = 0;
    auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        HeadlessResult r = run_headless(run.demo, out);
        clock = r.clock;
        benchmark::DoNotOptimize(clock);
    }
    std::chrono::duration<double, std::milli> real = std::chrono::steady_clock::now() - started;
    // The replay must stop at the very clock time the pilot's run did, or the figures are for
    // another game. Only the last iteration's clock is compared.
    if (clock != run.clock) state.SkipWithError("the replay did not end where the pilot's run did");
    long ticks = 0;
    std::int16_t longest = 0;
    for (const auto& g : run.games) ticks += g.ticks, longest = std::max(longest, g.longest);
    // The clock is that of one replay, so it is multiplied by the iterations: 2,400,000 ms
    // replayed 10 times in 2,000 ms gives 12,000.
    state.counters["clock_ms_per_real_ms"] =
        static_cast<double>(clock) * static_cast<double>(state.iterations()) / real.count();
    state.counters["ticks_per_s"] =
        benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["clock_min"] = static_cast<double>(clock) / 60000.0;
    state.counters["games"] = static_cast<double>(run.games.size());
    state.counters["longest_worm"] = longest;
}

void BM_ReplayLongGame(benchmark::State& state) { replay(state, long_game()); }
BENCHMARK(BM_ReplayLongGame)->Unit(benchmark::kMillisecond);

void BM_ReplayManyGames(benchmark::State& state) { replay(state, many_games()); }
BENCHMARK(BM_ReplayManyGames)->Unit(benchmark::kMillisecond);

// Steers along the cycle and stops the game after a number of ticks.
class TickDevice : public NullDevice {
public:
    TickDevice(const GameState& g, long ticks) : g_(g), left_(ticks) {}
    void poll(Millis now, const Screen&, KeyBuffer& keys) override {
        // Further looks at the keyboard at one clock time are not new ticks and must not use up
        // the count.
        if (now == last_) return;
        last_ = now;
        // With 1000 ticks, the first 1000 counted looks steer and the next one throws, which
        // unwinds out of peli().
        if (left_-- == 0) throw Halt{Halt::Reason::replay_end};
        int d = pilot::follow_cycle(g_);
        if (d != g_.suunta) keys.push(pilot::steering_key(d, false));
    }

private:
    const GameState& g_;
    long left_;
    // All bits set, so that a first look at clock 0 is not taken for a repeat.
    Millis last_ = ~Millis{0};
};

// One tick of a worm of the given length (no apples on the field, so the
// length holds), steering included, as the game runs it.
void BM_Tick(benchmark::State& state) {
    const long ticks = 1000;
    const int length = static_cast<int>(state.range(0));
    MemoryFiles files;
    TableState table;
    for (auto _ : state) {
        // A run changes the state, so each iteration builds a new game and worm outside the
        // timing.
        state.PauseTiming();
        GameState g;
        TickDevice device(g, ticks);
        Machine m(device, files);
        Game game(m, g, table);
        game.graffamoodi();
        // For length 50 the head lies at cycle index 90 and the tail at 41.
        pilot::lay_worm(game, g, length);
        state.ResumeTiming();
        try {
            game.peli();
        } catch (const Halt&) {
        }
        if (g.mpit != length) state.SkipWithError("the worm changed length");
    }
    // Inverted, the rate becomes time per tick: an iteration of 2 ms over 1000 ticks shows as 2
    // microseconds.
    state.counters["per_tick"] = benchmark::Counter(static_cast<double>(ticks),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_Tick)->Arg(1)->Arg(50)->Arg(200)->Arg(496)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kuvero
