/*
 * Runs the game's delays and key waits as loops that read input, show the screen and sleep until
 * something is due. Input comes first in each turn, so that a halt noted there is thrown before
 * the next picture or sleep. Three times meet here: the game's clock in whole milliseconds, game
 * time without pauses, and real time, which the sleeping hook takes. Each wait ties a clock value
 * to the game time at its start and derives later clock values from that pair.
 */
#include "devices/common/real_time_device.hpp"

#include <algorithm>

namespace kuvero {
namespace {

std::unique_ptr<KeySource> key_source_for(const Demo* replay) {
    if (replay) return std::make_unique<ReplayKeys>(*replay);
    return std::make_unique<LiveKeys>();
}

// The clock at game time `now` of a run from `clock` at game time `start`.
Millis clock_at(Millis clock, double start, double now) {
    // Fractions are dropped: clock 100 at game time 5000 is 116 at 5016.9.
    return clock + static_cast<Millis>(std::max(0.0, now - start));
}

}  // namespace

RealTimeDevice::RealTimeDevice(const Demo* replay) : keys_(key_source_for(replay)) {}

void RealTimeDevice::set_snapshots(std::vector<Millis> times, std::function<void(Millis)> listener) {
    snaps_ = std::move(times);
    // snap_until walks the times with a single index, so they must ascend.
    std::sort(snaps_.begin(), snaps_.end());
    next_snap_ = 0;
    snapshot_listener_ = std::move(listener);
}

void RealTimeDevice::finish(const Screen& screen) {
    if (std::optional<Millis> end = keys_->end()) snap_until(*end, screen);
}

void RealTimeDevice::typed(const std::vector<TypedKey>& keys) {
    if (!keys.empty()) keys_->typed(keys);
    // Asked after the keys are handed over, so a stop they cause is noted in this same call.
    if (std::optional<Halt> stop = keys_->stop()) note_halt(*stop);
}

void RealTimeDevice::note_halt(const Halt& halt) {
    if (!halt_) halt_ = halt;
}

void RealTimeDevice::throw_if_halted() const {
    // The halt stays noted, so any later wait throws it again.
    if (halt_) throw *halt_;
}

void RealTimeDevice::snap_until(Millis clock, const Screen& screen) {
    while (next_snap_ < snaps_.size() && snaps_[next_snap_] <= clock) {
        // The index moves on before the screen is shown, so each entry is used once.
        const Millis t = snaps_[next_snap_++];
        show(screen, t, Moment::snapshot);
        if (snapshot_listener_) snapshot_listener_(t);
    }
}

void RealTimeDevice::take(const Screen& screen, Millis clock) {
    take_input(screen, clock);
    snap_until(clock, screen);
}

std::optional<double> RealTimeDevice::wake(std::optional<double> deadline, Millis at, Millis clock,
                                           double start) const {
    std::optional<double> game_wake = deadline;
    if (std::optional<Millis> change = next_change(at)) {
        // With clock 1000 at game time 5000, a change at 1200 falls at 5200; 300 ms of ended
        // pauses make that real time 5500.
        const double change_game = start + static_cast<double>(*change - clock);
        game_wake = game_wake ? std::min(*game_wake, change_game) : change_game;
    }
    std::optional<double> real;
    if (game_wake) real = pacer_.real_time(*game_wake);
    // This deadline and the longest sleep are real times already, so they join only after the
    // conversion.
    if (std::optional<double> input = input_deadline()) real = real ? std::min(*real, *input) : *input;
    if (std::optional<double> longest = longest_sleep()) {
        const double latest = real_now() + *longest;
        real = real ? std::min(*real, latest) : latest;
    }
    return real;
}

void RealTimeDevice::sleep_to(double deadline, Millis clock, double start, const Screen& screen) {
    for (;;) {
        // Held at the deadline, so a late wake does not show a clock beyond the delay.
        const Millis at = clock_at(clock, start, std::min(game_now(), deadline));
        take(screen, at);
        throw_if_halted();
        show(screen, at, Moment::sleeping);
        // Tested after the input and the screen, so even a deadline already past gets one full
        // turn.
        if (game_now() >= deadline) return;
        sleep_until(wake(deadline, at, clock, start));
    }
}

double RealTimeDevice::sleep_to_clock(Millis now, Millis target, double start, const Screen& screen) {
    if (std::optional<Millis> end = keys_->end(); end && target >= *end) {
        // From 1000 to 1500 with the keys ending at 1200, this sleeps 200 ms and halts; an end
        // already behind `now` gives a zero length.
        sleep_to(pacer_.deadline(start, std::max(now, *end) - now), now, start, screen);
        throw keys_->end_halt();
    }
    const double deadline = pacer_.deadline(start, target - now);
    sleep_to(deadline, now, start, screen);
    return deadline;
}

void RealTimeDevice::poll(Millis now, const Screen& screen, KeyBuffer& keys) {
    take(screen, now);
    show(screen, now, Moment::look);
    keys_->look(now, keys);
}

// The delay starts when the game's work is done: showing the screen falls
// inside it.
void RealTimeDevice::wait(Millis now, Millis until, const Screen& screen) {
    // Taken before input and drawing, so their time counts towards the delay.
    const double start = game_now();
    keys_->delay_begins();
    delay_begins(now, until);
    take(screen, now);
    throw_if_halted();
    show(screen, now, Moment::delay_begins);
    const double deadline = sleep_to_clock(now, until, start, screen);
    pacer_.finished(deadline, game_now());
}

Millis RealTimeDevice::wait_for_key(Millis now, const Screen& screen, KeyBuffer& keys) {
    // The destructor clears the flag even when a halt is thrown out of the wait.
    struct Waiting {
        bool& flag;
        explicit Waiting(bool& f) : flag(f) { flag = true; }
        ~Waiting() { flag = false; }
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;
    } waiting(waiting_for_key_);
    take(screen, now);
    throw_if_halted();
    show(screen, now, Moment::key_wait_begins);
    Millis when = 0;
    if (std::optional<Millis> due = keys_->next_key_time(now)) {
        when = *due;
        sleep_to_clock(now, when, game_now(), screen);
        keys_->take_waiting(when, keys);
    } else {
        when = wait_for_typed_key(now, screen, keys);
    }
    key_taken(when);
    pacer_.forget();
    return when;
}

// The clock moves on by the whole milliseconds waited, at least one; the
// device wakes meanwhile only for its input, its events and the blink.
Millis RealTimeDevice::wait_for_typed_key(Millis now, const Screen& screen, KeyBuffer& keys) {
    const double start = game_now();
    for (;;) {
        // Worked out afresh each turn, so a key read by take() below gets the time waited so far;
        // one already waiting gets about `now` + 1.
        const Millis when = now + waited_clock_ms(game_now() - start);
        if (keys_->take_waiting(when, keys)) return when;
        sleep_until(wake(std::nullopt, clock_at(now, start, game_now()), now, start));
        const Millis at = clock_at(now, start, game_now());
        take(screen, at);
        throw_if_halted();
        show(screen, at, Moment::sleeping);
    }
}

void RealTimeDevice::speaker(Millis now, int hz) {
    if (sound_) sound_->speaker(now, hz);
}

}  // namespace kuvero
