// What the terminal device needs of a real terminal and of real time. The
// POSIX terminal provides it; tests provide a scripted one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kuvero {

struct TermSize {
    int cols = 0;
    int rows = 0;
};

// What happened outside the program's flow since it last asked: signals.
struct TerminalEvents {
    bool resized = false;
    bool continued = false;  // after a stop (or a Ctrl+Z that could not stop): the terminal is taken again, its contents unknown
    double stopped_ms = 0;   // how long Ctrl+Z held the game, from giving the terminal back to taking it again
    int halt_signal = 0;     // a signal that ends the game by its usual path (SIGINT, SIGTERM, SIGHUP, ...); 0 for none
};

class TerminalPort {
public:
    virtual ~TerminalPort() = default;

    // Steady real time in milliseconds.
    virtual double now_ms() = 0;
    // Sleeps until `deadline_ms` (none: no limit), until input waits (when
    // `watch_input`), or until an event comes, whichever is first.
    virtual void wait(std::optional<double> deadline_ms, bool watch_input) = 0;
    // The bytes waiting now, without blocking.
    virtual std::string read_input() = 0;
    // The terminal has gone (hung up, end of input, a failed write).
    virtual bool lost() const = 0;
    virtual void write(std::string_view bytes) = 0;
    virtual TermSize size() = 0;
    // What happened since the last call. A Ctrl+Z is acted on here, on the
    // caller's path: the terminal is given back, the process stops, and the
    // terminal is taken again before this returns.
    virtual TerminalEvents take_events() = 0;
};

}  // namespace kuvero
