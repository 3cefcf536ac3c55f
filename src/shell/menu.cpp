// Program flow and the mode menu.
#include "shell/program.hpp"

namespace kuvero {

void Program::main() {
    m_.nosound();
    game.graffamoodi();
    table.lataalista();
    if (table_loaded) table_loaded();
    std::int16_t lopetus = 0;

    while (lopetus == 0) {
        table.naytalista();
        draw_menu();
        skrolleri();
        game.graffamoodi();
        // Kept on purpose: docs/behaviour.md, "A two-code key at the menu starts a normal game".
        shell_state.mki = static_cast<std::int8_t>(m_.getch());
        if (shell_state.mki == 27) {
            lopetus = 1;
            break;
        }
        choose_mode();
        play_one_game();
    }

    table.talletalista();
    m_.textmode(Screen::mode_80);
    m_.clrscr();
}

// No colour is set: the table display leaves light grey on black current.
void Program::draw_menu() {
    m_.gotoxy(8, 15);
    m_.cprintf(" Normaali peli: paina jotain ");
    m_.gotoxy(8, 16);
    m_.cprintf("    Hidas peli: paina 0      ");
    m_.gotoxy(8, 17);
    m_.cprintf(" Taktiikkapeli: paina +      ");
    m_.gotoxy(1, 18);
    m_.cprintf("     Taktiikkapeli II: paina -      ");
    m_.gotoxy(8, 19);
    m_.cprintf("       Lopetus: paina esc    ");
}

void Program::choose_mode() {
    game_state.moodi = mode_normal;
    switch (shell_state.mki) {
    case '0':
        game_state.moodi = mode_slow;
        break;
    case '+':
        game_state.moodi = mode_tactics;
        break;
    case '-':
        game_state.moodi = mode_tactics2;
        break;
    default:
        break;
    }
}

void Program::play_one_game() {
    began_ = m_.clock();
    game.alkutilanne();
    game.peli();

    // Kept on purpose: docs/behaviour.md, "Keys typed during the closing sweep are dropped".
    while (m_.kbhit()) m_.getch();

    // Kept on purpose: docs/behaviour.md, "Slow mode counts only some apples and halves the score".
    if (game_state.moodi == mode_slow)
        game_state.mpit = static_cast<std::int16_t>(game_state.pist / 2);
    else
        game_state.mpit = game_state.pist;

    // Kept on purpose: docs/behaviour.md, "Equal scores do not qualify".
    if (static_cast<std::uint16_t>(game_state.mpit) > table_state.pisteet[9]) {
        const int rank = table.listamuuttuu(game_state.mpit, game_state.moodi);
        if (entry_made)
            entry_made({game_state.moodi, static_cast<std::uint16_t>(game_state.mpit), rank, began_, m_.clock()});
    }
}

void Program::stopped(const Halt& halt) {
    if (!table.entering_name()) return;
    if (!halt.ends_the_run()) {
        table.drop_entry();
        return;
    }
    if (entry_made)
        entry_made({game_state.moodi, static_cast<std::uint16_t>(game_state.mpit), table.entry_rank(), began_,
                    m_.clock()});
}

}  // namespace kuvero
