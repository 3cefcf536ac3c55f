// The program as a client of a hall of fame: --submit sends a demo file,
// --hall prints a mode's list. Nothing is sent unless the player asks.
#pragma once

#include "app/options.hpp"

namespace kuvero {

// 0 done; 1 the hall refused the demo (or answered with an error); 2 no
// hall answered, or the file could not be read.
int run_hall_client(const Options& options);

}  // namespace kuvero
