#include "devices/browser/browser_device.hpp"

#include <algorithm>

#include "devices/common/clock_sleep.hpp"

namespace kuvero {
namespace {

// How often a waiting screen is looked at again for the cursor's blink: a
// cursor phase lasts 8 frames of 70 Hz, about 114 ms.
constexpr double blink_check_ms = 1000.0 * 8 / vga_frames_per_second;

std::unique_ptr<KeySource> make_key_source(const Demo* replay) {
    if (replay) return std::make_unique<ReplayKeys>(*replay);
    return std::make_unique<LiveKeys>();
}

}  // namespace

BrowserDevice::BrowserDevice(BrowserPage& page, const Demo* replay) : page_(page), keys_(make_key_source(replay)) {}

void BrowserDevice::set_snapshots(std::vector<Millis> times, std::function<void(Millis)> listener) {
    snaps_ = std::move(times);
    std::sort(snaps_.begin(), snaps_.end());
    next_snap_ = 0;
    snapshot_listener_ = std::move(listener);
}

// The picture goes to the canvas only when something on it changed: the
// screen, or the cursor's or the blinking text's phase at this clock time.
void BrowserDevice::show(const Screen& screen, Millis clock) {
    if (frame_.update(screen, blink_phase(vga_frame_at(clock)), true)) page_.present(frame_.rgba());
}

void BrowserDevice::snap_until(Millis clock, const Screen& screen) {
    while (next_snap_ < snaps_.size() && snaps_[next_snap_] <= clock) {
        Millis t = snaps_[next_snap_++];
        show(screen, t);
        if (snapshot_listener_) snapshot_listener_(t);
    }
}

// The page hidden, the table stored by another tab, the player's keys, a
// replay stopped by the player; then the screen as it stands at `clock`.
void BrowserDevice::service(Millis clock, const Screen& screen) {
    stand_still_while_hidden();
    if (page_.stored_elsewhere() && on_stored_elsewhere_) on_stored_elsewhere_();
    page_.clock_is(clock);
    std::vector<Key> typed = page_.take_keys();
    if (!typed.empty()) {
        std::vector<TypedKey> keys;
        for (const Key& key : typed) keys.push_back({key});
        keys_->typed(keys);
    }
    if (std::optional<Halt> stop = keys_->stop()) throw *stop;
    snap_until(clock, screen);
    show(screen, clock);
}

// While the page is hidden the machine stands still, its clock with it; the
// table is saved as the page goes.
void BrowserDevice::stand_still_while_hidden() {
    if (!page_.hidden()) return;
    if (on_hidden_) on_hidden_();
    pacer_.pause(Pause::page_hidden, page_.now_ms());
    while (page_.hidden()) page_.sleep_until(page_.now_ms() + 60'000);
    pacer_.resume(Pause::page_hidden, page_.now_ms());
}

// Sleeps until game time `deadline`; the screen is drawn as the clock moves
// on from `clock_at_start` at game time `start`, for the cursor's blink.
void BrowserDevice::sleep_until(double deadline, Millis clock_at_start, double start, const Screen& screen) {
    for (;;) {
        double now = game_now();
        service(clock_at_start + static_cast<Millis>(std::max(0.0, std::min(now, deadline) - start)), screen);
        now = game_now();
        if (now >= deadline) return;
        page_.sleep_until(pacer_.real_time(std::min(deadline, now + blink_check_ms)));
    }
}

// From clock `now` to clock `target`; gives the deadline it slept to. A
// replay that ends before `target` stands on its last screen until its end.
double BrowserDevice::sleep_to_clock(Millis now, Millis target, double start, const Screen& screen) {
    return kuvero::sleep_to_clock(*keys_, pacer_, now, target, start,
                                  [&](double deadline) { sleep_until(deadline, now, start, screen); });
}

void BrowserDevice::send_samples() {
    if (!samples_.empty()) page_.play_samples(samples_from_, samples_.data(), samples_.size());
    samples_.clear();
    samples_from_ = track_.next_place();
}

void BrowserDevice::poll(Millis now, const Screen& screen, KeyBuffer& keys) {
    service(now, screen);
    keys_->look(now, keys);
}

// The delay starts when the game's work is done: drawing falls inside it.
// Its tone is known now, so its samples go to the page at once.
void BrowserDevice::wait(Millis now, Millis until, const Screen& screen) {
    double start = game_now();
    keys_->delay_begins();
    track_.advance(until, samples_);
    send_samples();
    double deadline = sleep_to_clock(now, until, start, screen);
    pacer_.finished(deadline, game_now());
}

Millis BrowserDevice::wait_for_key(Millis now, const Screen& screen, KeyBuffer& keys) {
    service(now, screen);
    Millis when = 0;
    if (std::optional<Millis> due = keys_->next_key_time(now)) {
        when = *due;
        sleep_to_clock(now, when, game_now(), screen);
        keys_->take_waiting(when, keys);
    } else {
        // The clock moves on by the whole milliseconds waited, at least one.
        double start = game_now();
        for (;;) {
            double waited = game_now() - start;
            when = now + waited_clock_ms(waited);
            if (keys_->take_waiting(when, keys)) break;
            page_.sleep_until(page_.now_ms() + blink_check_ms);
            service(now + static_cast<Millis>(game_now() - start), screen);
        }
    }
    track_.skip_silence(when, samples_);
    send_samples();
    pacer_.forget();
    return when;
}

void BrowserDevice::finish(const Screen& screen) {
    if (std::optional<Millis> end = keys_->end()) snap_until(*end, screen);
}

void BrowserDevice::speaker(Millis now, int hz) {
    track_.tone(now, hz, samples_);
    send_samples();
}

}  // namespace kuvero
