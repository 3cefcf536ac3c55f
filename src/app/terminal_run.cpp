// Playing in a real terminal: the game itself, a recording, or a demo
// replayed at its real speed.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "app/front_end.hpp"
#include "devices/audio/background_sound.hpp"
#include "devices/audio/sound_output.hpp"
#include "devices/terminal/posix_terminal.hpp"
#include "devices/terminal/terminal_device.hpp"
#include "devices/terminal/terminal_env.hpp"

namespace kuvero {
namespace {

class TerminalFrontEnd : public FrontEnd {
public:
    TerminalFrontEnd(const Options& options, const Demo* demo) : options_(options), demo_(demo) {}

    bool check(std::string& why_not) override {
        why_not = terminal_refusal(::isatty(STDIN_FILENO), ::isatty(STDOUT_FILENO), std::getenv("TERM"));
        if (!why_not.empty()) return false;
        // Asked for, the sound must be there before the game starts.
        return !options_.sound || (sound_ = open_sound_output(why_not));
    }

    bool open(std::string& why_not) override {
        terminal_ = PosixTerminal::open(why_not);
        if (!terminal_) return false;
        // Otherwise it opens on its own thread once the terminal is ours
        // (the sound system may write to standard error meanwhile, which is
        // then kept quiet), and without a device the game plays the same in
        // silence, without a word.
        if (!options_.sound && !options_.mute) sound_ = std::make_unique<BackgroundSound>(open_sound_output);
        device_.emplace(*terminal_, colour_depth_from_environment(), demo_);
        device_->set_sound(sound_.get());
        return true;
    }

    Device& device() override { return *device_; }
    void log_keys(std::function<void(Millis, const Key&)> log) override { device_->set_key_log(std::move(log)); }

    void close(const PlayResult&, std::vector<std::string>& failures) override {
        for (std::string& trouble : terminal_->restore()) failures.push_back(std::move(trouble));
        sound_.reset();
    }

private:
    const Options& options_;
    const Demo* demo_;
    std::unique_ptr<SoundOutput> sound_;
    std::unique_ptr<PosixTerminal> terminal_;
    std::optional<TerminalDevice> device_;
};

}  // namespace

std::unique_ptr<FrontEnd> make_terminal_front_end(const Options& options, const Demo* demo) {
    return std::make_unique<TerminalFrontEnd>(options, demo);
}

}  // namespace kuvero
