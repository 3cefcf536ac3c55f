/*
 * Carries speaker changes from the game thread to the audio thread and renders them as sound.
 * speaker() queues a change; fill() takes them in order, has the scheduler name the sample each
 * falls on, renders the old tone up to it, then switches the synth. A change that finds the ring
 * full is dropped and flagged, and the next fill() starts afresh from the latest tone.
 */
#include "devices/audio/speaker_stream.hpp"

#include <algorithm>

namespace kuvero {

namespace {

// A change further ahead than this means the clock has run ahead of real time.
constexpr int max_ahead_ms = 1000;

StreamScheduler fresh_scheduler(int rate, std::uint64_t latency) {
    return StreamScheduler(rate, latency, static_cast<std::uint64_t>(rate) * max_ahead_ms / 1000);
}

}  // namespace

SpeakerStream::SpeakerStream(int rate, std::uint64_t buffer)
    : rate_(rate), latency_(latency_for(buffer)), synth_(rate), scheduler_(fresh_scheduler(rate, latency_)) {}

void SpeakerStream::speaker(Millis t, int hz, std::int64_t now_ns) {
    latest_hz_.store(hz, std::memory_order_relaxed);
    if (queue_.push({t, hz, now_ns})) return;
    // The audio thread has stopped taking changes; it will pick up the
    // speaker as it stands once it runs again.
    lost_total_.fetch_add(1, std::memory_order_relaxed);
    // Release pairs with the acquire in fill(): an audio thread that sees the flag also sees the
    // latest_hz_ stored before it.
    lost_.store(true, std::memory_order_release);
}

std::uint64_t SpeakerStream::samples_since(std::int64_t made_ns, std::int64_t now_ns) const {
    // A change can be stamped after fill()'s now_ns was taken; the unsigned cast below would turn
    // that negative span into a huge one.
    if (now_ns <= made_ns) return 0;
    return static_cast<std::uint64_t>(now_ns - made_ns) * static_cast<std::uint64_t>(rate_) / 1000000000u;
}

void SpeakerStream::catch_up_after_loss() {
    while (queue_.front()) queue_.pop();
    front_placed_ = false;
    synth_.set_tone(latest_hz_.load(std::memory_order_relaxed));
    scheduler_ = fresh_scheduler(rate_, latency_);
}

void SpeakerStream::fill(std::int16_t* out, std::size_t count, std::int64_t now_ns) {
    if (lost_.exchange(false, std::memory_order_acquire)) catch_up_after_loss();
    const std::uint64_t end = position_ + count;
    std::uint64_t done = position_;
    while (const QueuedChange* change = queue_.front()) {
        // A change beyond this block stays at the front and is placed only once: place() moves the
        // scheduler's state, so asking again could shift it.
        if (!front_placed_) {
            front_sample_ = scheduler_.place(change->t, position_, samples_since(change->made_ns, now_ns),
                                             !synth_.sounding());
            front_placed_ = true;
        }
        if (front_sample_ >= end) break;
        const std::uint64_t at = std::max(front_sample_, done);
        synth_.render(out + (done - position_), at - done);
        done = at;
        synth_.set_tone(change->hz);
        queue_.pop();
        front_placed_ = false;
    }
    synth_.render(out + (done - position_), end - done);
    position_ = end;
}

}  // namespace kuvero
