// Row 23: the table entry the score has to beat next, or the record message.
#include "game/game.hpp"

namespace kuvero {

void Game::haamuraja() {
    std::int16_t zi = 9;
    for (int i = 9; i >= 1; --i)
        // Kept on purpose: docs/behaviour.md, "Equal scores do not qualify".
        if (table_.pisteet[i] < static_cast<std::uint16_t>(g_.pist)) zi = static_cast<std::int16_t>(i - 1);

    m_.gotoxy(5, 23);
    m_.textcolor(14);
    m_.textbackground(0);

    if (zi == 0) {
        // Kept on purpose: docs/behaviour.md, "The record message can stay".
        m_.cprintf("---=== Enn\x84tys tulossa ! ===---");
    } else if (zi != g_.sijoitus) {
        m_.cprintf("%i. %u", zi, table_.pisteet[zi]);  // Kept on purpose: docs/behaviour.md, "Leftovers on screen".
        g_.sijoitus = static_cast<std::int8_t>(zi);
        for (int k = 1; k <= name_length; ++k) {
            m_.gotoxy(13 + k, 23);
            m_.cprintf("%c", table_.listanimi[zi][k]);
        }
    }
}

}  // namespace kuvero
