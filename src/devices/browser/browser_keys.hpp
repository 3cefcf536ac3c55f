// A browser's key events as the PC keyboard's codes: the page passes on
// what the event says (its key and code names, the modifiers), and the
// shared key table gives the codes, as for every other front-end.
#pragma once

#include <optional>
#include <string_view>

#include "console/keys.hpp"
#include "devices/keyboard/pc_keys.hpp"

namespace kuvero {

// `key` and `code` as KeyboardEvent.key and KeyboardEvent.code give them
// ("a", "ArrowUp", "Numpad8", ...). None for a key the game gets nothing
// from (a lone modifier, a character code page 437 lacks).
std::optional<Key> key_from_browser(std::string_view key, std::string_view code, Modifiers mods);

}  // namespace kuvero
