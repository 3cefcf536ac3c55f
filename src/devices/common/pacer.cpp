/*
 * Turns real time into game time by subtracting pauses, and carries a delay's overshoot into the
 * next.
 */
#include "devices/common/pacer.hpp"

#include <algorithm>
#include <cmath>

namespace kuvero {

double Pacer::game_time(double real_now) const {
    double paused = paused_ms_;
    if (reasons_ != 0) paused += real_now - pause_began_;
    return real_now - paused;
}

void Pacer::pause(Pause why, double real_now) {
    if (reasons_ == 0) pause_began_ = real_now;
    reasons_ |= static_cast<unsigned>(why);
}

void Pacer::resume(Pause why, double real_now) {
    if (!paused(why)) return;
    reasons_ &= ~static_cast<unsigned>(why);
    // Overlapping pauses count once, from the first begun to the last ended.
    if (reasons_ == 0) paused_ms_ += real_now - pause_began_;
}

void Pacer::stopped_for(double ms) {
    if (reasons_ == 0 && ms > 0) paused_ms_ += ms;
}

// A delay due at 1100 that ends at 1107 leaves a debt of 7, which shortens the next.
void Pacer::finished(double deadline, double now) { debt_ = std::clamp(now - deadline, 0.0, max_debt_ms); }

Millis waited_clock_ms(double real_ms) {
    if (!(real_ms >= 1)) return 1;
    return static_cast<Millis>(std::floor(real_ms));
}

}  // namespace kuvero
