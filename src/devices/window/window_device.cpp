#include "devices/window/window_device.hpp"

#include <algorithm>

#include "devices/common/clock_sleep.hpp"

namespace kuvero {

namespace {

std::unique_ptr<KeySource> key_source(const Demo* replay) {
    if (replay) return std::make_unique<ReplayKeys>(*replay);
    return std::make_unique<LiveKeys>();
}

}  // namespace

WindowDevice::WindowDevice(WindowPort& port, const Demo* replay)
    : port_(port), keys_(key_source(replay)) {}

void WindowDevice::take(const std::vector<WindowEvent>& events) {
    std::vector<TypedKey> typed;
    for (const WindowEvent& e : events) {
        switch (e.kind) {
        case WindowEvent::Kind::close:
            if (!halt_) halt_ = Halt{Halt::Reason::window_closed};
            break;
        case WindowEvent::Kind::signal:
            if (!halt_) halt_ = Halt{Halt::Reason::signal, e.signal_number};
            break;
        case WindowEvent::Kind::input:
            if (e.input.kind == WindowInput::Kind::pause)
                pause_asked_ = true;
            else if (e.input.kind == WindowInput::Kind::toggle_fullscreen)
                port_.toggle_fullscreen();
            else
                typed.push_back({e.input.key});
            break;
        }
    }
    if (!typed.empty()) keys_->typed(typed);
    if (auto stop = keys_->stop(); stop && !halt_) halt_ = stop;
}

// Window events, the Pause key, and the picture as it stands at `clock`. A
// halt is only noted here: it is thrown at the next wait, as in the terminal.
void WindowDevice::service(const Screen& screen, Millis clock) {
    take(port_.take_events());
    if (pause_asked_ && !halt_) pause_until_a_key(screen, clock);
    show(screen, clock);
}

void WindowDevice::throw_if_halted() const {
    if (halt_) throw *halt_;
}

void WindowDevice::show(const Screen& screen, Millis clock) {
    if (frame_.update(screen, blink_phase(vga_frame_at(clock)), true)) port_.show(frame_.rgba(), frame_.changed());
}

// The machine stands still: the picture stays as it is (the blink too), and
// the next key, which the game never sees, lets it go on. The window's own
// keys work meanwhile; a close or a signal ends the pause too.
void WindowDevice::pause_until_a_key(const Screen& screen, Millis clock) {
    pause_asked_ = false;
    show(screen, clock);
    pacer_.pause(Pause::pause_key, port_.now_ms());
    bool resume = false;
    while (!resume) {
        port_.wait(std::nullopt);
        std::vector<WindowEvent> later;
        for (const WindowEvent& e : port_.take_events()) {
            if (resume) {
                later.push_back(e);
            } else if (e.kind != WindowEvent::Kind::input) {
                take({e});
                resume = true;
            } else if (e.input.kind == WindowInput::Kind::toggle_fullscreen) {
                port_.toggle_fullscreen();
            } else {
                resume = true;  // this key only ends the pause
            }
        }
        take(later);
    }
    pacer_.resume(Pause::pause_key, port_.now_ms());
}

// Sleeps until game time reaches the deadline, showing the blink as the
// clock runs from `clock` at game time `start`.
void WindowDevice::sleep_until(double game_deadline, const Screen& screen, Millis clock, double start) {
    for (;;) {
        const Millis at = clock + static_cast<Millis>(std::max(0.0, game_now() - start));
        service(screen, at);
        throw_if_halted();
        const double now = game_now();
        if (now >= game_deadline) return;
        const double blink = start + static_cast<double>(next_blink_change(at) - clock);
        port_.wait(pacer_.real_time(std::min(game_deadline, blink)));
    }
}

// From clock `now` to clock `target`, a sleep that began at game time
// `start`; gives the deadline it slept to. A run that ends before `target`
// stands on its last picture until its end, then stops.
double WindowDevice::sleep_to_clock(Millis now, Millis target, double start, const Screen& screen) {
    return kuvero::sleep_to_clock(*keys_, pacer_, now, target, start,
                                  [&](double deadline) { sleep_until(deadline, screen, now, start); });
}

void WindowDevice::poll(Millis now, const Screen& screen, KeyBuffer& keys) {
    service(screen, now);
    keys_->look(now, keys);
}

// The delay starts when the game's work is done: showing falls inside it.
void WindowDevice::wait(Millis now, Millis until, const Screen& screen) {
    const double start = game_now();
    keys_->delay_begins();
    service(screen, now);
    throw_if_halted();
    const double deadline = sleep_to_clock(now, until, start, screen);
    pacer_.finished(deadline, game_now());
}

Millis WindowDevice::wait_for_key(Millis now, const Screen& screen, KeyBuffer& keys) {
    service(screen, now);
    throw_if_halted();
    Millis when = 0;
    if (std::optional<Millis> due = keys_->next_key_time(now)) {
        when = *due;
        sleep_to_clock(now, when, game_now(), screen);
        keys_->take_waiting(when, keys);
    } else {
        when = wait_for_typed_key(now, screen, keys);
    }
    pacer_.forget();
    return when;
}

// The clock moves on by the whole milliseconds waited, at least one; the
// window wakes meanwhile only for events and the blink.
Millis WindowDevice::wait_for_typed_key(Millis now, const Screen& screen, KeyBuffer& keys) {
    const double start = game_now();
    for (;;) {
        const Millis when = now + waited_clock_ms(game_now() - start);
        if (keys_->take_waiting(when, keys)) return when;
        const Millis at = now + static_cast<Millis>(std::max(0.0, game_now() - start));
        port_.wait(pacer_.real_time(start + static_cast<double>(next_blink_change(at) - now)));
        service(screen, now + static_cast<Millis>(std::max(0.0, game_now() - start)));
        throw_if_halted();
    }
}

void WindowDevice::speaker(Millis now, int hz) {
    if (sound_) sound_->speaker(now, hz);
}

// A window has no bell; a code 7 written to the screen is not sounded.
void WindowDevice::bell(Millis) {}

}  // namespace kuvero
