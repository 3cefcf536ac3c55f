// Where speaker changes, stamped on the machine clock, fall in the sound
// card's stream of samples. The first change anchors the clock to the stream
// a fixed latency ahead of what is being rendered; every later change falls
// by the clock alone, so each tone lasts exactly its clock length. A change
// that would fall in the past (the game stalled: suspended, a slow terminal)
// or far in the future (the clock ran ahead of real time) takes a new anchor
// instead, so playback never rushes to catch up nor drifts away. Slow drift
// (the card's clock and the machine's never agree exactly) is taken up while
// the speaker is off, where moving the anchor cannot be heard.
#pragma once

#include <cstdint>

#include "console/device.hpp"

namespace kuvero {

class StreamScheduler {
public:
    // `latency` and `max_ahead` in samples: playback runs `latency` behind
    // the clock, and a change more than `max_ahead` beyond that re-anchors.
    StreamScheduler(int rate, std::uint64_t latency, std::uint64_t max_ahead)
        : rate_(rate), latency_(latency), max_ahead_(max_ahead) {}

    // The sample at which the change made at clock `t` plays. `stream` is the
    // first sample not yet rendered, `waited` the real time (in samples) the
    // change spent on its way from the game to here; `quiet` whether the
    // speaker is off until the change.
    std::uint64_t place(Millis t, std::uint64_t stream, std::uint64_t waited, bool quiet);

    // How many times the clock has been anchored anew since the first anchor.
    std::uint64_t re_anchors() const { return re_anchors_; }

private:
    std::uint64_t anchor(Millis t, std::uint64_t sample);

    int rate_;
    std::uint64_t latency_;
    std::uint64_t max_ahead_;
    bool anchored_ = false;
    Millis anchor_t_ = 0;
    std::uint64_t anchor_sample_ = 0;
    std::uint64_t last_ = 0;
    std::uint64_t re_anchors_ = 0;
};

}  // namespace kuvero
