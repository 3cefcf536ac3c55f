#include "devices/terminal/terminal_device.hpp"

#include "devices/terminal/escape_codes.hpp"
#include "devices/terminal/size_notice.hpp"

namespace kuvero {

TerminalDevice::TerminalDevice(TerminalPort& port, ColourDepth depth, const Demo* replay)
    : RealTimeDevice(replay), port_(port), renderer_(depth) {}

// Signals, a changed size, a lost terminal, the player's keys.
void TerminalDevice::take_input(const Screen& screen, Millis) {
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
    typed(decoder_.take(t));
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
