// The high-score table: its file, its display on the menu and the entry of
// a new name.
#pragma once

#include "console/machine.hpp"
#include "game/state.hpp"
#include "table/state.hpp"

namespace kuvero {

inline constexpr const char* table_file_name = "kuvero.hi";

class HighScores {
public:
    HighScores(Machine& m, TableState& t, GameState& g) : m_(m), t_(t), g_(g) {}

    void lataalista();
    void talletalista();
    void naytalista();
    void listamuuttuu();

    void fill_defaults();

private:
    int insertion_rank() const;
    void make_room(int rank);
    void edit_name(int rank);

    Machine& m_;
    TableState& t_;
    GameState& g_;
};

}  // namespace kuvero
