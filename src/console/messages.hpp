// Text from outside (a demo's words, file names) as it may be quoted in a
// message on the terminal: a control byte or a byte that is not part of
// well-formed UTF-8 is shown as \xNN, and a backslash as \\, so that what a
// file holds can neither drive the terminal nor pass for other text.
#pragma once

#include <string>
#include <string_view>

namespace kuvero {

std::string printable(std::string_view text);

}  // namespace kuvero
