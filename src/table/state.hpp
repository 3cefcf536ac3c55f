// The high-score table in memory: nine entries ranked 1..9.
#pragma once

#include <array>
#include <cstdint>

namespace kuvero {

inline constexpr int table_ranks = 9;
inline constexpr int name_length = 20;
inline constexpr int record_size = 22;
inline constexpr int table_file_size = table_ranks * record_size;  // 198

struct TableState {
    // Slot 0 of each is unused, so rank r is index r.
    std::array<std::uint16_t, table_ranks + 1> pisteet{};
    // Name characters 1..20 of each rank; index 0 unused.
    std::array<std::array<std::uint8_t, name_length + 1>, table_ranks + 1> listanimi{};
};

}  // namespace kuvero
