// The PC speaker as the sound card plays it: a square wave at the pitch the
// timer chip really gives, area-sampled so that high tones do not alias, and
// softened by a short smoothing filter so 8000 Hz does not hurt. Tones change
// on whole samples; a tone that starts from silence starts on its rising half,
// and a change of pitch keeps the phase running.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/device.hpp"

namespace kuvero {

inline constexpr int timer_clock_hz = 1193181;

// sound(hz) loads the timer with 1193181 / hz, truncated; this is the pitch
// that divisor gives. 0 for off (hz 0 or below).
double speaker_pitch(int hz);

// One change of the speaker: a tone of `hz` from clock time `t`, or off when hz is 0.
struct SpeakerEvent {
    Millis t = 0;
    int hz = 0;
    bool operator==(const SpeakerEvent&) const = default;
};

// The first sample at or after clock time t (ms) in a stream at `rate` Hz,
// counting from clock 0 at sample 0 (rounded to the nearest sample).
std::uint64_t sample_at(Millis t, int rate);

class SquareSynth {
public:
    static constexpr float level = 0.22f;  // of full scale: a modest volume

    explicit SquareSynth(int sample_rate) : rate_(sample_rate) {}

    // The tone from the next sample on; hz 0 or below is off.
    void set_tone(int hz);
    // The next `count` samples. The smoothing puts the output one sample
    // behind the tone changes.
    void render(std::int16_t* out, std::size_t count);

    int sample_rate() const { return rate_; }
    bool sounding() const { return on_; }

private:
    float next_raw();

    int rate_;
    bool on_ = false;
    double phase_ = 0;  // in cycles, 0 <= phase < 1; the first half is high
    double step_ = 0;   // cycles per sample
    float history_[2] = {0, 0};
};

// The speaker from clock 0 up to clock `end`, at `rate` Hz: the speaker is off
// until the first event, and every event holds until the next one.
std::vector<std::int16_t> render_speaker(const std::vector<SpeakerEvent>& events, Millis end, int rate);

}  // namespace kuvero
