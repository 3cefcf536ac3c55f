// The pseudo-random generator: a 32-bit linear congruential state that
// starts at 1 and is never reseeded.
#pragma once

#include <cstdint>

namespace kuvero {

class Random {
public:
    // 0..32767: bits 16 to 30 of the new state.
    int next() {
        state_ = state_ * 22695477u + 1u;
        return static_cast<int>((state_ >> 16) & 0x7FFFu);
    }
    std::uint32_t state() const { return state_; }

private:
    std::uint32_t state_ = 1;
};

}  // namespace kuvero
