// One game: the playfield and its drawing, the set-up, the tick loop, the
// apple handler and the next-rank indicator.
#pragma once

#include <cstdint>
#include <functional>

#include "console/machine.hpp"
#include "game/state.hpp"
#include "table/state.hpp"

namespace kuvero {

class Game {
public:
    Game(Machine& m, GameState& g, const TableState& table) : m_(m), g_(g), table_(table) {}

    // Playfield and screen.
    void graffamoodi();
    void piirra(std::int8_t x, std::int8_t y, std::int8_t value);
    void alkutilanne();

    // The game loop.
    void peli();

    // Apples, walls and scoring.
    void omenaotettu();

    // The next table entry to beat, on row 23.
    void haamuraja();

    // Called after every tick, for checks from outside (soak tests).
    void set_tick_observer(std::function<void()> observer) { after_tick_ = std::move(observer); }

private:
    void tick(std::int16_t& ohi);
    void take_key();
    void steer(int code);
    void move_head();
    void game_over_sweep();

    void chirp();
    void place_apple();
    bool apple_candidate_from_history(std::int16_t& x, std::int16_t& y);
    void place_wall_block();
    bool wall_neighbour(std::int16_t x, std::int16_t y) const;
    void grow_and_score();
    void next_apple_value();
    void clear_walls();
    void show_score();

    std::int8_t cell(int x, int y) const;
    bool floor_exists(bool off_head_lines) const;

    Machine& m_;
    GameState& g_;
    const TableState& table_;
    std::function<void()> after_tick_;
};

}  // namespace kuvero
