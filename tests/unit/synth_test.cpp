// The speaker synthesizer, checked by reading the tones back out of what it
// renders: pitch, length and silence.
#include <gtest/gtest.h>

#include <cmath>

#include "console/random.hpp"
#include "devices/audio/synth.hpp"
#include "devices/audio/wav_file.hpp"
#include "tone_analysis.hpp"

namespace kuvero {
namespace {

using testing::bursts;
using testing::pitch_between;
using testing::pitch_from_onset;
using testing::Samples;

constexpr int full_level = static_cast<int>(SquareSynth::level * 32767);
constexpr int loud = full_level / 2;

// What the timer chip plays for sound(hz), worked out the way the chip does.
double chip_pitch(int hz) {
    const int divisor = 1193181 / hz;  // the chip takes a whole divisor
    return 1193181.0 / divisor;
}

double relative_error(double measured, double expected) { return std::abs(measured - expected) / expected; }

class AtRate : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Rates, AtRate, ::testing::Values(48000, 44100, 96000));

TEST_P(AtRate, SteadyTonesHaveTheTimerChipsPitch) {
    const int rate = GetParam();
    for (int hz : {100, 1005, 1300, 2000, 2999, 4000, 8000}) {
        SCOPED_TRACE(hz);
        const Samples s = render_speaker({{0, hz}}, 1000, rate);
        const double measured = pitch_between(s, 0, s.size(), rate);
        // Tight enough to tell 8007.9 Hz, what sound(8000) really gives, from 8000.
        EXPECT_LT(relative_error(measured, chip_pitch(hz)), 0.0002) << measured;
    }
}

TEST_P(AtRate, ChirpIsTwoTonesOfFiveMillisecondsThenSilence) {
    const int rate = GetParam();
    const Samples s = render_speaker({{0, 0}, {20, 8000}, {25, 100}, {30, 0}}, 60, rate);
    const auto b = bursts(s);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NEAR(static_cast<double>(b[0].begin), 20.0 * rate / 1000, 1.0);
    EXPECT_NEAR(static_cast<double>(b[0].end), 30.0 * rate / 1000, 1.0);
    const std::size_t change = sample_at(25, rate);
    EXPECT_LT(relative_error(pitch_from_onset(s, b[0].begin, change - 1, rate), chip_pitch(8000)), 0.01);
    // 100 Hz for 5 ms is half a period: the wave holds one side nearly all
    // the time, changing sign at most once.
    EXPECT_LE(testing::sign_changes(s, change + 1, b[0].end).size(), 1u);
    // One sample of soft edge on either side; beyond it true silence.
    for (std::size_t j = 0; j + 1 < sample_at(20, rate); ++j) ASSERT_EQ(s[j], 0) << j;
    for (std::size_t j = sample_at(30, rate) + 1; j < s.size(); ++j) ASSERT_EQ(s[j], 0) << j;
}

// The game-over sweep as the game sounds it: 200 tones of 1 ms, each followed
// by 1 ms of silence, their pitches from the random generator.
std::vector<SpeakerEvent> sweep(Millis start, std::vector<int>& pitches) {
    std::vector<SpeakerEvent> events;
    Random random;
    for (int l = 200; l >= 1; --l) {
        const int hz = random.next() % 1000 + 5 * l + 1000;
        pitches.push_back(hz);
        const Millis t = start + 2 * static_cast<Millis>(200 - l);
        events.push_back({t, hz});
        events.push_back({t + 1, 0});
    }
    return events;
}

TEST_P(AtRate, SweepIsTwoHundredOneMillisecondTonesWithSilenceBetween) {
    const int rate = GetParam();
    std::vector<int> pitches;
    const Samples s = render_speaker(sweep(3, pitches), 410, rate);
    const auto b = bursts(s);
    ASSERT_EQ(b.size(), 200u);
    const double one_ms = rate / 1000.0;
    for (std::size_t k = 0; k < b.size(); ++k) {
        SCOPED_TRACE(k);
        const double start = (3.0 + 2.0 * static_cast<double>(k)) * one_ms;
        EXPECT_NEAR(static_cast<double>(b[k].begin), start, 1.0);
        EXPECT_NEAR(static_cast<double>(b[k].end - b[k].begin), one_ms, 1.0);
        const double measured = pitch_from_onset(s, sample_at(3 + 2 * k, rate), b[k].end - 1, rate);
        EXPECT_LT(relative_error(measured, chip_pitch(pitches[k])), 0.01) << measured;
        // Between tones: silence but for the one soft-edge sample each side.
        const std::size_t off = sample_at(4 + 2 * k, rate), next = sample_at(5 + 2 * k, rate);
        for (std::size_t j = off + 1; j + 1 < next; ++j) ASSERT_EQ(s[j], 0) << j;
    }
}

TEST_P(AtRate, WallTonesFallFromFourThousandHertzFiveMillisecondsEach) {
    const int rate = GetParam();
    // Each cleared block: a 5 ms wait, then a 5 ms tone of x * 100 + 1000 Hz.
    std::vector<SpeakerEvent> events;
    Millis t = 0;
    const int columns[] = {30, 22, 13, 3};
    for (int x : columns) {
        t += 5;
        events.push_back({t, x * 100 + 1000});
        t += 5;
        events.push_back({t, 0});
    }
    const Samples s = render_speaker(events, t + 5, rate);
    const auto b = bursts(s);
    ASSERT_EQ(b.size(), 4u);
    for (std::size_t k = 0; k < b.size(); ++k) {
        SCOPED_TRACE(columns[k]);
        EXPECT_NEAR(static_cast<double>(b[k].end - b[k].begin), 5.0 * rate / 1000, 1.0);
        const double measured = pitch_between(s, b[k].begin + 1, b[k].end - 1, rate);
        EXPECT_LT(relative_error(measured, chip_pitch(columns[k] * 100 + 1000)), 0.01) << measured;
    }
}

TEST(Synth, PhaseRunsOnAcrossAChangeOfPitch) {
    // 750 Hz for 1 ms ends three quarters through a period, in the low half.
    // Running on, 2000 Hz stays low for another eighth of a millisecond;
    // started afresh it would turn high at once.
    const int rate = 48000;
    const Samples s = render_speaker({{0, 750}, {1, 2000}, {3, 0}}, 4, rate);
    const std::size_t change = sample_at(1, rate);
    EXPECT_LT(s[change - 2], 0);
    for (std::size_t j = change; j < change + 4; ++j) EXPECT_LT(s[j], -loud) << j;
    EXPECT_GT(s[change + 8], loud);
}

TEST(Synth, SilenceWithoutToneAndAtTheOffSetting) {
    const Samples none = render_speaker({}, 50, 48000);
    EXPECT_EQ(none.size(), 2400u);
    for (std::int16_t v : none) ASSERT_EQ(v, 0);
    const Samples off = render_speaker({{0, 0}, {10, -5}, {20, 0}}, 30, 48000);
    for (std::int16_t v : off) ASSERT_EQ(v, 0);
}

TEST(Synth, VolumeIsModest) {
    const Samples s = render_speaker({{0, 8000}, {100, 1000}}, 200, 48000);
    int peak = 0;
    for (std::int16_t v : s) peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_GT(peak, 32767 / 8);
    EXPECT_LT(peak, 32767 / 3);
}

TEST(SpeakerPitch, TimerCountIsTruncatedAndBounded) {
    EXPECT_DOUBLE_EQ(speaker_pitch(8000), 1193181.0 / 149);
    EXPECT_DOUBLE_EQ(speaker_pitch(0), 0);
    // Below 19 Hz the count would not fit the chip's 16 bits.
    EXPECT_DOUBLE_EQ(speaker_pitch(1), 1193181.0 / 65536);
    EXPECT_DOUBLE_EQ(speaker_pitch(2000000), 1193181.0);
}

// The WAV of a replay is rendered a piece at a time; it must be the very
// file the whole rendering gives, across the pieces' edges too.
TEST(SpeakerWav, PieceByPieceIsTheWholeRendering) {
    const std::pair<std::vector<SpeakerEvent>, Millis> cases[] = {
        {{}, 0},
        {{}, 50},
        {{{0, 440}}, 1},
        {{{0, 8000}, {100, 1000}}, 200},
        {{{0, 0}, {20, 8000}, {25, 100}, {30, 0}}, 60},
        // Changes just before, at and after 16384 samples (341.33 ms) and its multiples.
        {{{341, 750}, {342, 2000}, {683, 0}, {684, 131}, {1500, 0}}, 2000},
        {{{10, 5000}}, 3000},
    };
    for (const auto& [events, end] : cases) {
        StringSink whole;
        write_wav(whole, render_speaker(events, end, wav_rate), wav_rate);
        StringSink pieces;
        EXPECT_TRUE(write_speaker_wav(pieces, events, end));
        EXPECT_EQ(pieces.str(), whole.str()) << "end " << end;
    }
}

TEST(SpeakerWav, LongerThanAWavFileHoldsIsRefused) {
    EXPECT_EQ(wav_longest, 44739242u);  // 12 h 25 min 39 s
    StringSink out;
    EXPECT_FALSE(write_speaker_wav(out, {{0, 440}}, wav_longest + 1));
    EXPECT_FALSE(write_speaker_wav(out, {}, 7ull * 24 * 3600 * 1000));
    EXPECT_TRUE(out.str().empty());
}

}  // namespace
}  // namespace kuvero
