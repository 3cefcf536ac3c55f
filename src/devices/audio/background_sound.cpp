/*
 * Runs the opener on a second thread and passes speaker changes on once a device is open. That
 * thread writes device_ and why_not_ before its release store to state_, so the game thread may
 * read them only after an acquire load shows that state_ has left `opening`.
 */
#include "devices/audio/background_sound.hpp"

namespace kuvero {

BackgroundSound::BackgroundSound(Opener open)
    : thread_([this, open = std::move(open)] {
          std::string why_not;
          std::unique_ptr<SoundOutput> device = open(why_not);
          device_ = std::move(device);
          why_not_ = why_not;
          state_.store(device_ ? State::open : State::none, std::memory_order_release);
      }) {}

// Joined while the members the thread writes still exist; after wait_until_open this returns at
// once.
BackgroundSound::~BackgroundSound() { thread_.join(); }

void BackgroundSound::speaker(Millis t, int hz) {
    const State state = state_.load(std::memory_order_acquire);
    if (state == State::opening) {
        pending_ = true;
        pending_t_ = t;
        pending_hz_ = hz;
        return;
    }
    if (state == State::none) return;
    if (!handed_over_) {
        handed_over_ = true;
        if (pending_ && pending_hz_ > 0) device_->speaker(pending_t_, pending_hz_);
    }
    device_->speaker(t, hz);
}

bool BackgroundSound::wait_until_open(std::string& why_not) {
    thread_.join();
    if (state_.load(std::memory_order_acquire) == State::open) return true;
    why_not = why_not_;
    return false;
}

}  // namespace kuvero
