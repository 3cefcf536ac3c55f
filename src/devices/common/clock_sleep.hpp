// A device's sleep from one clock time to a later one, as every front-end
// makes it: to the pacer's deadline, except that a run whose keys end
// first stands on its last screen until its end and then stops.
#pragma once

#include <algorithm>
#include <optional>

#include "console/device.hpp"
#include "devices/common/key_source.hpp"
#include "devices/common/pacer.hpp"

namespace kuvero {

// From clock `now` to clock `target`, a sleep that began at game time
// `start`, made by `sleep_until(game deadline)`; gives the deadline it
// slept to, or throws Halt::Reason::replay_end once the keys' end is slept
// to.
template <class SleepUntil>
double sleep_to_clock(const KeySource& keys, const Pacer& pacer, Millis now, Millis target, double start,
                      SleepUntil&& sleep_until) {
    if (std::optional<Millis> end = keys.end(); end && target >= *end) {
        sleep_until(pacer.deadline(start, std::max(now, *end) - now));
        throw Halt{Halt::Reason::replay_end};
    }
    const double deadline = pacer.deadline(start, target - now);
    sleep_until(deadline);
    return deadline;
}

}  // namespace kuvero
