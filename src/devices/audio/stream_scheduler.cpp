#include "devices/audio/stream_scheduler.hpp"

#include <algorithm>

#include "devices/audio/synth.hpp"

namespace kuvero {

std::uint64_t StreamScheduler::place(Millis t, std::uint64_t stream, std::uint64_t waited, bool quiet) {
    // The change was made `waited` ago: by real time it plays `latency` after that.
    const std::uint64_t due = stream + latency_ - std::min(waited, latency_);
    if (!anchored_ || t < anchor_t_) return anchor(t, due);
    const std::uint64_t s = anchor_sample_ + sample_at(t, rate_) - sample_at(anchor_t_, rate_);
    if (s < stream || s > stream + latency_ + max_ahead_) return anchor(t, due);
    // Late by a quarter of the latency: near where the audio thread's own
    // unsteadiness would make it miss its sample.
    if (quiet && s + latency_ / 4 < due) return anchor(t, due);
    // Drawn earlier, a silence is cut short; a quarter of it at a time keeps
    // even the sweep's 1 ms gaps open.
    if (quiet && s > due + latency_ / 2) return anchor(t, std::max(due, s - (s - last_) / 4));
    return last_ = std::max(s, last_);
}

std::uint64_t StreamScheduler::anchor(Millis t, std::uint64_t sample) {
    if (anchored_) ++re_anchors_;
    anchored_ = true;
    anchor_t_ = t;
    anchor_sample_ = std::max(sample, last_);
    return last_ = anchor_sample_;
}

}  // namespace kuvero
