/*
 * Turns measured real times into debt and clock steps.
 */
#include "devices/terminal/pacing.hpp"

#include <algorithm>
#include <cmath>

namespace kuvero {

// Replaces the old debt, as deadline() already subtracted it.
void Pacer::finished(double deadline, double now) { debt_ = std::clamp(now - deadline, 0.0, max_debt_ms); }

Millis waited_clock_ms(double real_ms) {
    // Negated so NaN also gives 1.
    if (!(real_ms >= 1)) return 1;
    return static_cast<Millis>(std::floor(real_ms));
}

}  // namespace kuvero
