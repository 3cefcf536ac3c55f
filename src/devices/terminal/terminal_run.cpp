#include "devices/terminal/terminal_run.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "console/files.hpp"
#include "console/machine.hpp"
#include "devices/audio/background_sound.hpp"
#include "devices/audio/sound_output.hpp"
#include "devices/terminal/demo_recorder.hpp"
#include "devices/terminal/posix_terminal.hpp"
#include "devices/terminal/terminal_device.hpp"
#include "devices/terminal/terminal_env.hpp"
#include "shell/program.hpp"
#include "table/table.hpp"

namespace kuvero {
namespace {

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

struct RunResult {
    std::optional<Halt> halt;
    Millis clock = 0;
};

// The game from start to Esc, or to a halt. On a halt the table is saved
// here, as the program's own end would have saved it; a replay's files are
// in memory, so that touches no disk. No halt comes before the table is
// loaded: the device halts only at a wait or a look at the keyboard.
RunResult play(TerminalDevice& device, FileSystem& files, DemoRecorder* recorder) {
    Machine machine(device, files);
    auto program = std::make_unique<Program>(machine);
    if (recorder) machine.keys().set_listener([&](const Key& key) { recorder->key(device.key_clock(), key); });
    RunResult result;
    try {
        program->main();
    } catch (const Halt& halt) {
        result.halt = halt;
        program->table.talletalista();
    }
    // One past the clock: a replay then stops where this run stopped, and
    // after an Esc at the menu it still reads the Esc.
    result.clock = machine.clock() + 1;
    return result;
}

}  // namespace

int run_in_terminal(const Options& options, const std::optional<Demo>& demo) {
    std::string refusal = terminal_refusal(::isatty(STDIN_FILENO), ::isatty(STDOUT_FILENO), std::getenv("TERM"));
    if (!refusal.empty()) {
        std::cerr << "kuvero: " << refusal << "\n";
        return exit_usage;
    }
    std::string why_not;
    // Asked for, the sound must be there before the game starts. Otherwise
    // it opens on its own thread once the terminal is ours (the sound system
    // may write to standard error meanwhile, which is then kept quiet), and
    // without a device the game plays the same in silence, without a word.
    std::unique_ptr<SoundOutput> sound;
    if (options.sound && !(sound = open_sound_output(why_not))) {
        std::cerr << "kuvero: " << why_not << "\n";
        return exit_usage;
    }
    std::unique_ptr<DemoRecorder> recorder;
    if (options.record && !(recorder = DemoRecorder::create(*options.record, why_not))) {
        std::cerr << "kuvero: " << why_not << "\n";
        return exit_usage;
    }

    DiskFiles disk;
    MemoryFiles memory;
    if (demo && demo->table) memory.set(table_file_name, *demo->table);
    FileSystem& files = demo ? static_cast<FileSystem&>(memory) : disk;
    if (recorder) recorder->start(table_as_loaded(disk));

    std::unique_ptr<PosixTerminal> terminal = PosixTerminal::open(why_not);
    if (!terminal) {
        std::cerr << "kuvero: " << why_not << "\n";
        return exit_usage;
    }
    if (!options.sound && !options.mute) sound = std::make_unique<BackgroundSound>(open_sound_output);
    TerminalDevice device(*terminal, colour_depth_from_environment(), demo ? &*demo : nullptr);
    device.set_sound(sound.get());

    RunResult result = play(device, files, recorder.get());
    terminal->restore();
    sound.reset();

    int status = 0;
    if (!demo && disk.last_save_failed()) {
        std::cerr << "kuvero: " << disk.last_save_error() << "\n";
        status = exit_failure;
    }
    if (recorder) {
        recorder->end(result.clock);
        if (!recorder->finish()) {
            std::cerr << "kuvero: could not write all of " << *options.record << "\n";
            status = exit_failure;
        }
    }
    // Ended by a signal: end as it would have ended us, now that all is safe.
    if (status == 0 && result.halt && result.halt->reason == Halt::Reason::signal && result.halt->signal_number) {
        ::signal(result.halt->signal_number, SIG_DFL);
        ::raise(result.halt->signal_number);
    }
    return status;
}

}  // namespace kuvero
