// The speaker stream between the game thread and the sound card: changes
// stamped on the machine clock, rendered by an audio callback that runs
// behind it in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "devices/audio/speaker_queue.hpp"
#include "devices/audio/speaker_stream.hpp"
#include "tone_analysis.hpp"

namespace kuvero {
namespace {

using testing::bursts;
using testing::Samples;

constexpr int rate = 48000;
constexpr std::size_t buffer = 1024;
constexpr std::uint64_t latency = SpeakerStream::latency_for(buffer);

std::int64_t ms_ns(double ms) { return static_cast<std::int64_t>(ms * 1e6); }

// A change the game makes at clock `t`, at real time `real_ms`.
struct Made {
    Millis t;
    int hz;
    double real_ms;
};

// Runs the callback buffer after buffer in real time, handing each change
// to the stream once its real time has come, until `until_ms`. A card whose
// clock runs `card_speed` times as fast as the machine's asks for samples
// that much sooner.
Samples play(SpeakerStream& stream, const std::vector<Made>& changes, double until_ms, double card_speed = 1) {
    Samples out;
    std::size_t next = 0;
    for (std::size_t pos = 0; pos < sample_at(static_cast<Millis>(until_ms), rate); pos += buffer) {
        const double now_ms = static_cast<double>(pos) * 1000 / rate / card_speed;
        for (; next < changes.size() && changes[next].real_ms <= now_ms; ++next)
            stream.speaker(changes[next].t, changes[next].hz, ms_ns(changes[next].real_ms));
        out.resize(pos + buffer);
        stream.fill(out.data() + pos, buffer, ms_ns(now_ms));
    }
    return out;
}

// The chirp and a piece of the sweep, made by a game whose clock runs in step
// with real time from `start`, `offset` ms behind on the real clock.
std::vector<Made> chirp_and_sweep(Millis start, double offset) {
    std::vector<Made> made;
    auto at = [&](Millis t, int hz) { made.push_back({t, hz, static_cast<double>(t) + offset}); };
    at(start, 8000);
    at(start + 5, 100);
    at(start + 10, 0);
    for (Millis k = 0; k < 40; ++k) {
        at(start + 100 + 2 * k, 1000 + 37 * static_cast<int>(k));
        at(start + 101 + 2 * k, 0);
    }
    return made;
}

std::vector<SpeakerEvent> as_events(const std::vector<Made>& made) {
    std::vector<SpeakerEvent> events;
    for (const Made& m : made) events.push_back({m.t, m.hz});
    return events;
}

std::size_t first_sound(const Samples& s) {
    return static_cast<std::size_t>(std::find_if(s.begin(), s.end(), [](std::int16_t v) { return v != 0; }) -
                                    s.begin());
}

// The device plays exactly what the offline renderer gives, one latency late.
void expect_same_sound(const Samples& live, std::size_t live_start, const Samples& offline, std::size_t offline_start) {
    ASSERT_LE(offline.size() - offline_start, live.size() - live_start);
    for (std::size_t j = 0; offline_start + j < offline.size(); ++j)
        ASSERT_EQ(live[live_start + j], offline[offline_start + j]) << j;
}

TEST(SpeakerStream, PlaysEveryToneAtItsClockLengthOneLatencyBehind) {
    // Changes arrive at any point within a callback's period, and the clock
    // does not fall on buffer boundaries.
    for (double offset : {0.0, 3.3, 11.7, 20.9}) {
        SCOPED_TRACE(offset);
        SpeakerStream stream(rate, buffer);
        const std::vector<Made> made = chirp_and_sweep(250, offset);
        const Samples live = play(stream, made, 600);
        const Samples offline = render_speaker(as_events(made), 450, rate);
        const std::size_t start = first_sound(live);
        EXPECT_NEAR(static_cast<double>(start), (250 + offset) * rate / 1000 + latency, 2.0);
        expect_same_sound(live, start, offline, first_sound(offline));
        EXPECT_EQ(stream.re_anchors(), 0u);
    }
}

TEST(SpeakerStream, AfterAStallPlaysOnFromNowWithoutSqueezingTones) {
    // The game stands still for two seconds of real time (suspended); its
    // clock does not move meanwhile, so the next chirp is late on the stream.
    SpeakerStream stream(rate, buffer);
    std::vector<Made> made = {{100, 8000, 100}, {105, 100, 105}, {110, 0, 110},
                              {300, 8000, 2300}, {305, 100, 2305}, {310, 0, 2310}};
    const Samples live = play(stream, made, 2500);
    const auto b = bursts(live);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(stream.re_anchors(), 1u);
    EXPECT_NEAR(static_cast<double>(b[1].begin), 2.3 * rate + latency, 2.0);
    for (const auto& burst : b) EXPECT_NEAR(static_cast<double>(burst.end - burst.begin), 0.010 * rate, 1.0);
}

TEST(SpeakerStream, ClockFarAheadOfRealTimeTakesANewAnchor) {
    // Without a new anchor the second chirp would wait ten seconds.
    SpeakerStream stream(rate, buffer);
    std::vector<Made> made = {{100, 8000, 100}, {110, 0, 110}, {10300, 8000, 300}, {10310, 0, 310}};
    const Samples live = play(stream, made, 500);
    const auto b = bursts(live);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(stream.re_anchors(), 1u);
    EXPECT_NEAR(static_cast<double>(b[1].begin), 0.3 * rate + latency, 2.0);
    EXPECT_NEAR(static_cast<double>(b[1].end - b[1].begin), 0.010 * rate, 1.0);
}

TEST(SpeakerStream, DriftBetweenCardAndMachineIsTakenUpInTheSilences) {
    // Ten seconds of 1 ms tones with 1 ms between them, on a card 2% fast or
    // slow: the anchor has to move many times, and never inside a tone.
    for (double speed : {0.98, 1.02}) {
        SCOPED_TRACE(speed);
        SpeakerStream stream(rate, buffer);
        std::vector<Made> made;
        for (Millis t = 100; t < 10100; t += 2) {
            made.push_back({t, 1500, static_cast<double>(t)});
            made.push_back({t + 1, 0, static_cast<double>(t + 1)});
        }
        const auto b = bursts(play(stream, made, 10500, speed));
        EXPECT_EQ(b.size(), made.size() / 2);
        for (const auto& burst : b) ASSERT_NEAR(static_cast<double>(burst.end - burst.begin), 48.0, 1.0);
        EXPECT_GT(stream.re_anchors(), 5u);
    }
}

TEST(SpeakerStream, WhenTheCallbackFallsBehindTheSpeakerEndsAsTheGameLeftIt) {
    SpeakerStream stream(rate, buffer);
    Millis t = 0;
    for (std::size_t k = 0; k < SpeakerStream::queue_capacity + 100; ++k, ++t)
        stream.speaker(t, k % 2 ? 0 : 1500, ms_ns(static_cast<double>(t)));
    stream.speaker(t, 2000, ms_ns(static_cast<double>(t)));
    EXPECT_GT(stream.lost_changes(), 0u);
    Samples out(buffer);
    stream.fill(out.data(), buffer, ms_ns(static_cast<double>(t)));
    EXPECT_GT(testing::pitch_between(out, 0, buffer, rate), 1900);
    stream.speaker(t + 1, 0, ms_ns(static_cast<double>(t + 1)));
    for (int k = 0; k < 3; ++k) stream.fill(out.data(), buffer, ms_ns(static_cast<double>(t) + 30 * k));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t v) { return v == 0; }));
}

TEST(SpeakerQueue, HandsChangesAcrossThreadsInOrder) {
    SpeakerQueue<64> queue;
    constexpr Millis count = 200000;
    std::thread game([&] {
        for (Millis t = 1; t <= count; ++t)
            while (!queue.push({t, 1, 0})) std::this_thread::yield();
    });
    Millis expected = 1;
    while (expected <= count) {
        if (const QueuedChange* c = queue.front()) {
            ASSERT_EQ(c->t, expected);
            queue.pop();
            ++expected;
        }
    }
    game.join();
    EXPECT_EQ(queue.front(), nullptr);
}

}  // namespace
}  // namespace kuvero
