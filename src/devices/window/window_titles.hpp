// What the window's title says: that it is the game, or a replay of which
// demo file (whose keys are not the player's: only Esc stops it); and
// meanwhile that it is paused, or waiting for another game's save.
#pragma once

#include <optional>
#include <string>

namespace kuvero {

struct WindowTitles {
    std::string playing;
    std::string paused;
    std::string waiting;
};

// The titles of a game, or of the replay of the demo file `replay_of` (its
// name as the command line gave it, quoted as a message would quote it).
WindowTitles window_titles(const std::optional<std::string>& replay_of);

}  // namespace kuvero
