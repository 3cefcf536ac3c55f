#include "devices/terminal/terminal_device.hpp"

#include "devices/terminal/escape_codes.hpp"
#include "devices/terminal/size_notice.hpp"

namespace kuvero {

TerminalDevice::TerminalDevice(TerminalPort& port, ColourDepth depth, const Demo* replay)
    : RealTimeDevice(replay), port_(port), renderer_(depth) {}

// Signals, a changed size, a lost terminal, the player's keys.
void TerminalDevice::take_input(const Screen& screen, Millis) {
    if (ask_wide_lines_) ask_about_wide_lines();
    note_events();
    if (!size_known_ || layout_cols_ != screen.cols()) relayout(screen);
    if (!layout_.fits) stand_still_while_too_small(screen);
    read_typed();
}

void TerminalDevice::note_events() {
    TerminalEvents events = port_.take_events();
    if (events.halt_signal != 0) note_halt(Halt{Halt::Reason::signal, events.halt_signal});
    if (port_.lost()) note_halt(Halt{Halt::Reason::terminal_lost});
    // The clock stands still while the process is stopped.
    pacer().stopped_for(events.stopped_ms);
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
    typed(decoder_.take(t));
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

void TerminalDevice::relayout(const Screen& screen) {
    if (!size_known_) {
        size_ = port_.size();
        size_known_ = true;
    }
    layout_ = choose_layout(screen.cols(), size_.cols, size_.rows, double_width_);
    layout_cols_ = screen.cols();
    dirty_ = true;
}

// The terminal is drawn when a delay or a wait for a key begins, and in
// between only when its contents were lost (resized, resumed).
void TerminalDevice::show(const Screen& screen, Millis, Moment moment) {
    if (moment == Moment::delay_begins || moment == Moment::key_wait_begins || (moment == Moment::sleeping && dirty_))
        draw(screen);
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
    else if (screen.generation() == drawn_generation_ && !waiting_for_key() && !renderer_.cursor_shown())
        return;
    port_.write(waiting_for_key() ? renderer_.show_cursor(screen, layout_)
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
    pacer().pause(Pause::too_small, port_.now_ms());
    while (!layout_.fits && !halted()) {
        draw(screen);
        port_.wait(std::nullopt, true);
        port_.read_input();
        note_events();
        if (!size_known_) relayout(screen);
    }
    // A sequence begun at the notice ends there too.
    decoder_ = InputDecoder{};
    pacer().resume(Pause::too_small, port_.now_ms());
}

// Some terminals flash or move for a bell: the next frame starts afresh.
void TerminalDevice::bell(Millis) {
    port_.write(esc::bell);
    renderer_.resync();
}

}  // namespace kuvero
