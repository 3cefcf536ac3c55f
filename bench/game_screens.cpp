/*
 * Runs the pilot once with a capture callback that sorts copies of the screens into two lists,
 * then shares them with every caller.
 */
#include "game_screens.hpp"

#include "pilot.hpp"

namespace kuvero {

const GameScreens& game_screens() {
    static const GameScreens screens = [] {
        GameScreens out;
        pilot::Options options;
        options.seed = 3;
        options.games = 6;
        options.modes = "-x+0";
        options.game_limit = 3 * 60 * 1000;
        options.capture = [&out](const Screen& s, pilot::ScreenKind kind) {
            if (kind == pilot::ScreenKind::game_other) return;
            auto& list = kind == pilot::ScreenKind::tick ? out.ticks : out.scroller;
            // Once a list is full, later screens are dropped while the games play on.
            if (list.size() < 3000) list.push_back(s);
        };
        pilot::fly(options);
        return out;
    }();
    return screens;
}

}  // namespace kuvero
