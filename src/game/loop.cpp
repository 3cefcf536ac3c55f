// The game loop: wait, erase the tail, shift the history, take at most one
// key, move the head and act on the cell it entered.
#include "game/game.hpp"

namespace kuvero {

void Game::peli() {
    std::int16_t ohi = 1;
    g_.astep = 1;
    g_.sijoitus = 0;
    g_.ompist = 0;  // Kept on purpose: docs/behaviour.md, "The first apple is worth nothing".
    g_.pist = 0;
    haamuraja();
    while (ohi != 0) tick(ohi);
    m_.mark(Milestone::game_over);
    game_over_sweep();
    graffamoodi();
}

void Game::tick(std::int16_t& ohi) {
    m_.delay(75);
    if (g_.moodi == mode_slow) m_.delay(40);

    // Kept on purpose: docs/behaviour.md, "The vanishing apple".
    piirra(g_.mx[g_.mpit], g_.my[g_.mpit], floor_cell);

    for (int l = g_.mpit + 2; l >= 1; --l) {
        g_.mx[l + 1] = g_.mx[l];
        g_.my[l + 1] = g_.my[l];
    }

    if (m_.kbhit()) take_key();

    move_head();

    switch (cell(g_.mx[1], g_.my[1])) {
    case worm_cell:
    case wall_cell:
    case fatal_cell:
        ohi = 0;
        break;
    case apple_cell:
        omenaotettu();
        break;
    default:
        break;
    }

    piirra(g_.mx[1], g_.my[1], worm_cell);
    if (after_tick_) after_tick_();
}

void Game::take_key() {
    if (g_.moodi == mode_tactics2 && g_.pist > 0) {
        g_.pist = wrap16(g_.pist - 1);
        haamuraja();
        m_.gotoxy(18, 2);
        m_.textbackground(0);
        m_.textcolor(12);
        m_.cprintf("%i ", g_.pist);
    }
    int code = m_.getch();
    // Kept on purpose: docs/behaviour.md, "The mode numbers are arithmetic".
    g_.ompist = tactics_mode(g_.moodi) ? static_cast<std::int16_t>(g_.moodi - 2) : 1;
    if (code == 0) code = m_.getch();
    // Kept on purpose: docs/behaviour.md, "Letters steer like arrows".
    steer(code);
}

// Kept on purpose: docs/behaviour.md, "No guard against turning back".
void Game::steer(int code) {
    switch (code) {
    case '8':
    case 72:  // Up arrow, "H"
        g_.suunta = 3;
        break;
    case '2':
    case 80:  // Down arrow, "P"
        g_.suunta = 1;
        break;
    case '4':
    case 75:  // Left arrow, "K"
        g_.suunta = 2;
        break;
    case '6':
    case 77:  // Right arrow, "M"
        g_.suunta = 0;
        break;
    default:
        break;
    }
}

void Game::move_head() {
    switch (g_.suunta) {
    case 0:
        ++g_.mx[1];
        break;
    case 1:
        ++g_.my[1];
        break;
    case 2:
        --g_.mx[1];
        break;
    case 3:
        --g_.my[1];
        break;
    default:
        break;
    }
}

void Game::game_over_sweep() {
    for (int l = 200; l >= 1; --l) {
        int r = m_.rand();
        m_.sound(r % 1000 + 5 * l + 1000);
        m_.delay(1);
        m_.nosound();
        m_.delay(1);
    }
}

}  // namespace kuvero
