// The speaker as a stream for the sound card: the game thread hands in
// changes stamped on the machine clock, the audio thread renders them. The
// two meet only at a lock-free ring, so the game never waits on the sound.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "devices/audio/speaker_queue.hpp"
#include "devices/audio/stream_scheduler.hpp"
#include "devices/audio/synth.hpp"

namespace kuvero {

class SpeakerStream {
public:
    static constexpr std::size_t queue_capacity = 4096;

    // The audio thread asks for `buffer` samples at a time. Playback runs
    // half a buffer more than that behind the clock: room for the thread
    // coming early or late by part of its period.
    SpeakerStream(int rate, std::uint64_t buffer);

    static constexpr std::uint64_t latency_for(std::uint64_t buffer) { return buffer + buffer / 2; }

    // Game thread: the speaker at clock `t`, made at real time `now_ns`.
    void speaker(Millis t, int hz, std::int64_t now_ns);

    // Audio thread: the next `count` samples, asked for at real time `now_ns`.
    void fill(std::int16_t* out, std::size_t count, std::int64_t now_ns);

    std::uint64_t re_anchors() const { return scheduler_.re_anchors(); }
    std::uint64_t lost_changes() const { return lost_total_.load(std::memory_order_relaxed); }

private:
    void catch_up_after_loss();
    std::uint64_t samples_since(std::int64_t made_ns, std::int64_t now_ns) const;

    int rate_;
    std::uint64_t latency_;
    SpeakerQueue<queue_capacity> queue_;
    std::atomic<int> latest_hz_{0};
    std::atomic<bool> lost_{false};
    std::atomic<std::uint64_t> lost_total_{0};

    // The audio thread's own.
    SquareSynth synth_;
    StreamScheduler scheduler_;
    std::uint64_t position_ = 0;  // first sample not yet rendered
    bool front_placed_ = false;
    std::uint64_t front_sample_ = 0;
};

}  // namespace kuvero
