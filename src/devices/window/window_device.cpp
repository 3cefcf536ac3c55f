#include "devices/window/window_device.hpp"

#include <algorithm>
#include <cstring>

namespace kuvero {

Millis next_blink_change(Millis clock) {
    // Both phases change on a multiple of 8 display frames.
    std::uint64_t frame = vga_frame_at(clock);
    std::uint64_t next = (frame / 8 + 1) * 8;
    return (next * 1000 + vga_frames_per_second - 1) / vga_frames_per_second;
}

std::vector<Rect> changed_rows(const std::uint8_t* before, const std::uint8_t* after) {
    std::vector<Rect> out;
    const std::size_t line_bytes = static_cast<std::size_t>(frame_width) * 4;
    for (int row = 0; row < frame_height / cell_height; ++row) {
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

WindowDevice::WindowDevice(WindowPort& port, const Demo* replay)
    : port_(port), shown_(static_cast<std::size_t>(frame_bytes), 0) {
    if (replay) demo_.emplace(*replay);
}

double WindowDevice::game_now() const { return port_.now_ms() - paused_ms_; }

void WindowDevice::take(const std::vector<WindowEvent>& events) {
    for (const WindowEvent& e : events) {
        switch (e.kind) {
        case WindowEvent::Kind::close:
            if (!halt_) halt_ = Halt{Halt::Reason::window_closed};
            break;
        case WindowEvent::Kind::signal:
            if (!halt_) halt_ = Halt{Halt::Reason::signal, e.signal_number};
            break;
        case WindowEvent::Kind::input:
            if (e.input.kind == WindowInput::Kind::pause) {
                pause_asked_ = true;
            } else if (e.input.kind == WindowInput::Kind::toggle_fullscreen) {
                port_.toggle_fullscreen();
            } else if (demo_) {
                // A replay's keys are its own: the user's Esc only stops it.
                if (e.input.key == Key::plain(27) && !halt_) halt_ = Halt{Halt::Reason::replay_end};
            } else {
                pending_.push_back(e.input.key);
            }
            break;
        }
    }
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
    if (!frame_.update(screen, blink_phase(vga_frame_at(clock)), true)) return;
    if (!shown_once_) {
        changed_.assign(1, Rect{0, 0, frame_width, frame_height});
        shown_once_ = true;
    } else {
        changed_ = changed_rows(shown_.data(), frame_.rgba());
    }
    if (changed_.empty()) return;
    port_.show(frame_.rgba(), changed_);
    const std::size_t line_bytes = static_cast<std::size_t>(frame_width) * 4;
    for (const Rect& r : changed_)
        std::memcpy(shown_.data() + static_cast<std::size_t>(r.y) * line_bytes,
                    frame_.rgba() + static_cast<std::size_t>(r.y) * line_bytes,
                    static_cast<std::size_t>(r.h) * line_bytes);
}

// The machine stands still: the picture stays as it is (the blink too), and
// the next key, which the game never sees, lets it go on.
void WindowDevice::pause_until_a_key(const Screen& screen, Millis clock) {
    pause_asked_ = false;
    show(screen, clock);
    const double started = port_.now_ms();
    for (;;) {
        port_.wait(std::nullopt);
        bool resume = false;
        for (const WindowEvent& e : port_.take_events()) {
            if (e.kind == WindowEvent::Kind::input && e.input.kind == WindowInput::Kind::toggle_fullscreen) {
                port_.toggle_fullscreen();
                continue;
            }
            if (resume) {
                take({e});
                continue;
            }
            if (e.kind != WindowEvent::Kind::input) take({e});
            resume = true;
        }
        if (resume) break;
    }
    paused_ms_ += port_.now_ms() - started;
}

void WindowDevice::sleep_until(double game_deadline, const Screen& screen, Millis clock, double start) {
    for (;;) {
        const double now = game_now();
        const Millis at = clock + static_cast<Millis>(std::max(0.0, now - start));
        service(screen, at);
        throw_if_halted();
        if (game_now() >= game_deadline) return;
        const double blink = start + static_cast<double>(next_blink_change(at) - clock);
        // Real time runs ahead of game time by the pauses so far.
        port_.wait(std::min(game_deadline, blink) + paused_ms_);
    }
}

void WindowDevice::play_out_to_end(Millis now, const Screen& screen) {
    Millis end = std::max(now, demo_->end());
    double start = game_now();
    sleep_until(pacer_.deadline(start, end - now), screen, now, start);
    throw Halt{Halt::Reason::replay_end};
}

void WindowDevice::push_pending(Millis clock, KeyBuffer& keys) {
    key_clock_ = clock;
    // A key that finds the buffer full is lost, as on the PC.
    for (const Key& key : pending_) keys.push(key);
    pending_.clear();
}

// Keys enter only at the first look in each clock millisecond: a recorded
// key's time is then the first look at which the clock reached it, which is
// where a replay puts it in.
void WindowDevice::poll(Millis now, const Screen& screen, KeyBuffer& keys) {
    service(screen, now);
    if (demo_) {
        if (now >= demo_->end()) throw Halt{Halt::Reason::replay_end};
        demo_->feed(now, keys);
        return;
    }
    if (last_read_clock_ == now) return;
    last_read_clock_ = now;
    push_pending(now, keys);
}

// The delay starts when the game's work is done: showing falls inside it.
void WindowDevice::wait(Millis now, Millis until, const Screen& screen) {
    const double start = game_now();
    service(screen, now);
    throw_if_halted();
    if (demo_ && until >= demo_->end()) play_out_to_end(now, screen);
    const double deadline = pacer_.deadline(start, until - now);
    sleep_until(deadline, screen, now, start);
    pacer_.finished(deadline, game_now());
}

Millis WindowDevice::wait_for_key(Millis now, const Screen& screen, KeyBuffer& keys) {
    service(screen, now);
    throw_if_halted();
    Millis when = demo_ ? wait_for_demo_key(now, screen, keys) : wait_for_live_key(now, screen, keys);
    pacer_.forget();
    return when;
}

Millis WindowDevice::wait_for_live_key(Millis now, const Screen& screen, KeyBuffer& keys) {
    const double start = game_now();
    for (;;) {
        const Millis waited = waited_clock_ms(game_now() - start);
        if (!pending_.empty()) {
            const Millis when = now + waited;
            last_read_clock_ = when;
            push_pending(when, keys);
            if (keys.kbhit()) return when;
        }
        const Millis at = now + static_cast<Millis>(std::max(0.0, game_now() - start));
        port_.wait(start + static_cast<double>(next_blink_change(at) - now) + paused_ms_);
        service(screen, now + static_cast<Millis>(std::max(0.0, game_now() - start)));
        throw_if_halted();
    }
}

Millis WindowDevice::wait_for_demo_key(Millis now, const Screen& screen, KeyBuffer& keys) {
    std::optional<Millis> next = demo_->next_time();
    if (!next) throw Halt{Halt::Reason::keys_exhausted};
    const Millis when = std::max(now, *next);
    if (when >= demo_->end()) play_out_to_end(now, screen);
    const double start = game_now();
    sleep_until(pacer_.deadline(start, when - now), screen, now, start);
    demo_->feed(when, keys);
    return when;
}

void WindowDevice::speaker(Millis now, int hz) {
    if (sound_) sound_->speaker(now, hz);
}

// The window has no bell of its own; the game never rings it.
void WindowDevice::bell(Millis) {}

}  // namespace kuvero
