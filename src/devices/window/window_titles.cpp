/*
 * Builds all three titles from one base name, so a replay's quoted file name shows in each; only
 * the playing title adds the Esc hint.
 */
#include "devices/window/window_titles.hpp"

#include "console/messages.hpp"

namespace kuvero {

WindowTitles window_titles(const std::optional<std::string>& replay_of) {
    const std::string name = replay_of ? "Kuvero - replay of " + printable_excerpt(*replay_of) : "Kuvero";
    return WindowTitles{replay_of ? name + ": Esc stops it" : name, name + " - paused: press any key",
                        name + " - waiting for another game to save\u2026"};
}

}  // namespace kuvero
