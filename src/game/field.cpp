// The playfield: two field cells to a text cell, the even one in the upper
// half and the odd one in the lower half of a "▄".
#include "game/game.hpp"

namespace kuvero {

void Game::graffamoodi() {
    m_.textmode(Screen::mode_40);
    m_.clrscr();
}

void Game::piirra(std::int8_t x, std::int8_t y, std::int8_t value) {
    g_.kentta[x][y] = value;
    m_.gotoxy(x + 3, y / 2 + 4);
    m_.textcolor(g_.kentta[x][(y / 2) * 2 + 1]);
    m_.textbackground(g_.kentta[x][(y / 2) * 2]);
    m_.cprintf("\xDC");
}

std::int8_t Game::cell(int x, int y) const {
    if (x < 0 || x >= field_size || y < 0 || y >= field_size) return 0;
    return g_.kentta[x][y];
}

// Whether a random search can ever succeed: a floor cell with x and y in
// 2..30, for a wall block also off the head's field column and row.
bool Game::floor_exists(bool off_head_lines) const {
    for (int x = 2; x <= 30; ++x)
        for (int y = 2; y <= 30; ++y) {
            if (g_.kentta[x][y] != floor_cell) continue;
            if (off_head_lines && (x == g_.mx[1] || y == g_.my[1])) continue;
            return true;
        }
    return false;
}

void Game::alkutilanne() {
    // Walls and floor, column by column from the right, each from the bottom.
    for (int x = 31; x >= 0; --x)
        for (int y = 31; y >= 0; --y) {
            bool border = x == 0 || y == 0 || x == 31 || y == 31;
            piirra(static_cast<std::int8_t>(x), static_cast<std::int8_t>(y), border ? wall_cell : floor_cell);
        }

    // Ten apples: the first draw gives y, the second x.
    // Kept on purpose: docs/behaviour.md, "The set-up's apples may fall together".
    for (int i = 0; i < 10; ++i) {
        int r1 = m_.rand();
        int r2 = m_.rand();
        piirra(static_cast<std::int8_t>(r2 % 29 + 2), static_cast<std::int8_t>(r1 % 29 + 2), apple_cell);
    }

    g_.mpit = 1;
    g_.suunta = 1;
    for (int i = 3; i >= 1; --i) {
        g_.mx[i] = static_cast<std::int8_t>(i + 3);
        g_.my[i] = 5;
    }
    piirra(g_.mx[1], g_.my[1], worm_cell);
}

}  // namespace kuvero
