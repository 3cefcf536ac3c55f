// The cost of rendering the speaker, per second of sound, as the audio
// callback does it: one buffer of 1024 samples at 48 kHz at a time.
#include <benchmark/benchmark.h>

#include <vector>

#include "console/random.hpp"
#include "devices/audio/speaker_stream.hpp"
#include "devices/audio/synth.hpp"

namespace {

constexpr int rate = 48000;
constexpr std::size_t buffer = 1024;

// One buffer of a steady tone (or of silence, hz 0).
void SteadyToneBuffer(benchmark::State& state) {
    kuvero::SquareSynth synth(rate);
    synth.set_tone(static_cast<int>(state.range(0)));
    std::vector<std::int16_t> out(buffer);
    for (auto _ : state) {
        synth.render(out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(buffer));
}
BENCHMARK(SteadyToneBuffer)->Arg(0)->Arg(100)->Arg(2000)->Arg(8000);

// The busiest sound of the game, the sweep (a change every millisecond), fed
// through the stream the way the game thread and the callback meet.
void SweepThroughTheStream(benchmark::State& state) {
    std::vector<std::int16_t> out(buffer);
    for (auto _ : state) {
        kuvero::SpeakerStream stream(rate, buffer);
        kuvero::Random random;
        kuvero::Millis t = 0;
        for (int l = 200; l >= 1; --l) {
            stream.speaker(t, random.next() % 1000 + 5 * l + 1000, static_cast<std::int64_t>(t) * 1000000);
            stream.speaker(t + 1, 0, static_cast<std::int64_t>(t + 1) * 1000000);
            t += 2;
        }
        // 400 ms of sound and the latency: 20 buffers.
        for (int k = 0; k < 20; ++k)
            stream.fill(out.data(), out.size(), static_cast<std::int64_t>(k) * 21333333);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 20 * static_cast<std::int64_t>(buffer));
}
BENCHMARK(SweepThroughTheStream);

}  // namespace
