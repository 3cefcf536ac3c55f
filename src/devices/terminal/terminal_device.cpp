#include "devices/terminal/terminal_device.hpp"

#include <algorithm>

#include "devices/common/clock_sleep.hpp"
#include "devices/terminal/escape_codes.hpp"
#include "devices/terminal/size_notice.hpp"

namespace kuvero {
namespace {

std::unique_ptr<KeySource> key_source(const Demo* replay) {
    if (replay) return std::make_unique<ReplayKeys>(*replay);
    return std::make_unique<LiveKeys>();
}

}  // namespace

TerminalDevice::TerminalDevice(TerminalPort& port, ColourDepth depth, const Demo* replay)
    : port_(port), renderer_(depth), keys_(key_source(replay)) {}

// Signals, a changed size, a lost terminal, the player's keys. A halt is only
// noted here: it is thrown at the next wait, so that a demo's end line, one
// millisecond past the clock, stops its replay at that wait.
void TerminalDevice::service(const Screen& screen) {
    if (ask_wide_lines_) ask_about_wide_lines();
    note_events();
    if (!size_known_ || layout_cols_ != screen.cols()) relayout(screen);
    if (!layout_.fits) stand_still_while_too_small(screen);
    read_typed();
}

void TerminalDevice::note_events() {
    TerminalEvents events = port_.take_events();
    if (events.halt_signal != 0 && !halt_) halt_ = Halt{Halt::Reason::signal, events.halt_signal};
    if (port_.lost() && !halt_) halt_ = Halt{Halt::Reason::terminal_lost};
    // The clock stands still while the process is stopped.
    pacer_.stopped_for(events.stopped_ms);
    if (events.resized || events.continued) {
        size_known_ = false;
        dirty_ = true;
    }
}

void TerminalDevice::read_typed() {
    std::string bytes = port_.read_input();
    double t = port_.now_ms();
    if (!bytes.empty()) decoder_.feed(bytes, t);
    take_wide_lines_answer();
    std::vector<TypedKey> typed = decoder_.take(t);
    if (!typed.empty()) keys_->typed(typed);
    if (auto stop = keys_->stop(); stop && !halt_) halt_ = stop;
}

void TerminalDevice::set_wide_lines(WideLines wide) {
    double_width_ = wide == WideLines::on;
    ask_wide_lines_ = wide == WideLines::ask;
    layout_cols_ = 0;
}

// Asks, before the first frame, by where the cursor ends up when moved right
// as far as it goes: on a line made double-width that is half-way across;
// where such lines are not drawn (tmux and screen drop the code), the
// terminal's last column. (An absolute move is no test: xterm takes one past
// the end of a double-width line.) The line is made single-width again at
// once, and nothing waits for the answer.
void TerminalDevice::ask_about_wide_lines() {
    ask_wide_lines_ = false;
    const TermSize size = port_.size();
    if (size.rows < 2 || size.cols < 2) return;
    asked_cols_ = size.cols;
    asked_at_ = port_.now_ms();
    port_.write(esc::cursor_to(2, 1) + std::string(esc::double_width_line) + esc::cursor_forward(size.cols) +
                std::string(esc::join(esc::cursor_position_request, esc::single_width_line)));
    renderer_.resync();
}

void TerminalDevice::take_wide_lines_answer() {
    std::optional<InputDecoder::CursorReport> report = decoder_.take_cursor_report();
    if (!report || !asked_at_ || report->row != 2) return;
    const bool in_time = port_.now_ms() - *asked_at_ <= wide_lines_answer_ms;
    asked_at_.reset();
    if (!in_time) return;
    const bool wide = report->col <= asked_cols_ / 2;
    if (wide == double_width_) return;
    double_width_ = wide;
    layout_cols_ = 0;  // laid out again at the next look
}

void TerminalDevice::throw_if_halted() const {
    if (halt_) throw *halt_;
}

void TerminalDevice::relayout(const Screen& screen) {
    if (!size_known_) {
        size_ = port_.size();
        size_known_ = true;
    }
    layout_ = choose_layout(screen.cols(), size_.cols, size_.rows, double_width_);
    layout_cols_ = screen.cols();
    dirty_ = true;
}

// The screen as it stands, or the notice that the terminal is too small.
// The cursor shows, at the screen's cursor, only while getch waits for a key.
void TerminalDevice::draw(const Screen& screen) {
    if (!layout_.fits) {
        if (dirty_) draw_size_notice(screen);
        renderer_.invalidate();
        dirty_ = false;
        return;
    }
    if (dirty_)
        renderer_.invalidate();
    else if (screen.generation() == drawn_generation_ && !waiting_for_key_ && !renderer_.cursor_shown())
        return;
    port_.write(waiting_for_key_ ? renderer_.show_cursor(screen, layout_)
                                 : renderer_.hide_cursor() + renderer_.render(screen, layout_));
    drawn_generation_ = screen.generation();
    dirty_ = false;
}

void TerminalDevice::draw_size_notice(const Screen& screen) {
    int need_cols = screen.cols() > 40 ? 80 : 40;
    std::string out = renderer_.hide_cursor();
    out += esc::join(esc::sgr_reset, esc::cursor_home, esc::clear_screen);
    out += size_notice(need_cols, least_terminal_rows, size_.cols, size_.rows);
    if (size_.rows >= 2) out += esc::cursor_to(2, 1) + quit_notice(size_.cols);
    port_.write(out);
}

// The game stands still, its clock with it, until the screen fits again.
// What the player types meanwhile is dropped: it was typed at the notice,
// not at the game (Ctrl+C still quits, as it signals).
void TerminalDevice::stand_still_while_too_small(const Screen& screen) {
    pacer_.pause(Pause::too_small, port_.now_ms());
    while (!layout_.fits && !halt_) {
        draw(screen);
        port_.wait(std::nullopt, true);
        port_.read_input();
        note_events();
        if (!size_known_) relayout(screen);
    }
    // A sequence begun at the notice ends there too.
    decoder_ = InputDecoder{};
    pacer_.resume(Pause::too_small, port_.now_ms());
}

// Sleeps until game time reaches the deadline; the terminal is drawn again
// only when its contents were lost meanwhile (resized, resumed).
void TerminalDevice::sleep_until(double game_deadline, const Screen& screen) {
    for (;;) {
        service(screen);
        throw_if_halted();
        if (dirty_) draw(screen);
        if (game_now() >= game_deadline) return;
        double wake = pacer_.real_time(game_deadline);
        if (auto esc = decoder_.deadline()) wake = std::min(wake, *esc);
        port_.wait(wake, true);
    }
}

// From clock `now` to clock `target`, a sleep that began at game time
// `start`; gives the deadline it slept to. A run that ends before `target`
// stands on its last screen until its end, then stops.
double TerminalDevice::sleep_to_clock(Millis now, Millis target, double start, const Screen& screen) {
    return kuvero::sleep_to_clock(*keys_, pacer_, now, target, start,
                                  [&](double deadline) { sleep_until(deadline, screen); });
}

void TerminalDevice::poll(Millis now, const Screen& screen, KeyBuffer& keys) {
    service(screen);
    keys_->look(now, keys);
}

// The delay starts when the game's work is done: drawing falls inside it.
void TerminalDevice::wait(Millis now, Millis until, const Screen& screen) {
    double start = game_now();
    keys_->delay_begins();
    service(screen);
    throw_if_halted();
    draw(screen);
    double deadline = sleep_to_clock(now, until, start, screen);
    pacer_.finished(deadline, game_now());
}

Millis TerminalDevice::wait_for_key(Millis now, const Screen& screen, KeyBuffer& keys) {
    struct Waiting {
        bool& flag;
        explicit Waiting(bool& f) : flag(f) { flag = true; }
        ~Waiting() { flag = false; }
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;
    } waiting(waiting_for_key_);
    service(screen);
    throw_if_halted();
    draw(screen);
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

// The clock moves on by the whole milliseconds waited, at least one.
Millis TerminalDevice::wait_for_typed_key(Millis now, const Screen& screen, KeyBuffer& keys) {
    double start = game_now();
    for (;;) {
        Millis when = now + waited_clock_ms(game_now() - start);
        if (keys_->take_waiting(when, keys)) return when;
        port_.wait(decoder_.deadline(), true);
        service(screen);
        throw_if_halted();
        if (dirty_) draw(screen);
    }
}

void TerminalDevice::speaker(Millis now, int hz) {
    if (sound_) sound_->speaker(now, hz);
}

// Some terminals flash or move for a bell: the next frame starts afresh.
void TerminalDevice::bell(Millis) {
    port_.write(esc::bell);
    renderer_.resync();
}

}  // namespace kuvero
