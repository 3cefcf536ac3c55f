// Screens from real games, for the renderers' benchmarks: the pilot plays
// six games of every mode, and the screens of its game ticks and of the
// credits scroller are kept (up to 3000 of each).
#pragma once

#include <vector>

#include "console/screen.hpp"

namespace kuvero {

struct GameScreens {
    std::vector<Screen> ticks;
    std::vector<Screen> scroller;
};

// Played once, on the first call.
const GameScreens& game_screens();

}  // namespace kuvero
