// Playing in a real terminal: the game itself, a recording, or a demo
// replayed at its real speed.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "app/front_end.hpp"
#include "app/sound_choice.hpp"
#include "devices/terminal/posix_terminal.hpp"
#include "devices/terminal/terminal_device.hpp"
#include "devices/terminal/terminal_env.hpp"

namespace kuvero {
namespace {

// run() calls check(), open(), device() and close() in that order. Until open() succeeds there is
// no terminal_ and no device_, so device(), log_keys() and close() must not be called before that.
class TerminalFrontEnd : public FrontEnd {
public:
    TerminalFrontEnd(const Options& options, const Demo* demo)
        : demo_(demo),
          sound_(options),
          wide_lines_(!options.wide_lines ? WideLines::ask : *options.wide_lines ? WideLines::on : WideLines::off) {}

    bool check(std::string& why_not) override {
        // An empty text means the terminal will do. The sound is tried after it, so `why_not`
        // gives the first obstacle found.
        why_not = terminal_refusal(::isatty(STDIN_FILENO), ::isatty(STDOUT_FILENO), std::getenv("TERM"));
        if (!why_not.empty()) return false;
        return sound_.check(why_not);
    }

    bool open(std::string& why_not) override {
        terminal_ = PosixTerminal::open(why_not);
        if (!terminal_) return false;
        // Before set_sound() below: without --sound the output is made here, and the device would
        // otherwise be given null.
        sound_.open();
        device_.emplace(*terminal_, colour_depth_from_environment(), demo_);
        device_->set_sound(sound_.output());
        device_->set_wide_lines(wide_lines_);
        return true;
    }

    Device& device() override { return *device_; }
    void log_keys(std::function<void(Millis, const Key&)> log) override { device_->set_key_log(std::move(log)); }

    void close(const PlayResult&, std::vector<std::string>& failures) override {
        // What goes wrong here joins `failures`, which run() reports after close() and answers
        // with exit_not_written.
        for (std::string& trouble : terminal_->restore()) failures.push_back(std::move(trouble));
        sound_.close();
    }

private:
    const Demo* demo_;
    SoundChoice sound_;
    WideLines wide_lines_;
    std::unique_ptr<PosixTerminal> terminal_;
    // Built in open(), as it needs the opened terminal; declared last, so that it is destroyed
    // before the terminal and the sound.
    std::optional<TerminalDevice> device_;
};

}  // namespace

std::unique_ptr<FrontEnd> make_terminal_front_end(const Options& options, const Demo* demo) {
    return std::make_unique<TerminalFrontEnd>(options, demo);
}

}  // namespace kuvero
