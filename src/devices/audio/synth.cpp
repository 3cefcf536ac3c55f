#include "devices/audio/synth.hpp"

#include <algorithm>
#include <cmath>

namespace kuvero {

double speaker_pitch(int hz) {
    if (hz <= 0) return 0;
    // The timer's count register is 16 bits wide; a count of 0 means 65536.
    const int divisor = std::clamp(timer_clock_hz / hz, 1, 65536);
    return static_cast<double>(timer_clock_hz) / divisor;
}

std::uint64_t sample_at(Millis t, int rate) {
    return (t * static_cast<std::uint64_t>(rate) + 500) / 1000;
}

void SquareSynth::set_tone(int hz) {
    const double pitch = speaker_pitch(hz);
    if (pitch == 0) {
        on_ = false;
        return;
    }
    if (!on_) phase_ = 0;
    on_ = true;
    step_ = pitch / rate_;
}

namespace {

// How much of the phase from 0 to x (cycles) lies in the high halves.
double high_part(double x) {
    const double whole = std::floor(x);
    return whole / 2 + std::min(x - whole, 0.5);
}

}  // namespace

// The square wave averaged over one sample's span of phase: exact where an
// edge falls inside the sample, so the wave is sampled without aliasing
// steps and its pitch survives to a fraction of a sample.
float SquareSynth::next_raw() {
    if (!on_) return 0;
    const double high = high_part(phase_ + step_) - high_part(phase_);
    phase_ += step_;
    phase_ -= std::floor(phase_);
    return static_cast<float>((2 * high - step_) / step_);
}

void SquareSynth::render(std::int16_t* out, std::size_t count) {
    constexpr float full_scale = 32767.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const float x = next_raw();
        // A 1-2-1 smoothing: a gentle low-pass that spreads each edge over
        // two samples and leaves true silence one sample after a tone.
        const float y = (history_[0] + 2 * history_[1] + x) / 4;
        history_[0] = history_[1];
        history_[1] = x;
        out[i] = static_cast<std::int16_t>(std::lround(y * level * full_scale));
    }
}

std::vector<std::int16_t> render_speaker(const std::vector<SpeakerEvent>& events, Millis end, int rate) {
    // One sample more, and the first output dropped: that takes back the
    // smoothing's one-sample delay, so tones sit on their clock times.
    const std::uint64_t total = sample_at(end, rate);
    std::vector<std::int16_t> samples(total + 1);
    SquareSynth synth(rate);
    std::uint64_t done = 0;
    auto render_to = [&](std::uint64_t position) {
        position = std::min(position, total + 1);
        if (position <= done) return;
        synth.render(samples.data() + done, position - done);
        done = position;
    };
    for (const SpeakerEvent& e : events) {
        render_to(sample_at(e.t, rate));
        synth.set_tone(e.hz);
    }
    render_to(total + 1);
    samples.erase(samples.begin());
    return samples;
}

}  // namespace kuvero
