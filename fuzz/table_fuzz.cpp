// The table loader on any bytes of any length: the table is what the bytes
// say (a missing byte reads as -1), the rewrite is 198 bytes, a second save
// gives the same bytes, and the menu shows any name without harm.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/files.hpp"
#include "console/machine.hpp"
#include "console/null_device.hpp"
#include "fuzz_support.hpp"
#include "table/table.hpp"

using namespace kuvero;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    MemoryFiles files;
    files.set(table_file_name, bytes);
    NullDevice device;
    Machine machine(device, files);
    machine.textmode(Screen::mode_40);
    TableState table;
    HighScores scores(machine, table);
    scores.lataalista();

    auto at = [&](std::size_t i) { return i < size ? int(data[i]) : -1; };
    for (int r = 1; r <= table_ranks; ++r) {
        std::size_t base = std::size_t(r - 1) * record_size;
        auto want = static_cast<std::uint16_t>(at(base) * 256 + at(base + 1));
        FUZZ_CHECK(table.pisteet[std::size_t(r)] == want);
        for (int j = 1; j <= name_length; ++j)
            FUZZ_CHECK(table.listanimi[std::size_t(r)][std::size_t(j)] ==
                       static_cast<std::uint8_t>(at(base + 1 + std::size_t(j))));
    }

    const std::vector<unsigned char> saved = files.get(table_file_name);
    FUZZ_CHECK(saved.size() == std::size_t(table_file_size));
    if (size >= std::size_t(table_file_size))
        FUZZ_CHECK(std::equal(saved.begin(), saved.end(), bytes.begin()));
    scores.talletalista();
    FUZZ_CHECK(files.get(table_file_name) == saved);

    scores.naytalista();
    const Screen& s = machine.screen();
    FUZZ_CHECK(s.cursor_col() >= 1 && s.cursor_col() <= s.cols());
    FUZZ_CHECK(s.cursor_row() >= 1 && s.cursor_row() <= Screen::rows);
    return 0;
}
