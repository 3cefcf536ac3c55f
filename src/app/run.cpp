#include "app/run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/front_end.hpp"
#include "app/play.hpp"
#include "app/settings.hpp"
#include "console/files.hpp"
#include "console/messages.hpp"
#include "demo/demo_file.hpp"
#include "demo/demo_recorder.hpp"
#ifndef __EMSCRIPTEN__
#include "devices/disk/disk_files.hpp"
#endif
#include "table/table.hpp"

namespace kuvero {
namespace {

// The whole of a demo file; false, with the reason, when it cannot be read
// or is longer than a demo may be. What does not begin as a demo does is
// read no further: the parse says what is wrong with its first line. The
// text is read straight into its place, sized at once for a file whose size
// is known, so that a long demo is held once and never copied as it grows.
bool read_demo_file(const std::string& path, std::string& text, std::string& why_not) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why_not = "cannot read " + printable(path) + ": " + std::strerror(errno);
        return false;
    }
    const std::string too_long =
        printable(path) + ": longer than a demo may be (" + std::to_string(demo_size_limit) + " bytes)";
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (static_cast<std::uintmax_t>(st.st_size) > demo_size_limit) {
            ::close(fd);
            why_not = too_long;
            return false;
        }
        // One byte more, for the read that finds the end.
        text.reserve(static_cast<std::size_t>(st.st_size) + 1);
    }
    for (;;) {
        // What is left of the room made, else more (the text grows).
        const std::size_t had = text.size();
        std::size_t piece = text.capacity() - had;
        if (piece == 0 || piece > 64 * 1024) piece = 64 * 1024;
        text.resize(had + piece);
        ssize_t n = ::read(fd, text.data() + had, piece);
        text.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why_not = "cannot read " + printable(path) + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        if (text.size() > demo_size_limit) {
            ::close(fd);
            why_not = too_long;
            return false;
        }
        if (text.size() >= demo_marker.size() && text.compare(0, demo_marker.size(), demo_marker) != 0) break;
    }
    ::close(fd);
    return true;
}

std::optional<Demo> load_demo(const std::string& path) {
    std::string text;
    std::string why_not;
    if (!read_demo_file(path, text, why_not)) {
        report(why_not);
        return std::nullopt;
    }
    try {
        return parse_demo(text);
    } catch (const DemoError& e) {
        report(printable(path) + ": " + e.what());
        return std::nullopt;
    }
}

#ifndef __EMSCRIPTEN__
// A save that waits for another game's says so at once, on the terminal,
// which may be the game's screen in raw mode: a line of its own.
void waiting_notice() {
    const std::string line = ::isatty(STDERR_FILENO) ? "\r\nkuvero: waiting for another game to save\u2026\r\n"
                                                      : "kuvero: waiting for another game to save\u2026\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
#endif

}  // namespace

// Through stdio: the standard iostreams' set-up would more than double the
// browser's program and slow its start.
void report(const std::string& message) {
    std::string line = "kuvero: " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

std::unique_ptr<FrontEnd> choose_front_end(const Options& options, const Demo* demo) {
#ifdef __EMSCRIPTEN__
    // In a browser there is only the page.
    return make_browser_front_end(options, demo);
#else
    if (options.headless) return make_headless_front_end(options, *demo);
    if (options.window) return make_window_front_end(options, demo);
    if (options.terminal) return make_terminal_front_end(options, demo);
    // Started from a terminal, the terminal (which may refuse, as ever).
    if (::isatty(STDIN_FILENO) || ::isatty(STDOUT_FILENO) || !window_possible())
        return make_terminal_front_end(options, demo);
    return make_window_front_end(options, demo);
#endif
}

int run(const Options& options) {
    std::optional<Demo> demo;
    if (options.play && !(demo = load_demo(*options.play))) return exit_cannot_start;

    std::unique_ptr<FrontEnd> front = choose_front_end(options, demo ? &*demo : nullptr);
    std::string why_not;
    if (!front->check(why_not)) {
        report(why_not);
        return exit_cannot_start;
    }
    std::unique_ptr<DemoRecorder> recorder;
    if (options.record && !(recorder = DemoRecorder::create(*options.record, options.force, why_not))) {
        report(why_not);
        return exit_cannot_start;
    }
#ifndef __EMSCRIPTEN__
    // Started from the desktop: the table's one home, whatever directory
    // the desktop starts the game in. Files named on the command line are
    // open by now.
    if (options.data_home) {
        const std::string home = data_home();
        std::error_code ec;
        if (home.empty())
            report("--data-home: neither XDG_DATA_HOME nor HOME is set; the game plays in the current directory");
        else if (std::filesystem::create_directories(home, ec), ec || ::chdir(home.c_str()) != 0)
            report("cannot play in " + printable(home) + ": " + (ec ? ec.message() : std::strerror(errno)) +
                   "; the game plays in the current directory");
    }
#endif

    // A replay's table is the demo's, in memory: it never touches the disk.
#ifdef __EMSCRIPTEN__
    MemoryFiles disk;  // a page has no disk: it keeps the table itself (table_files)
#else
    DiskFiles disk;
    disk.set_waiting_notice(waiting_notice);
    disk.set_while_waiting([&front](bool still) { front->waiting_for_save(still); });
#endif
    MemoryFiles memory;
    if (demo && demo->table) memory.set(table_file_name, *demo->table);
    FileSystem* kept = front->table_files();
    FileSystem& table_home = kept ? *kept : disk;
    FileSystem& files = demo ? static_cast<FileSystem&>(memory) : table_home;
    if (!front->open(why_not)) {
        if (recorder) recorder->discard();
        report(why_not);
        return exit_cannot_start;
    }
    if (recorder) front->log_keys([&](Millis clock, const Key& key) { recorder->key(clock, key); });
    PlayHooks hooks;
    // The recording starts from the table the game holds once it has loaded
    // it, not from the file as it was before: the load's save merges in what
    // other games kept beside the file or saved meanwhile.
    if (recorder) hooks.table_loaded = [&](const std::optional<Bytes>& table) { recorder->start(table); };
    hooks.started = [&](std::function<void()> save_table) { front->started(std::move(save_table)); };
    if (!demo && front->shares_table())
        hooks.shared_table = [&](std::function<void()> save_now, std::function<std::optional<Bytes>()> typed_so_far) {
            front->table_shared(std::move(save_now), std::move(typed_so_far));
        };
    hooks.end = [&](const Machine& machine, const PlayResult& result) { front->ended(machine, result); };
    hooks.entry_made = [&](const TableEntryMade& entry) { front->table_entry(entry); };
    const PlayResult result = play(front->device(), files, hooks);

    std::vector<std::string> failures;
    front->close(result, failures);
#ifndef __EMSCRIPTEN__
    if (!demo && !kept && disk.last_save_failed()) failures.push_back(disk.last_save_error());
#endif
    if (recorder) {
        // One past the clock: a replay then stops where this run stopped,
        // and after an Esc at the menu it still reads the Esc.
        recorder->end(result.clock + 1);
        if (!recorder->finish(why_not)) failures.push_back(why_not);
    }
    for (const std::string& failure : failures) report(failure);
    for (const std::string& notice : front->notices()) report(notice);

    if (!failures.empty()) return exit_not_written;
    // Ended by a signal: end as it would have ended us, now that all is safe.
    if (result.halt && result.halt->reason == Halt::Reason::signal && result.halt->signal_number) {
        const int number = result.halt->signal_number;
        if (::signal(number, SIG_DFL) != SIG_ERR) ::raise(number);
        // Still here (the signal could not be made to end us): the status a
        // shell gives a process ended by it.
        return 128 + number;
    }
    return exit_done;
}

}  // namespace kuvero
