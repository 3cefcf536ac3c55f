// The apple handler: chirp, a new apple, in normal and slow mode a wall
// block, growth, scoring, the next apple's value, wall clearing, the score.
#include "game/game.hpp"

namespace kuvero {

namespace {
std::int16_t random_coordinate(Machine& m) { return static_cast<std::int16_t>(m.rand() % 29 + 2); }
}  // namespace

void Game::omenaotettu() {
    chirp();
    place_apple();
    if (!tactics_mode(g_.moodi)) place_wall_block();
    grow_and_score();
    next_apple_value();
    clear_walls();
    show_score();
}

void Game::chirp() {
    m_.sound(8000);
    m_.delay(5);
    m_.sound(100);
    m_.delay(5);
    m_.nosound();
}

// In the tactics modes an odd draw offers the cell two steps behind the
// worm's last cell, along the path it came.
// Kept on purpose: docs/behaviour.md, "A tactics apple can land outside the random range".
bool Game::apple_candidate_from_history(std::int16_t& x, std::int16_t& y) {
    if (!tactics_mode(g_.moodi)) return false;
    if (m_.rand() % 2 != 1) return false;
    x = g_.mx[g_.mpit + 2];
    y = g_.my[g_.mpit + 2];
    return cell(x, y) == floor_cell;
}

void Game::place_apple() {
    std::int16_t x = 0;
    std::int16_t y = 0;
    if (!apple_candidate_from_history(x, y)) {
        // A field with no floor left would keep the search drawing forever.
        if (!floor_exists(false)) return;
        do {
            x = random_coordinate(m_);
            y = random_coordinate(m_);
        } while (cell(x, y) != floor_cell);
    }
    piirra(static_cast<std::int8_t>(x), static_cast<std::int8_t>(y), apple_cell);
}

bool Game::wall_neighbour(std::int16_t x, std::int16_t y) const {
    return cell(x + 1, y) == wall_cell || cell(x - 1, y) == wall_cell || cell(x, y + 1) == wall_cell ||
           cell(x, y - 1) == wall_cell;
}

void Game::place_wall_block() {
    if (!floor_exists(true)) return;
    std::int16_t x = 0;
    std::int16_t y = 0;
    for (;;) {
        x = random_coordinate(m_);
        y = random_coordinate(m_);
        if (cell(x, y) != floor_cell || x == g_.mx[1] || y == g_.my[1]) continue;
        if (wall_neighbour(x, y)) break;
        // Kept on purpose: docs/behaviour.md, "The wall search's odd rule".
        if (m_.rand() % 150 != 0) break;
    }
    piirra(static_cast<std::int8_t>(x), static_cast<std::int8_t>(y), wall_cell);
}

void Game::grow_and_score() {
    // Kept on purpose: docs/behaviour.md, "Apples worth nothing do not grow the worm".
    if (g_.ompist != 0 && g_.mpit < longest_worm) g_.mpit = wrap16(g_.mpit + 1);
    // Kept on purpose: docs/behaviour.md, "Slow mode counts only some apples and halves the score".
    if (g_.moodi != mode_slow || (g_.mpit & 2) != 0) {
        g_.pist = wrap16(g_.pist + g_.ompist);
        g_.astep = wrap16(g_.astep + g_.ompist);
        haamuraja();
    }
}

// Kept on purpose: docs/behaviour.md, "Values double, and wrap".
// Kept on purpose: docs/behaviour.md, "The mode numbers are arithmetic".
void Game::next_apple_value() {
    if (tactics_mode(g_.moodi))
        g_.ompist = wrap16(g_.ompist + 3 * g_.moodi - 4);
    else
        g_.ompist = wrap16(g_.ompist * (g_.moodi + 2));
}

void Game::clear_walls() {
    if (g_.astep <= 29 || tactics_mode(g_.moodi)) return;
    g_.astep = wrap16(g_.astep - 30);  // Kept on purpose: docs/behaviour.md, "A clearing takes 30 points once".
    // Kept on purpose: docs/behaviour.md, "Wall blocks in field column 2 and row 2 survive every clearing".
    for (int x = 30; x >= 3; --x)
        for (int y = 30; y >= 3; --y) {
            if (g_.kentta[x][y] != wall_cell) continue;
            m_.delay(5);
            piirra(static_cast<std::int8_t>(x), static_cast<std::int8_t>(y), floor_cell);
            m_.sound(x * 100 + 1000);
            m_.delay(5);
            m_.nosound();
        }
}

// Kept on purpose: docs/behaviour.md, "Leftovers on screen".
void Game::show_score() {
    m_.gotoxy(18, 2);
    m_.textbackground(0);
    m_.textcolor(15);
    m_.cprintf("%i", g_.pist);
}

}  // namespace kuvero
