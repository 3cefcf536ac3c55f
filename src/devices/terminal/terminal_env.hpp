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

// The number of colours in the compiled terminfo entry `entry` (the file's
// bytes); 0 when it is not one or does not say.
int terminfo_colours(std::string_view entry);

// Whether the compiled terminfo entry `entry` sets the extended flag "RGB"
// (or the older "Tc"), which says the terminal takes 24-bit colour codes;
// false for anything that is not a well-formed entry.
bool terminfo_rgb(std::string_view entry);

// The colour depth from COLORTERM, TERM and TERM's terminfo entry.
ColourDepth colour_depth_from_environment();

}  // namespace kuvero
