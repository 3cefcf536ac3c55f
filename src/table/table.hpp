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
    // played in mode `moodi`.
    void listamuuttuu(std::int16_t mpit, std::int8_t moodi);

    void fill_defaults();

private:
    int insertion_rank(std::uint16_t score) const;
    void make_room(int rank);
    void edit_name(int rank);

    Machine& m_;
    TableState& t_;
};

}  // namespace kuvero
