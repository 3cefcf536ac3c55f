#include "devices/browser/browser_device.hpp"

namespace kuvero {

// A waiting screen is looked at again for the cursor's blink this often: a
// cursor phase lasts 8 frames of 70 Hz, about 114 ms.
std::optional<double> BrowserDevice::longest_sleep() const { return 1000.0 * 8 / vga_frames_per_second; }

BrowserDevice::BrowserDevice(BrowserPage& page, const Demo* replay)
    : RealTimeDevice(replay), page_(page), live_(replay == nullptr) {}

// The picture is brought up to date at every look, but goes to the canvas
// only as the program hands control to the browser, which shows the canvas
// no sooner: then the parts changed since the last time (the screen, the
// cursor's or the blinking text's phase), and nothing when none did. A
// snapshot's picture goes to the canvas at once.
void BrowserDevice::show(const Screen& screen, Millis clock, Moment moment) {
    if (moment == Moment::key_wait_begins && live_) set_typing(true);
    if (frame_.update(screen, blink_phase(vga_frame_at(clock)), true)) unshown_.add(frame_.changed());
    if (moment == Moment::snapshot) present();
}

void BrowserDevice::present() {
    if (!unshown_.empty()) page_.present(frame_.rgba(), unshown_.take());
}

void BrowserDevice::sleep_until(std::optional<double> deadline) {
    present();
    page_.sleep_until(deadline ? *deadline : page_.now_ms() + 60'000);
}

// The page hidden, the table stored by another tab, the player's keys.
void BrowserDevice::take_input(const Screen&, Millis clock) {
    stand_still_while_hidden();
    if (page_.stored_elsewhere() && on_stored_elsewhere_) on_stored_elsewhere_();
    page_.clock_is(clock);
    std::vector<TypedKey> keys;
    for (const Key& key : page_.take_keys()) keys.push_back({key});
    typed(keys);
}

// While the page is hidden the machine stands still, its clock with it; the
// table is saved as the page goes.
void BrowserDevice::stand_still_while_hidden() {
    if (!page_.hidden()) return;
    if (on_hidden_) on_hidden_();
    pacer().pause(Pause::page_hidden, page_.now_ms());
    while (page_.hidden()) sleep_until(page_.now_ms() + 60'000);
    pacer().resume(Pause::page_hidden, page_.now_ms());
}

void BrowserDevice::send_samples() {
    if (!samples_.empty()) page_.play_samples(samples_from_, samples_.data(), samples_.size());
    samples_.clear();
    samples_from_ = track_.next_place();
}

// A delay's tone is known as it begins, so its samples go to the page at once.
void BrowserDevice::delay_begins(Millis, Millis until) {
    set_typing(false);
    track_.advance(until, samples_);
    send_samples();
}

// The silence while getch waited is not sent.
void BrowserDevice::key_taken(Millis when) {
    track_.skip_silence(when, samples_);
    send_samples();
}

void BrowserDevice::finish(const Screen& screen) {
    set_typing(false);
    RealTimeDevice::finish(screen);
    present();
}

// The player types while the game waits for keys; the game goes on from a
// name to the menu's delays.
void BrowserDevice::set_typing(bool on) {
    if (on == typing_) return;
    typing_ = on;
    page_.typing(on);
}

void BrowserDevice::speaker(Millis now, int hz) {
    track_.tone(now, hz, samples_);
    send_samples();
}

}  // namespace kuvero
