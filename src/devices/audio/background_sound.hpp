// The sound device opened on a thread of its own, so that the first frame
// does not wait for the sound system. Speaker changes are taken at once from
// the start; until the device is open they are not played, except that a tone
// still sounding when it opens plays on from then. The wait is short (well
// under the time before the first tone of a game), and a tone made late would
// no longer be in time with the game.
//
// SDL's initialisation is not safe from two threads at once: a front-end
// that also uses SDL (the window) starts this after its own SDL_Init.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "devices/audio/sound_output.hpp"
#include "devices/audio/sound_thread.hpp"

namespace kuvero {

class BackgroundSound : public SoundOutput {
public:
    // `open` runs on the new thread: the device, or null with the reason.
    using Opener = std::function<std::unique_ptr<SoundOutput>(std::string& why_not)>;

    explicit BackgroundSound(Opener open);
    ~BackgroundSound() override;
    BackgroundSound(const BackgroundSound&) = delete;
    BackgroundSound& operator=(const BackgroundSound&) = delete;

    // Game thread only. Never waits for the opening.
    void speaker(Millis t, int hz) override;

    // Waits until the opening has ended: true when a device opened, else
    // false with the reason in `why_not`.
    bool wait_until_open(std::string& why_not);

private:
    enum class State { opening, open, none };

    std::atomic<State> state_{State::opening};
    // Written by the opening thread before state_ leaves `opening`.
    std::unique_ptr<SoundOutput> device_;
    std::string why_not_;

    // The game thread's own: the latest change made while opening.
    bool handed_over_ = false;
    bool pending_ = false;
    Millis pending_t_ = 0;
    int pending_hz_ = 0;

    SoundThread thread_;  // last: it starts once the rest is in place
};

}  // namespace kuvero
