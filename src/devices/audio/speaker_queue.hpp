// Speaker changes on their way from the game to the audio thread: a ring for
// one producer and one consumer that never waits and never allocates.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "console/device.hpp"

namespace kuvero {

struct QueuedChange {
    Millis t = 0;
    int hz = 0;
    std::int64_t made_ns = 0;  // real time the game made the change
};

template <std::size_t Capacity>
class SpeakerQueue {
    static_assert((Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
    // False when the ring is full: the change is not taken.
    bool push(const QueuedChange& change) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == Capacity) return false;
        slots_[tail % Capacity] = change;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // The oldest change, left in place; null when there is none.
    const QueuedChange* front() const {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return nullptr;
        return &slots_[head % Capacity];
    }

    void pop() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

private:
    std::array<QueuedChange, Capacity> slots_{};
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace kuvero
