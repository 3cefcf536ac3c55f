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
    bool continued = false;  // resumed after a stop: the terminal is taken again, its contents unknown
    double stopped_ms = 0;   // how long Ctrl+Z kept the process stopped
    int halt_signal = 0;     // SIGINT, SIGTERM or SIGHUP; 0 for none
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
    // Ctrl+Z gives the terminal back and stops the process at once; the
    // terminal is taken again here, once the process has been continued.
    virtual TerminalEvents take_events() = 0;
};

}  // namespace kuvero
