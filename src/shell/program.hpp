// The whole life of the program: start, the mode menu with its credits
// scroller, one game after another, and the end.
#pragma once

#include <cstdint>

#include "console/machine.hpp"
#include "game/game.hpp"
#include "game/state.hpp"
#include "table/state.hpp"
#include "table/table.hpp"

namespace kuvero {

struct ShellState {
    std::int8_t mki = 0;  // the menu key just read
};

class Program {
public:
    explicit Program(Machine& m) : game(m, game_state, table_state), table(m, table_state), m_(m) {}

    // Runs until Esc at the menu.
    void main();
    void skrolleri();

    // The program's globals, and the parts that work on them.
    GameState game_state;
    TableState table_state;
    ShellState shell_state;
    Game game;
    HighScores table;

private:
    Machine& m_;
    void draw_menu();
    void choose_mode();
    void play_one_game();
};

}  // namespace kuvero
