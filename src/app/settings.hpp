// The settings the window keeps between runs: full screen, the aspect and
// the window's size, in a small text file in $XDG_CONFIG_HOME/kuvero/
// ($HOME/.config/kuvero/ when that is not set):
//
//     fullscreen = yes
//     aspect = square
//     window = 1440x800
//
// It is read leniently (a line it does not know is passed over; a damaged
// or unreadable file gives the defaults and a one-line notice, never a
// refusal to start) and written whole into a new file renamed over the old,
// so that a crash or a full disk never leaves half of one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "devices/pixels/frame_rect.hpp"
#include "devices/pixels/frame_scale.hpp"

namespace kuvero {

struct KeptSettings {
    std::optional<bool> fullscreen;
    std::optional<Aspect> aspect;
    std::optional<Size> window;  // the window's size, in the desktop's points
    // Lines of the file this version does not know, kept as they were.
    std::vector<std::string> others;
    bool operator==(const KeptSettings&) const = default;
};

struct SettingsRead {
    KeptSettings settings;
    std::string trouble;  // what was wrong with the file, if anything (the settings then hold what was good)
    bool unreadable = false;  // it could not be read at all (then it is not written over either)
};

// The text of a settings file, read leniently.
SettingsRead parse_settings(const std::string& text);
std::string format_settings(const KeptSettings& settings);

// Where the settings are kept: empty when neither XDG_CONFIG_HOME nor HOME
// says where.
std::string settings_path();

// The file at `path`; none there gives the defaults and no trouble.
SettingsRead read_settings(const std::string& path);
// Writes the file (and its directory when missing); false, with the reason.
bool write_settings(const std::string& path, const KeptSettings& settings, std::string& why_not);

// The directory a game started from the desktop plays in, so that its table
// has one home: $XDG_DATA_HOME/kuvero ($HOME/.local/share/kuvero); empty
// when neither is set.
std::string data_home();

}  // namespace kuvero
