// A player made of the game's own rules: it steers the worm along a closed
// path through the whole field, taking safe short cuts toward apples, so that
// demos of long, real games can be made for benchmarks and soak runs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/device.hpp"
#include "demo/demo_file.hpp"
#include "game/game.hpp"
#include "game/state.hpp"

namespace kuvero::pilot {

// The 900 interior cells (x and y in 1..30) on one closed path: row 1 to the
// right, rows 2..30 back and forth over columns 2..30, then up column 1.
class Cycle {
public:
    static constexpr int length = 900;
    Cycle();
    // -1 off the interior.
    int index(int x, int y) const;
    std::pair<int, int> at(int i) const { return cells_[static_cast<std::size_t>((i % length + length) % length)]; }

private:
    std::array<std::array<std::int16_t, field_size>, field_size> index_{};
    std::array<std::pair<int, int>, length> cells_{};
};

const Cycle& cycle();

// The direction (0 right, 1 down, 2 left, 3 up) the worm should take in the
// tick now running: called after the tail erase and the history shift, so
// entry 1 is the head and the field shows the tail cell as floor already.
// `ending` asks for a direction into a wall or the worm, to end the game.
int choose_direction(const GameState& g, bool ending);

// The direction to the head's next cell on the cycle, ignoring apples.
int follow_cycle(const GameState& g);

// The key that steers in `direction`, as a digit or an arrow.
Key steering_key(int direction, bool arrow);

// Lays a worm of `length` cells (1..496) along the cycle on a field of walls
// and floor with no apples, drawn on the screen, its history filled beyond.
void lay_worm(Game& game, GameState& g, int length);

// A game's steady tick, a frame of the credits scroller, or any other wait
// of a game (the short waits of the wall clearing and the apple sounds).
enum class ScreenKind { tick, scroller, game_other };

struct Options {
    std::uint32_t seed = 1;
    int games = 1;
    // One menu key per game, used in turn: '0' slow, '+' tactics, '-'
    // tactics II, anything else normal.
    std::string modes = "x";
    // A game still going after this much clock is ended by steering into a
    // wall or the worm (0: no limit).
    Millis game_limit = 0;
    // A game is ended so too once the worm has been at its longest (496
    // cells) for this many ticks, or once this many ticks have passed with no
    // apple eaten: a worm that can only go round (0: no limit).
    long ticks_at_longest = 0;
    long ticks_without_apple = 0;
    // No game is begun after this clock time (0: no limit).
    Millis clock_limit = 0;
    // Chance per tick of a key that steers nowhere (Space, a letter, F1).
    double stray_keys = 0;
    std::optional<std::vector<unsigned char>> table;
    // Called with the screen as it stands at each wait of a game and each credits frame.
    std::function<void(const Screen&, ScreenKind)> capture;
};

struct GameSummary {
    std::int8_t moodi = 0;
    std::int16_t longest = 0;  // the most cells the worm showed
    std::int16_t pist = 0;
    long ticks = 0;
    long longest_at = 0;  // the tick at which the worm first reached its longest
};

struct Result {
    std::string demo_text;
    Demo demo;
    std::vector<GameSummary> games;
    Millis clock = 0;  // where the clock stood when the program ended
};

// Plays the whole program (menu, games, name entry, Esc) and gives the keys
// it pressed as a demo that replays the same run.
Result fly(const Options& options);

}  // namespace kuvero::pilot
