// What the environment says about the terminal: whether there is one we can
// drive, and how many colours it shows.
#pragma once

#include <string>
#include <string_view>

#include "devices/terminal/renderer.hpp"

namespace kuvero {

// Why the game cannot run here (empty when it can): standard input and
// output must both be terminals, and TERM must name one that takes escape
// codes.
std::string terminal_refusal(bool stdin_is_tty, bool stdout_is_tty, const char* term);

// The colour depth from COLORTERM and TERM (either may be null).
ColourDepth colour_depth_for(const char* colorterm, const char* term);

// The same, read from this process's environment.
ColourDepth colour_depth_from_environment();

}  // namespace kuvero
