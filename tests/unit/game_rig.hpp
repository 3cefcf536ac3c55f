// A game on a test machine: the game's and the table's state built directly,
// so a test can set up any situation and play a few ticks of it.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "game/game.hpp"
#include "support/rig.hpp"
#include "table/table.hpp"

namespace kuvero::testing {

// Thrown from the tick observer to stop a game between two ticks.
struct StopGame {};

struct PlayResult {
    int ticks = 0;
    bool ended = false;  // the game reached its end by itself
};

class GameRig {
public:
    explicit GameRig(Demo demo = {}) : rig(std::move(demo)), game(rig.m(), g, t), table(rig.m(), t) {
        table.fill_defaults();
    }

    // The screen and field of a fresh game in `mode`, as the menu leaves them.
    void setup(std::int8_t mode) {
        g.moodi = mode;
        game.graffamoodi();
        game.alkutilanne();
    }

    // Turns every apple of the interior back into floor.
    void clear_apples() {
        for (int x = 1; x <= 30; ++x)
            for (int y = 1; y <= 30; ++y)
                if (g.kentta[x][y] == apple_cell) put(x, y, floor_cell);
    }

    void put(int x, int y, std::int8_t value) {
        game.piirra(static_cast<std::int8_t>(x), static_cast<std::int8_t>(y), value);
    }

    // A worm whose history entry k (1 = head) is cells[k - 1]; the first
    // `length` cells show as worm.
    void place_worm(std::initializer_list<std::pair<int, int>> cells, std::int16_t length) {
        for (int k = 1; k <= g.mpit; ++k) put(g.mx[k], g.my[k], floor_cell);
        int k = 1;
        for (auto [x, y] : cells) {
            g.mx[k] = static_cast<std::int8_t>(x);
            g.my[k] = static_cast<std::int8_t>(y);
            if (k <= length) put(x, y, worm_cell);
            ++k;
        }
        g.mpit = length;
    }

    // Plays the game; `each` sees every tick (numbered from 1) and may
    // throw StopGame. Stops by itself after `ticks` ticks.
    PlayResult play(int ticks, std::function<void(int)> each = {}) {
        PlayResult result;
        game.set_tick_observer([&] {
            ++result.ticks;
            if (each) each(result.ticks);
            if (result.ticks >= ticks) throw StopGame{};
        });
        try {
            game.peli();
            result.ended = true;
        } catch (const StopGame&) {
        }
        game.set_tick_observer({});
        return result;
    }

    int count_cells(std::int8_t value, int from = 0, int to = 31) const {
        int n = 0;
        for (int x = from; x <= to; ++x)
            for (int y = from; y <= to; ++y)
                if (g.kentta[x][y] == value) ++n;
        return n;
    }

    // The text cell that shows field cell (x, y).
    const Cell& text_cell(int x, int y) const { return rig.screen().at(x + 3, y / 2 + 4); }

    Rig rig;
    GameState g;
    TableState t;
    Game game;
    HighScores table;
};

// A generator that has made `n` draws from the fixed start.
inline Random random_after(int n) {
    Random r;
    for (int i = 0; i < n; ++i) r.next();
    return r;
}

}  // namespace kuvero::testing
