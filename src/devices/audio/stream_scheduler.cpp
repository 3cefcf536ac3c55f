#include "devices/audio/stream_scheduler.hpp"

#include <algorithm>

#include "devices/audio/synth.hpp"

namespace kuvero {

std::uint64_t StreamScheduler::place(Millis t, std::uint64_t stream, std::uint64_t waited) {
    if (anchored_ && t >= anchor_t_) {
        const std::uint64_t s = anchor_sample_ + sample_at(t, rate_) - sample_at(anchor_t_, rate_);
        if (s >= stream && s <= stream + latency_ + max_ahead_) return last_ = std::max(s, last_);
    }
    if (anchored_) ++re_anchors_;
    anchored_ = true;
    anchor_t_ = t;
    // The change was made `waited` ago: it plays `latency` after that moment.
    anchor_sample_ = stream + latency_ - std::min(waited, latency_);
    return last_ = std::max(anchor_sample_, last_);
}

}  // namespace kuvero
