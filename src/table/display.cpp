// The table on the menu, and the name entry after a game that made it.
#include "table/table.hpp"

namespace kuvero {

void HighScores::naytalista() {
    m_.textcolor(7);
    m_.textbackground(0);
    for (int r = 1; r <= table_ranks; ++r) {
        m_.gotoxy(5, r + 4);
        m_.cprintf("%i. %u", r, t_.pisteet[r]);
        for (int j = 1; j <= name_length; ++j) {
            m_.gotoxy(j + 13, r + 4);
            m_.cprintf("%c", t_.listanimi[r][j]);
        }
    }
}

// Kept on purpose: docs/behaviour.md, "Equal scores do not qualify".
int HighScores::rank_for(const TableState& t, std::uint16_t score) {
    for (int r = 1; r <= table_ranks; ++r)
        if (t.pisteet[r] < score) return r;
    return 0;
}

// Called only for a score that beats rank 9, so a rank is always found.
int HighScores::insertion_rank(std::uint16_t score) const {
    int rank = rank_for(score);
    return rank != 0 ? rank : table_ranks;
}

void HighScores::make_room(TableState& t, int rank) {
    for (int r = table_ranks - 1; r >= rank; --r) {
        t.pisteet[r + 1] = t.pisteet[r];
        t.listanimi[r + 1] = t.listanimi[r];
    }
}

int HighScores::listamuuttuu(std::int16_t mpit, std::int8_t moodi) {
    naytalista();
    before_entry_ = t_;
    entering_name_ = true;
    int rank = insertion_rank(static_cast<std::uint16_t>(mpit));
    entry_rank_ = rank;
    m_.textcolor(15);
    make_room(rank);
    m_.gotoxy(1, 18);
    m_.cprintf("Sait nimesi listalle> ");  // Kept on purpose: docs/behaviour.md, "Leftovers on screen".
    t_.pisteet[rank] = static_cast<std::uint16_t>(mpit);
    for (int j = 1; j <= name_length; ++j) t_.listanimi[rank][j] = '.';
    m_.mark(Milestone::name_prompt);
    edit_name(rank);
    switch (moodi) {
    case mode_slow:
        t_.listanimi[rank][name_length] = '0';
        break;
    case mode_tactics:
        t_.listanimi[rank][name_length] = '+';
        break;
    case mode_tactics2:
        t_.listanimi[rank][name_length] = '-';
        break;
    default:
        break;
    }
    entering_name_ = false;
    entry_rank_ = 0;
    if (save_after_entry_) talletalista();
    return rank;
}

void HighScores::drop_entry() {
    if (!entering_name_) return;
    t_ = before_entry_;
    entering_name_ = false;
    entry_rank_ = 0;
}

// Kept on purpose: docs/behaviour.md, "Esc is a name character".
void HighScores::edit_name(int rank) {
    int position = 1;
    while (position <= name_length) {
        int code = m_.getch();
        if (code > 10) {
            m_.cprintf("%c", code);
            t_.listanimi[rank][position] = static_cast<std::uint8_t>(code);
            ++position;
            if (code == 13) {
                t_.listanimi[rank][position - 1] = '.';
                break;
            }
        } else if (code == 8 && position > 1) {
            m_.cprintf("\b \b");
            --position;
            t_.listanimi[rank][position] = '.';
        }
    }
}

}  // namespace kuvero
