// The game's global state, zero when constructed as at program load.
#pragma once

#include <array>
#include <cstdint>

#include "table/play_modes.hpp"

namespace kuvero {

// Cell values: each is also the colour in which the cell shows.
enum : std::int8_t {
    floor_cell = 1,   // blue
    worm_cell = 6,    // brown
    wall_cell = 7,    // light grey
    apple_cell = 12,  // light red
    fatal_cell = 15,  // never placed, ends the game all the same
};

// The two tactics modes share their rules for apples and walls.
inline bool tactics_mode(std::int8_t moodi) { return moodi == mode_tactics || moodi == mode_tactics2; }

inline constexpr int field_size = 32;
inline constexpr int history_size = 500;
// The history's last entry is 499 and a tick writes up to mpit + 3.
inline constexpr std::int16_t longest_worm = 496;

struct GameState {
    // Indexed by field x, then field y.
    std::array<std::array<std::int8_t, field_size>, field_size> kentta{};
    // Position history: entry 1 is the head, entry k its place k - 1 ticks ago.
    std::array<std::int8_t, history_size> mx{};
    std::array<std::int8_t, history_size> my{};
    std::int16_t mpit = 0;      // cells the worm shows; after a game, the final score
    std::int8_t suunta = 0;     // 0 right, 1 down, 2 left, 3 up
    std::int16_t pist = 0;      // score of the current game
    std::int16_t ompist = 0;    // value of the next apple
    std::int16_t astep = 0;     // points toward the next wall clearing
    std::int8_t sijoitus = 0;   // rank the indicator drew last, 0 for none yet
    std::int8_t moodi = 0;      // play mode
};

// 16-bit two's-complement arithmetic, wrapping as the game's 16-bit integers do.
inline std::int16_t wrap16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

}  // namespace kuvero
