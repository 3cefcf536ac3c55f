// What a run plays on: a terminal, a headless replay, a window or a browser
// page. The run (run.cpp) puts the rest together the same way for each: the
// demo, the files, the recording, the exit status.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/options.hpp"
#include "app/play.hpp"
#include "console/device.hpp"
#include "console/files.hpp"
#include "demo/demo_file.hpp"

namespace kuvero {

class FrontEnd {
public:
    virtual ~FrontEnd() = default;

    // Before anything is written: false, with the reason, when this
    // front-end cannot run here (the run then exits 2).
    virtual bool check(std::string& why_not) = 0;
    // Takes over the screen and the keyboard; false, with the reason, when
    // it cannot (exit 2).
    virtual bool open(std::string& why_not) = 0;
    virtual Device& device() = 0;
    // Once open: tells `log` of every key as it enters the keyboard buffer,
    // with the clock time at which it does (a recording).
    virtual void log_keys(std::function<void(Millis clock, const Key& key)> log) = 0;
    // Where the table file is kept when not on the disk (a page's storage).
    virtual FileSystem* table_files() { return nullptr; }
    // The program is made: `save_table` saves its table as its end would.
    // NOLINTNEXTLINE(performance-unnecessary-value-param): an override keeps the callback by moving it
    virtual void started(std::function<void()> /*save_table*/) {}
    // Whether the table is shared as it changes (a page's storage, which
    // other tabs keep too): it is then saved after each name entered, and
    // `save_now` is given to save it when others have stored theirs, and
    // `typed_so_far` the table with a name being typed (PlayHooks).
    virtual bool shares_table() const { return false; }
    // An override keeps the callbacks by moving them, hence by value.
    // NOLINTBEGIN(performance-unnecessary-value-param)
    virtual void table_shared(std::function<void()> /*save_now*/,
                              std::function<std::optional<Bytes>()> /*typed_so_far*/) {}
    // NOLINTEND(performance-unnecessary-value-param)
    // A save waits for another game's, the notice told (DiskFiles): called
    // as the wait goes on, and with false once it ends.
    virtual void waiting_for_save(bool /*still*/) {}
    // A game's name went into the table (a page offers to send the game).
    virtual void table_entry(const TableEntryMade&) {}
    // The program has stopped, on this machine.
    virtual void ended(const Machine&, const PlayResult&) {}
    // Hands the screen and keyboard back and writes out what is still held.
    // Each thing that could not be written adds its message to `failures`.
    virtual void close(const PlayResult& result, std::vector<std::string>& failures) = 0;
    // Lines for the user once all is done (not errors).
    virtual std::vector<std::string> notices() const { return {}; }
};

// The front-ends there are. `demo` is the demo to replay, if any.
std::unique_ptr<FrontEnd> make_headless_front_end(const Options& options, const Demo& demo);
std::unique_ptr<FrontEnd> make_terminal_front_end(const Options& options, const Demo* demo);
std::unique_ptr<FrontEnd> make_browser_front_end(const Options& options, const Demo* demo);
std::unique_ptr<FrontEnd> make_window_front_end(const Options& options, const Demo* demo);

// Whether a window could be opened here: this build has one, and a display
// is named in the environment.
bool window_possible();

// The one the command line asks for. Without --window or --terminal: the
// terminal when the program is started from one (standard input or output
// is a terminal); else a window when one is possible; else the terminal,
// which then says why it cannot start.
std::unique_ptr<FrontEnd> choose_front_end(const Options& options, const Demo* demo);

}  // namespace kuvero
