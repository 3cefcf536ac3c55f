// What the machine needs of whatever it runs on: a terminal, a headless
// replay, a test. The machine keeps the clock (milliseconds since start);
// a device is told the clock at every call and may make real time follow it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "console/keys.hpp"
#include "console/screen.hpp"

namespace kuvero {

using Millis = std::uint64_t;

// Thrown by a device to stop the program where it stands: the end of a
// replay, a signal, a closed terminal or window. The game never catches it.
struct Halt {
    enum class Reason {
        replay_end,      // a replay's end line, or the player stopped it
        keys_exhausted,  // a replay's getch would wait for a key its demo does not have
        signal,
        terminal_lost,
        window_closed,
        recorded_halt,  // a replay's halt line: the run it recorded was halted there
    };
    Reason reason;
    int signal_number = 0;

    // Whether the run ends here as a run of the player's ends when it is
    // halted: a live halt, or a replay reaching where its run was halted. A
    // replay that only stops (its end line, its keys run out) was cut short.
    bool ends_the_run() const { return reason != Reason::replay_end && reason != Reason::keys_exhausted; }
};

// Milestones of the program worth a picture: a headless replay with nothing
// else to show takes its snapshots there.
enum class Milestone {
    game_over,    // the worm has hit; the closing sweep is still to come
    name_prompt,  // the table asks for a name and waits for its first key
};

class Device {
public:
    virtual ~Device() = default;

    // The program looks at the keyboard (kbhit or getch) at clock `now`:
    // keys whose time has come go into `keys`.
    virtual void poll(Millis now, const Screen& screen, KeyBuffer& keys) = 0;
    // A delay from `now` to `until`; the screen stands as it is meanwhile.
    virtual void wait(Millis now, Millis until, const Screen& screen) = 0;
    // getch found the buffer empty at `now`: wait until a key enters `keys`
    // and give the clock time at which it did (never earlier than now).
    virtual Millis wait_for_key(Millis now, const Screen& screen, KeyBuffer& keys) = 0;
    // The speaker at `now`: a tone of `hz`, or off when hz is 0.
    virtual void speaker(Millis now, int hz) = 0;
    virtual void bell(Millis now) = 0;
    // The program has reached `what` at `now`, the screen as it shows it.
    virtual void milestone(Millis /*now*/, Milestone /*what*/, const Screen& /*screen*/) {}
};

}  // namespace kuvero
