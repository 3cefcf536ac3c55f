// Playing in a real terminal: the game itself, a recording, or a demo
// replayed at its real speed.
#pragma once

#include <optional>

#include "app/options.hpp"
#include "devices/headless/demo_file.hpp"

namespace kuvero {

// Returns the process exit status.
int run_in_terminal(const Options& options, const std::optional<Demo>& demo);

}  // namespace kuvero
