// The whole life of the program: start, the mode menu with its credits
// scroller, one game after another, and the end.
#pragma once

#include <cstdint>
#include <functional>

#include "console/machine.hpp"
#include "game/game.hpp"
#include "game/state.hpp"
#include "table/state.hpp"
#include "table/table.hpp"

namespace kuvero {

struct ShellState {
    std::int8_t mki = 0;  // the menu key just read
};

// A game whose name went into the table: its mode, its final score, the rank
// its name took, and the clock when the game began and when the name was in.
struct TableEntryMade {
    std::int8_t moodi = 0;
    std::uint16_t mpit = 0;
    int rank = 0;
    Millis began = 0;
    Millis entered = 0;
};

class Program {
public:
    explicit Program(Machine& m) : game(m, game_state, table_state), table(m, table_state), m_(m) {}

    // Runs until Esc at the menu.
    void main();
    // The program was stopped where it stood (a Halt, which it does not
    // catch). A halt that ends the run leaves a name being typed in the
    // table as typed so far, as the save at the halt stores it: that is an
    // entry made, told to entry_made. A replay that only stops there (cut
    // short) never saw the entry made: the name is dropped from the table.
    void stopped(const Halt& halt);
    void skrolleri();

    // The program's globals, and the parts that work on them.
    GameState game_state;
    TableState table_state;
    ShellState shell_state;
    Game game;
    HighScores table;
    // Told of each name entered into the table (a hall of fame listens).
    std::function<void(const TableEntryMade&)> entry_made;
    // Told once the table is loaded (and written back, which merges in what
    // other games saved or kept beside it), before the first menu.
    std::function<void()> table_loaded;

private:
    Machine& m_;
    Millis began_ = 0;  // the clock when the last game began
    void draw_menu();
    void choose_mode();
    void play_one_game();
};

}  // namespace kuvero
