// The speaker as a stream of samples for the page's audio, rendered by the
// same synthesizer as every other sound output as the machine clock moves
// on: a delay's tone is known when the delay starts, so its samples can go
// out at once, ahead of real time.
#pragma once

#include <cstdint>
#include <vector>

#include "console/device.hpp"
#include "devices/audio/synth.hpp"

namespace kuvero {

class SpeakerTrack {
public:
    static constexpr int rate = 48000;

    // The place on the timeline of the next sample out.
    std::uint64_t next_place() const { return position_ == 0 ? 0 : position_ - 1; }
    // The samples from the last one rendered up to clock `t`, into `out`.
    void advance(Millis t, std::vector<std::int16_t>& out);
    // The tone from clock `t` on (rendering up to `t` first, into `out`).
    void tone(Millis t, int hz, std::vector<std::int16_t>& out);
    // The clock moved on to `t` while the program waited for a key: when the
    // speaker is off, that silence is not rendered (the page has played
    // silence meanwhile); a tone that sounds on is rendered as usual.
    void skip_silence(Millis t, std::vector<std::int16_t>& out);

private:
    void render(std::uint64_t count, std::vector<std::int16_t>& out);

    SquareSynth synth_{rate};
    bool started_ = false;
    std::uint64_t position_ = 0;  // the synthesizer's next sample
};

}  // namespace kuvero
