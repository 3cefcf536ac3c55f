// One run of the program, put together the same way for every front-end:
// which device, which demo, which files, and the exit status.
#pragma once

#include <string>

#include "app/options.hpp"

namespace kuvero {

// Exit statuses.
inline constexpr int exit_done = 0;          // the run did its work
inline constexpr int exit_not_written = 1;   // it did, but something was not saved or written
inline constexpr int exit_cannot_start = 2;  // it could not start

// Says `message` on standard error, once, as "kuvero: message".
void report(const std::string& message);

// Returns the exit status.
int run(const Options& options);

}  // namespace kuvero
