// What a terminal too small for the screen shows instead of it.
#pragma once

#include <string>

namespace kuvero {

// One line, never wider than `cols`, saying how big the terminal is and how
// big it needs to be.
std::string size_notice(int need_cols, int need_rows, int cols, int rows);
// The line under it: how to quit meanwhile, never wider than `cols`.
std::string quit_notice(int cols);

}  // namespace kuvero
