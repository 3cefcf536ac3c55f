// The program itself on a machine, from start to Esc at the menu or to a
// halt, the same for every front-end.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "console/device.hpp"
#include "console/files.hpp"
#include "console/machine.hpp"
#include "shell/program.hpp"

namespace kuvero {

struct PlayResult {
    std::optional<Halt> halt;    // why the device stopped the program, if it did
    Millis clock = 0;            // where the clock stood at the end
    bool program_ended = false;  // Esc at the menu, rather than a halt
    // Halted while a name was being typed: it is in the table as typed so
    // far (a recording of the run notes the halt, for its replay to end so).
    bool halted_in_name = false;
};

struct PlayHooks {
    // The program is made; `save_table` saves its table now, as its end
    // would (a page that is hidden may never run again).
    std::function<void(std::function<void()> save_table)> started;
    // For a table that other games share as it changes (a page's storage):
    // the table is saved after each name entered, and `save_now` saves it
    // at once, merging what others stored, unless a name is being typed
    // (the save after the entry follows). Meanwhile `typed_so_far` gives the
    // table's bytes with the name in it as typed so far, as a halt would
    // save them, merged with nothing; none when no name is being typed.
    std::function<void(std::function<void()> save_now, std::function<std::optional<Bytes>()> typed_so_far)>
        shared_table;
    // The machine as the program left it, whichever way it ended.
    std::function<void(const Machine&, const PlayResult&)> end;
    // A name went into the table: entered, or as typed so far at a halt
    // that ended the run (Program::stopped).
    std::function<void(const TableEntryMade&)> entry_made;
    // The table as the game holds it once loaded, before the first menu:
    // what it read, with what other games saved meanwhile or kept beside the
    // file merged in by the save that follows the load; none when there was
    // no table file (the game fills in its defaults). A recording of the run
    // starts from it, so that its replay starts from the same table.
    std::function<void(const std::optional<Bytes>& table)> table_loaded;
};

// On a halt the table is saved here, as the program's own end would have
// saved it, a name being typed in it as typed so far; a replay cut short
// there saves it without that name (Program::stopped). A replay's files are
// in memory, so that touches no disk. No
// halt comes before the table is loaded: a device halts only at a wait or
// a look at the keyboard.
PlayResult play(Device& device, FileSystem& files, const PlayHooks& hooks = {});


}  // namespace kuvero
