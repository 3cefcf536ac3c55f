// Play modes, as chosen on the menu. They live with the table because the
// table is the lowest part that needs them: a name won in a mode is marked
// with it.
#pragma once

#include <cstdint>

namespace kuvero {

enum : std::int8_t { mode_normal = 0, mode_slow = 1, mode_tactics = 2, mode_tactics2 = 3 };

}  // namespace kuvero
