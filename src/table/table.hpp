// The high-score table: its file, its display on the menu and the entry of
// a new name.
#pragma once

#include "console/machine.hpp"
#include "table/play_modes.hpp"
#include "table/state.hpp"

namespace kuvero {

inline constexpr const char* table_file_name = "kuvero.hi";

class HighScores {
public:
    HighScores(Machine& m, TableState& t) : m_(m), t_(t) {}

    void lataalista();
    void talletalista();
    void naytalista();
    // The name entry after a game whose final score `mpit` beats rank 9,
    // played in mode `moodi`; gives the rank the name went in at.
    int listamuuttuu(std::int16_t mpit, std::int8_t moodi);

    void fill_defaults();
    // Whether the last load found a file (otherwise the defaults were filled in).
    bool found_file() const { return found_file_; }

    // For a table that other games share as it changes (a page's storage,
    // which other tabs of the page keep too): saved again after each name
    // entered, not only at the end.
    void save_after_each_entry() { save_after_entry_ = true; }
    // A name is being typed into the table.
    bool entering_name() const { return entering_name_; }
    // The rank the name being typed goes in at; 0 when none is.
    int entry_rank() const { return entry_rank_; }
    // The name being typed is given up: the table is again as it was before
    // the entry began (a replay that stops at the prompt without the halt
    // of the run it recorded never saw the entry made).
    void drop_entry();
    // The file's bytes for the table as it stands, a name being typed in it
    // as typed so far (what a halt would save), merged with nothing.
    Bytes file_bytes() const;

private:
    // The insertion rule: the first rank whose score is below `score`,
    // compared unsigned, so that an equal score stays above; 0 when it does
    // not beat rank 9.
    int rank_for(std::uint16_t score) const { return rank_for(t_, score); }
    static int rank_for(const TableState& t, std::uint16_t score);
    int insertion_rank(std::uint16_t score) const;
    void make_room(int rank) { make_room(t_, rank); }
    static void make_room(TableState& t, int rank);
    void edit_name(int rank);
    static void merge_new_entries(TableState& into, const TableState& theirs, TableState seen);

    Machine& m_;
    TableState& t_;
    // The table as this game last read it from the file or wrote it there.
    TableState on_disk_;
    // What this game's saves have stored: its own table with what other
    // games stored or kept merged in. The game itself goes on with its own
    // table (t_), the one it loaded with its own entries since: what others
    // store while it runs joins it only at the next start.
    TableState shared_;
    // This game's own table at its last save.
    TableState own_saved_;
    bool save_after_entry_ = false;
    bool entering_name_ = false;
    int entry_rank_ = 0;
    // The table as it was when the name entry began.
    TableState before_entry_;
    bool found_file_ = false;
};

}  // namespace kuvero
