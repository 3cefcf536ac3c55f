// The hall of fame's cost of proving a score: a submitted demo replayed and
// its games found, for a one-minute and a 40-minute game (CPU time).
#include <benchmark/benchmark.h>

#include "hall/verify.hpp"
#include "pilot.hpp"

namespace kuvero {
namespace {

const pilot::Result& game_of(Millis minutes, const char* mode) {
    auto fly = [&] {
        pilot::Options options;
        options.modes = mode;
        options.game_limit = minutes * 60 * 1000;
        return pilot::fly(options);
    };
    if (minutes == 1) {
        static const pilot::Result one = fly();
        return one;
    }
    static const pilot::Result forty = fly();
    return forty;
}

void verify(benchmark::State& state, const pilot::Result& run) {
    int games = 0;
    for (auto _ : state) {
        hall::Verdict v = hall::verify_demo(run.demo_text, std::chrono::milliseconds(10000));
        games = static_cast<int>(v.games.size());
        benchmark::DoNotOptimize(games);
    }
    if (games != 1) state.SkipWithError("the game did not make the table");
    state.counters["clock_min"] = static_cast<double>(run.clock) / 60000.0;
    state.counters["demo_bytes"] = static_cast<double>(run.demo_text.size());
}

void BM_VerifyOneMinuteGame(benchmark::State& state) { verify(state, game_of(1, "x")); }
BENCHMARK(BM_VerifyOneMinuteGame)->Unit(benchmark::kMillisecond);

void BM_VerifyFortyMinuteGame(benchmark::State& state) { verify(state, game_of(40, "-")); }
BENCHMARK(BM_VerifyFortyMinuteGame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kuvero
