// Real time that follows the machine clock. A delay lasts its length after
// the work before it, so a tick is its delays plus its real work; a sleep
// that overshoots its deadline is paid back from the next one, so the
// overshoots never add up.
#pragma once

#include "console/device.hpp"

namespace kuvero {

class Pacer {
public:
    // A hiccup longer than this (a stalled machine) is forgotten rather than
    // raced through afterwards.
    static constexpr double max_debt_ms = 250;

    // When a delay of `length` ms that starts at real time `start` ends.
    double deadline(double start, Millis length) const { return start + static_cast<double>(length) - debt_; }
    // The delay that should have ended at `deadline` ended at `now`.
    void finished(double deadline, double now);
    // The next delay starts afresh (after a wait for a key).
    void forget() { debt_ = 0; }
    double debt() const { return debt_; }

private:
    double debt_ = 0;
};

// How far the clock moves while getch waits `real_ms` for a key: whole
// milliseconds, at least one.
Millis waited_clock_ms(double real_ms);

}  // namespace kuvero
