#include "devices/browser/speaker_track.hpp"

#include <algorithm>

namespace kuvero {

// The smoothing puts the synthesizer's output one sample behind its tone
// changes; its very first output is dropped, so that tones sit on their
// clock times, as in a replay's WAV file. Positions count the
// synthesizer's samples, the dropped one among them.
void SpeakerTrack::render(std::uint64_t count, std::vector<std::int16_t>& out) {
    if (count == 0) return;
    std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(count));
    synth_.render(out.data() + start, static_cast<std::size_t>(count));
    if (!started_) {
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(start));
        started_ = true;
    }
}

void SpeakerTrack::advance(Millis t, std::vector<std::int16_t>& out) {
    std::uint64_t target = sample_at(t, rate);
    if (target <= position_) return;
    render(target - position_, out);
    position_ = target;
}

void SpeakerTrack::tone(Millis t, int hz, std::vector<std::int16_t>& out) {
    advance(t, out);
    synth_.set_tone(hz);
}

void SpeakerTrack::skip_silence(Millis t, std::vector<std::int16_t>& out) {
    if (synth_.sounding()) {
        advance(t, out);
        return;
    }
    // A few samples, so that the smoothing has let go of the last tone;
    // the rest of the silence is not sent.
    std::uint64_t target = sample_at(t, rate);
    if (target <= position_) return;
    render(std::min<std::uint64_t>(target - position_, 4), out);
    position_ = target;
}

}  // namespace kuvero
