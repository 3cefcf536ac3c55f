#include "devices/window/window_device.hpp"

#include <algorithm>
#include <cstring>

namespace kuvero {

std::vector<Rect> changed_rows(const std::uint8_t* before, const std::uint8_t* after, std::uint32_t rows) {
    std::vector<Rect> out;
    const std::size_t line_bytes = static_cast<std::size_t>(frame_width) * 4;
    for (int row = 0; row < frame_height / cell_height; ++row) {
        if (!(rows & (1u << row))) continue;
        int first = frame_width, last = -1;
        for (int y = row * cell_height; y < (row + 1) * cell_height; ++y) {
            const std::uint8_t* a = before + static_cast<std::size_t>(y) * line_bytes;
            const std::uint8_t* b = after + static_cast<std::size_t>(y) * line_bytes;
            if (std::memcmp(a, b, line_bytes) == 0) continue;
            int x = 0;
            while (std::memcmp(a + x * 4, b + x * 4, 4) == 0) ++x;
            int z = frame_width - 1;
            while (std::memcmp(a + z * 4, b + z * 4, 4) == 0) --z;
            first = std::min(first, x);
            last = std::max(last, z);
        }
        if (last < 0) continue;
        // Whole cells of 80 columns (a 40-column cell is two of them).
        first = first / cell_width * cell_width;
        last = (last / cell_width + 1) * cell_width;
        out.push_back(Rect{first, row * cell_height, last - first, cell_height});
    }
    return out;
}

namespace {

std::unique_ptr<KeySource> key_source(const Demo* replay) {
    if (replay) return std::make_unique<ReplayKeys>(*replay);
    return std::make_unique<LiveKeys>();
}

}  // namespace

WindowDevice::WindowDevice(WindowPort& port, const Demo* replay)
    : port_(port), keys_(key_source(replay)), shown_(static_cast<std::size_t>(frame_bytes), 0) {}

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

// The text rows whose pixels may have changed since the picture shown: those
// whose cells changed, the cursor's rows, and all of them at a change of
// mode or of the text's blink.
std::uint32_t WindowDevice::rows_to_compare(const Screen& screen, BlinkPhase phase) const {
    const std::uint32_t all = (1u << Screen::rows) - 1;
    if (screen.cols() != shown_cols_ || phase.text_on != shown_phase_.text_on) return all;
    std::uint32_t rows = (1u << (screen.cursor_row() - 1)) | (1u << (shown_cursor_row_ - 1));
    for (int row = 1; row <= Screen::rows; ++row) {
        const Cell* before = &shown_cells_[static_cast<std::size_t>((row - 1) * Screen::max_cols)];
        for (int col = 1; col <= screen.cols(); ++col)
            if (!(screen.at(col, row) == before[col - 1])) {
                rows |= 1u << (row - 1);
                break;
            }
    }
    return rows;
}

void WindowDevice::show(const Screen& screen, Millis clock) {
    if (!frame_.update(screen, blink_phase(vga_frame_at(clock)), true)) return;
    const BlinkPhase phase = blink_phase(vga_frame_at(clock));
    if (!shown_once_) {
        changed_.assign(1, Rect{0, 0, frame_width, frame_height});
        shown_once_ = true;
    } else {
        changed_ = changed_rows(shown_.data(), frame_.rgba(), rows_to_compare(screen, phase));
    }
    for (int row = 1; row <= Screen::rows; ++row)
        for (int col = 1; col <= Screen::max_cols; ++col)
            shown_cells_[static_cast<std::size_t>((row - 1) * Screen::max_cols + col - 1)] = screen.at(col, row);
    shown_cols_ = screen.cols();
    shown_cursor_row_ = screen.cursor_row();
    shown_phase_ = phase;
    if (changed_.empty()) return;
    port_.show(frame_.rgba(), changed_);
    const std::size_t line_bytes = static_cast<std::size_t>(frame_width) * 4;
    for (const Rect& r : changed_)
        std::memcpy(shown_.data() + static_cast<std::size_t>(r.y) * line_bytes,
                    frame_.rgba() + static_cast<std::size_t>(r.y) * line_bytes,
                    static_cast<std::size_t>(r.h) * line_bytes);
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
    if (std::optional<Millis> end = keys_->end(); end && target >= *end) {
        sleep_until(pacer_.deadline(start, std::max(now, *end) - now), screen, now, start);
        throw Halt{Halt::Reason::replay_end};
    }
    double deadline = pacer_.deadline(start, target - now);
    sleep_until(deadline, screen, now, start);
    return deadline;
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
