#include "devices/terminal/terminal_device.hpp"

#include <algorithm>

#include "devices/terminal/escape_codes.hpp"
#include "devices/terminal/size_notice.hpp"

namespace kuvero {

TerminalDevice::TerminalDevice(TerminalPort& port, ColourDepth depth, const Demo* replay)
    : port_(port), renderer_(depth) {
    if (replay) demo_.emplace(*replay);
}

double TerminalDevice::game_now() const {
    double paused = paused_ms_;
    if (pause_depth_ > 0) paused += port_.now_ms() - pause_started_;
    return port_.now_ms() - paused;
}

// Signals, a changed size, a lost terminal, the user stopping a replay. A
// halt is only noted here: it is thrown at the next wait, so that a demo's
// end line, one millisecond past the clock, stops its replay at that wait.
void TerminalDevice::service(const Screen& screen) {
    note(port_.take_events());
    if (port_.lost() && !halt_) halt_ = Halt{Halt::Reason::terminal_lost};
    if (demo_) watch_for_user_stop();
    if (!size_known_ || layout_cols_ != screen.cols()) relayout(screen);
    if (!layout_.fits) stand_still_while_too_small(screen);
    if (dirty_) draw(screen);
}

void TerminalDevice::note(const TerminalEvents& events) {
    if (events.halt_signal != 0 && !halt_) halt_ = Halt{Halt::Reason::signal, events.halt_signal};
    // The clock stands still while the process is stopped (a pause already
    // under way counts the stop itself).
    if (events.stopped_ms > 0 && pause_depth_ == 0) paused_ms_ += events.stopped_ms;
    if (events.resized || events.continued) {
        size_known_ = false;
        dirty_ = true;
    }
}

void TerminalDevice::throw_if_halted() const {
    if (halt_) throw *halt_;
}

void TerminalDevice::relayout(const Screen& screen) {
    if (!size_known_) {
        size_ = port_.size();
        size_known_ = true;
    }
    layout_ = choose_layout(screen.cols(), size_.cols, size_.rows);
    layout_cols_ = screen.cols();
    dirty_ = true;
}

void TerminalDevice::draw(const Screen& screen) {
    if (!layout_.fits) {
        if (dirty_) {
            int need_cols = screen.cols() > 40 ? 80 : 40;
            port_.write(std::string(esc::join(esc::sgr_reset, esc::cursor_home, esc::clear_screen)) + size_notice(need_cols, Screen::rows, size_.cols, size_.rows));
        }
        renderer_.invalidate();
        dirty_ = false;
        return;
    }
    if (dirty_)
        renderer_.invalidate();
    else if (screen.generation() == drawn_generation_)
        return;
    port_.write(renderer_.render(screen, layout_));
    drawn_generation_ = screen.generation();
    dirty_ = false;
}

// The game stands still, its clock with it, until the screen fits again.
void TerminalDevice::stand_still_while_too_small(const Screen& screen) {
    begin_pause();
    while (!layout_.fits && !halt_) {
        draw(screen);
        port_.wait(std::nullopt, false);
        note(port_.take_events());
        if (!size_known_) relayout(screen);
    }
    end_pause();
}

void TerminalDevice::begin_pause() {
    if (pause_depth_++ == 0) pause_started_ = port_.now_ms();
}

void TerminalDevice::end_pause() {
    if (--pause_depth_ == 0) paused_ms_ += port_.now_ms() - pause_started_;
}

void TerminalDevice::sleep_until(double game_deadline, const Screen& screen) {
    for (;;) {
        service(screen);
        throw_if_halted();
        if (game_now() >= game_deadline) return;
        // Real time runs ahead of game time by the pauses so far.
        double wake = game_deadline + paused_ms_;
        if (auto esc = decoder_.deadline(); demo_ && esc) wake = std::min(wake, *esc);
        port_.wait(wake, demo_.has_value());
    }
}

// The demo ends during this wait: its last screen stands until the end.
void TerminalDevice::play_out_to_end(Millis now, const Screen& screen) {
    Millis end = std::max(now, demo_->end());
    sleep_until(pacer_.deadline(game_now(), end - now), screen);
    throw Halt{Halt::Reason::replay_end};
}

std::vector<Key> TerminalDevice::decode_input() {
    std::string bytes = port_.read_input();
    double t = port_.now_ms();
    if (!bytes.empty()) decoder_.feed(bytes, t);
    return decoder_.take(t);
}

void TerminalDevice::watch_for_user_stop() {
    for (const Key& key : decode_input())
        if (key == Key::plain(27) && !halt_) halt_ = Halt{Halt::Reason::replay_end};
}

// A key that finds the buffer full is lost, as on the PC. But while getch
// waits, the game would have taken a paste's keys one at a time as they came:
// those beyond the buffer wait here, and go in before any later key.
void TerminalDevice::push(const std::vector<Key>& got, Millis clock, KeyBuffer& keys, bool hold_overflow) {
    key_clock_ = clock;
    while (!held_.empty() && keys.push(held_.front())) held_.pop_front();
    for (Key key : got) {
        // A NUL from the terminal (Ctrl+@, Ctrl+Space) is what the PC
        // keyboard gives as 0 and scan code 3.
        if (key.first == 0 && !key.two_codes) key = Key::extended(3);
        if (held_.empty() && keys.push(key)) continue;
        if (hold_overflow) held_.push_back(key);
    }
}

// Fresh input enters only at the first look in each clock millisecond: a
// recorded key's time is then the first look at which the clock reached it,
// which is where a replay puts it in.
void TerminalDevice::poll(Millis now, const Screen& screen, KeyBuffer& keys) {
    service(screen);
    if (demo_) {
        if (now >= demo_->end()) throw Halt{Halt::Reason::replay_end};
        demo_->feed(now, keys);
        return;
    }
    if (last_read_clock_ == now) return;
    last_read_clock_ = now;
    push(decode_input(), now, keys, false);
}

// The delay starts when the game's work is done: drawing falls inside it.
void TerminalDevice::wait(Millis now, Millis until, const Screen& screen) {
    double start = game_now();
    service(screen);
    throw_if_halted();
    draw(screen);
    if (demo_ && until >= demo_->end()) play_out_to_end(now, screen);
    double deadline = pacer_.deadline(start, until - now);
    sleep_until(deadline, screen);
    pacer_.finished(deadline, game_now());
}

Millis TerminalDevice::wait_for_key(Millis now, const Screen& screen, KeyBuffer& keys) {
    service(screen);
    throw_if_halted();
    draw(screen);
    Millis when = demo_ ? wait_for_demo_key(now, screen, keys) : wait_for_live_key(now, screen, keys);
    pacer_.forget();
    return when;
}

Millis TerminalDevice::wait_for_live_key(Millis now, const Screen& screen, KeyBuffer& keys) {
    // Held keys go in a millisecond on, so that a replay, which puts a key in
    // at the first look at its time, puts them in here too.
    if (!held_.empty()) {
        Millis when = now + 1;
        last_read_clock_ = when;
        push(decode_input(), when, keys, true);
        return when;
    }
    double start = game_now();
    for (;;) {
        std::vector<Key> got = decode_input();
        if (!got.empty()) {
            Millis when = now + waited_clock_ms(game_now() - start);
            last_read_clock_ = when;
            push(got, when, keys, true);
            if (keys.kbhit()) return when;
        }
        port_.wait(decoder_.deadline(), true);
        service(screen);
        throw_if_halted();
    }
}

Millis TerminalDevice::wait_for_demo_key(Millis now, const Screen& screen, KeyBuffer& keys) {
    std::optional<Millis> next = demo_->next_time();
    if (!next) throw Halt{Halt::Reason::keys_exhausted};
    Millis when = std::max(now, *next);
    if (when >= demo_->end()) play_out_to_end(now, screen);
    sleep_until(pacer_.deadline(game_now(), when - now), screen);
    demo_->feed(when, keys);
    return when;
}

void TerminalDevice::speaker(Millis now, int hz) {
    if (sound_) sound_->speaker(now, hz);
}

void TerminalDevice::bell(Millis) { port_.write(esc::bell); }

}  // namespace kuvero
