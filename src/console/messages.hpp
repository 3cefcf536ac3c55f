// Text from outside (a demo's words, file names) as it may be quoted in a
// message on the terminal: a control byte or a byte that is not part of
// well-formed UTF-8 is shown as \xNN, and a backslash as \\, so that what a
// file holds can neither drive the terminal nor pass for other text. So are
// the bytes of the Unicode controls that reverse the direction of the text.
#pragma once

#include <string>
#include <string_view>

namespace kuvero {

std::string printable(std::string_view text);

// The first `most` characters of `text` (a byte that is not part of one
// counts as one), printable, then "…" where there was more: for a word of a
// file, which may be of any length.
std::string printable_excerpt(std::string_view text, std::size_t most = 60);

}  // namespace kuvero
