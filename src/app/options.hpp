// The command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devices/pixels/frame_scale.hpp"

namespace kuvero {

struct Options {
    std::optional<std::string> play;        // --play FILE
    std::optional<std::string> record;      // --record FILE
    std::optional<std::string> sound_log;   // --sound-log FILE
    std::optional<std::string> sound_wav;   // --sound-wav FILE
    std::optional<std::string> snap_png;    // --snap-png DIR
    std::uint64_t snap_every = 0;           // --snap-every MS (0: none)
    std::optional<std::string> gif;         // --gif FILE
    std::optional<std::uint64_t> from;      // --from T: where the GIF starts
    std::optional<std::uint64_t> to;        // --to T: where it ends
    Aspect aspect = Aspect::four_by_three;  // --aspect 4:3 | square
    bool aspect_given = false;              // --aspect was given (else the window's kept one)
    bool data_home = false;                 // --data-home: play in $XDG_DATA_HOME/kuvero
    std::optional<bool> wide_lines;         // --wide-lines on | off (none: ask the terminal)
    bool force = false;                     // --record may overwrite an existing file
    bool headless = false;
    bool window = false;         // --window: play in a window
    bool terminal = false;       // --terminal: play in the terminal, even with a display
    bool fullscreen = false;     // --fullscreen: the window starts full screen
    bool mute = false;
    bool sound = false;  // --sound: no sound device is an error
    bool help = false;
    bool version = false;
    // A hall of fame: --submit URL FILE sends a demo; --hall URL [--mode M] lists.
    std::optional<std::string> submit;
    std::optional<std::string> submit_file;
    std::optional<std::string> hall;
    std::optional<std::string> hall_mode;
};

struct OptionsResult {
    Options options;
    std::string error;  // empty when the command line is good
};

OptionsResult parse_options(const std::vector<std::string>& args);

std::string usage_text();
std::string version_text();

}  // namespace kuvero
