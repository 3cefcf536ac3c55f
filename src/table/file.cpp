// The table file: nine records of 22 bytes, the score high byte first, then
// the twenty name bytes. Nothing is validated; a short file reads as -1s.
#include <optional>

#include "table/table.hpp"

namespace kuvero {
namespace {

// The nine records, each value from `next`: a byte 0..255, or -1 past the end.
// Kept on purpose: docs/behaviour.md, "The table file is not checked".
template <class Next>
void read_records(TableState& t, Next next) {
    for (int r = 1; r <= table_ranks; ++r) {
        int h = next();
        int l = next();
        t.pisteet[r] = static_cast<std::uint16_t>(h * 256 + l);
        for (int j = 1; j <= name_length; ++j) t.listanimi[r][j] = static_cast<std::uint8_t>(next());
    }
}

template <class Put>
void write_records(const TableState& t, Put put) {
    for (int r = 1; r <= table_ranks; ++r) {
        put(t.pisteet[r] >> 8);
        put(t.pisteet[r] % 256);
        for (int j = 1; j <= name_length; ++j) put(t.listanimi[r][j]);
    }
}

bool same_entry(const TableState& a, int ra, const TableState& b, int rb) {
    return a.pisteet[ra] == b.pisteet[rb] && a.listanimi[ra] == b.listanimi[rb];
}

}  // namespace

void HighScores::fill_defaults() {
    for (int r = 1; r <= table_ranks; ++r) {
        t_.pisteet[r] = static_cast<std::uint16_t>((10 - r) * 5);
        for (int j = 1; j <= name_length; ++j) t_.listanimi[r][j] = '.';
    }
}

void HighScores::lataalista() {
    auto lista = m_.fopen(table_file_name, "rb");
    found_file_ = static_cast<bool>(lista);
    if (!lista) {
        fill_defaults();
        on_disk_ = shared_ = own_saved_ = t_;
        return;
    }
    read_records(t_, [&] { return lista->fgetc(); });
    lista->fclose();
    on_disk_ = shared_ = own_saved_ = t_;
    // Kept on purpose: docs/behaviour.md, "The table is written back as soon as it is read".
    talletalista();
    // The game starts from the table as this save stored it.
    t_ = own_saved_ = shared_;
}

void HighScores::talletalista() {
    auto lista = m_.fopen(table_file_name, "wb");
    if (!lista) return;
    // This game's entries since its last save join what its saves stored.
    // Another game may have saved since this one read the file: its new
    // entries join too, so that the last to save does not undo the others.
    // A game that could not save kept its table beside the file: its
    // entries that are not in the table join it the same way.
    // Until others' entries have joined what this game stored, that is its
    // own table exactly (in whatever order a file gave it).
    auto same = [](const TableState& a, const TableState& b) {
        return a.pisteet == b.pisteet && a.listanimi == b.listanimi;
    };
    TableState stored = t_;
    if (!same(shared_, own_saved_)) {
        stored = shared_;
        merge_new_entries(stored, t_, own_saved_);
    }
    lista->merge_at_save([this, &stored, ours = stored](const std::optional<Bytes>& now, const std::vector<Bytes>& kept) {
        stored = ours;
        auto whole = [](const Bytes& b) { return b.size() >= static_cast<std::size_t>(table_file_size); };
        auto records = [](const Bytes& b) {
            TableState theirs;
            std::size_t at = 0;
            read_records(theirs, [&] { return b[at++]; });
            return theirs;
        };
        if (now && whole(*now)) merge_new_entries(stored, records(*now), on_disk_);
        for (const Bytes& table : kept)
            if (whole(table)) merge_new_entries(stored, records(table), stored);
        Bytes bytes;
        write_records(stored, [&](int byte) { bytes.push_back(static_cast<unsigned char>(byte & 0xFF)); });
        return bytes;
    });
    write_records(stored, [&](int byte) { lista->fputc(byte); });
    lista->fclose();
    on_disk_ = shared_ = stored;
    own_saved_ = t_;
}

Bytes HighScores::file_bytes() const {
    Bytes bytes;
    write_records(t_, [&](int byte) { bytes.push_back(static_cast<unsigned char>(byte & 0xFF)); });
    return bytes;
}

// The entries of `theirs` that are not in `seen` (the file when this game
// last read or wrote it, or this game's table), each counted as often as it
// appears, go into the table by the insertion rule, in their rank order.
// Those that do not beat rank 9 are dropped.
void HighScores::merge_new_entries(TableState& into, const TableState& theirs, TableState seen) {
    std::array<bool, table_ranks + 1> known{};
    for (int r = 1; r <= table_ranks; ++r) {
        bool was_there = false;
        for (int b = 1; b <= table_ranks && !was_there; ++b) {
            if (!known[b] && same_entry(theirs, r, seen, b)) known[b] = was_there = true;
        }
        if (was_there) continue;
        int rank = rank_for(into, theirs.pisteet[r]);
        if (rank == 0) continue;
        make_room(into, rank);
        into.pisteet[rank] = theirs.pisteet[r];
        into.listanimi[rank] = theirs.listanimi[r];
    }
}

}  // namespace kuvero
