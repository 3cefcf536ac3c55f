// Playing in a real terminal: the game itself, a recording, or a demo
// replayed at its real speed.
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "app/front_end.hpp"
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
        return why_not.empty();
    }

    bool open(std::string& why_not) override {
        // Without a sound device the game plays the same in silence; the
        // reason is told on one line once the terminal is back, never on
        // the game screen.
        if (!options_.mute) sound_ = open_sound_output(no_sound_);
        terminal_ = PosixTerminal::open(why_not);
        if (!terminal_) return false;
        device_.emplace(*terminal_, colour_depth_from_environment(), demo_);
        device_->set_sound(sound_.get());
        return true;
    }

    Device& device() override { return *device_; }
    void log_keys(std::function<void(Millis, const Key&)> log) override { device_->set_key_log(std::move(log)); }

    void close(const PlayResult&, std::vector<std::string>&) override {
        terminal_->restore();
        sound_.reset();
    }

    std::vector<std::string> notices() const override {
        if (no_sound_.empty()) return {};
        return {no_sound_};
    }

private:
    const Options& options_;
    const Demo* demo_;
    std::string no_sound_;
    std::unique_ptr<SoundOutput> sound_;
    std::unique_ptr<PosixTerminal> terminal_;
    std::optional<TerminalDevice> device_;
};

}  // namespace

std::unique_ptr<FrontEnd> make_terminal_front_end(const Options& options, const Demo* demo) {
    return std::make_unique<TerminalFrontEnd>(options, demo);
}

}  // namespace kuvero
