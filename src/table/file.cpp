// The table file: nine records of 22 bytes, the score high byte first, then
// the twenty name bytes. Nothing is validated; a short file reads as -1s.
#include "table/table.hpp"

namespace kuvero {

void HighScores::fill_defaults() {
    for (int r = 1; r <= table_ranks; ++r) {
        t_.pisteet[r] = static_cast<std::uint16_t>((10 - r) * 5);
        for (int j = 1; j <= name_length; ++j) t_.listanimi[r][j] = '.';
    }
}

void HighScores::lataalista() {
    auto lista = m_.fopen(table_file_name, "rb");
    if (!lista) {
        fill_defaults();
        return;
    }
    for (int r = 1; r <= table_ranks; ++r) {
        int h = lista->fgetc();
        int l = lista->fgetc();
        t_.pisteet[r] = static_cast<std::uint16_t>(h * 256 + l);
        for (int j = 1; j <= name_length; ++j) t_.listanimi[r][j] = static_cast<std::uint8_t>(lista->fgetc());
    }
    lista->fclose();
    talletalista();
}

void HighScores::talletalista() {
    auto lista = m_.fopen(table_file_name, "wb");
    if (!lista) return;
    for (int r = 1; r <= table_ranks; ++r) {
        lista->fputc(t_.pisteet[r] >> 8);
        lista->fputc(t_.pisteet[r] % 256);
        for (int j = 1; j <= name_length; ++j) lista->fputc(t_.listanimi[r][j]);
    }
    lista->fclose();
}

}  // namespace kuvero
