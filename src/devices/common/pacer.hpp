// Real time that follows the machine clock. A delay lasts its length after
// the work before it, so a tick is its delays plus its real work; a sleep
// that overshoots its deadline is paid back from the next one, so the
// overshoots never add up. While the game is paused (the process stopped,
// a terminal too small, a page hidden, the Pause key) its time stands still:
// the pacer counts game time as real time with every pause taken out.
#pragma once

#include "console/device.hpp"

namespace kuvero {

// Why the game's time stands still; several may hold at once.
enum class Pause : unsigned {
    suspended = 1u << 0,    // the process is stopped (Ctrl+Z)
    too_small = 1u << 1,    // the terminal or window cannot show the screen
    page_hidden = 1u << 2,  // the browser tab is not shown
    pause_key = 1u << 3,    // the player pressed Pause
};

class Pacer {
public:
    // A hiccup longer than this (a stalled machine) is forgotten rather than
    // raced through afterwards.
    static constexpr double max_debt_ms = 250;

    // Game time at real time `real_now`: real time less every pause so far.
    double game_time(double real_now) const;
    // The real time at which game time reaches `game_time`, unless a pause
    // comes first.
    double real_time(double game_time) const { return game_time + paused_ms_; }

    // A pause for `why` begins or ends at real time `real_now`; beginning one
    // that holds already, or ending one that does not, changes nothing.
    void pause(Pause why, double real_now);
    void resume(Pause why, double real_now);
    bool paused() const { return reasons_ != 0; }
    bool paused(Pause why) const { return (reasons_ & static_cast<unsigned>(why)) != 0; }
    // The process was stopped for `ms`, told once it runs again. A pause
    // under way counts that time already.
    void stopped_for(double ms);

    // When a delay of `length` ms that starts at game time `start` ends.
    double deadline(double start, Millis length) const { return start + static_cast<double>(length) - debt_; }
    // The delay that should have ended at `deadline` ended at `now`.
    void finished(double deadline, double now);
    // The next delay starts afresh (after a wait for a key).
    void forget() { debt_ = 0; }
    double debt() const { return debt_; }

private:
    unsigned reasons_ = 0;
    double pause_began_ = 0;  // real time at which the pauses now holding began
    double paused_ms_ = 0;    // real time spent in pauses that have ended
    double debt_ = 0;
};

// How far the clock moves while getch waits `real_ms` for a key: whole
// milliseconds, at least one.
Millis waited_clock_ms(double real_ms);

}  // namespace kuvero
