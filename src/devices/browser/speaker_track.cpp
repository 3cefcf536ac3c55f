#include "devices/browser/speaker_track.hpp"

#include <algorithm>

namespace kuvero {

void SpeakerTrack::advance(Millis t, std::vector<std::int16_t>& out) {
    std::uint64_t target = sample_at(t, rate);
    if (target <= position_) return;
    std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(target - position_));
    synth_.render(out.data() + start, static_cast<std::size_t>(target - position_));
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
    std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(target - position_, 4));
    std::size_t start = out.size();
    out.resize(start + tail);
    synth_.render(out.data() + start, tail);
    position_ = target;
}

}  // namespace kuvero
