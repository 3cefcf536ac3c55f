// Playing in a window: the game itself, a recording, or a demo replayed at
// its real speed.
#include <functional>
#include <memory>
#include <optional>

#include "app/front_end.hpp"

#if KUVERO_WINDOW
#include "app/run.hpp"
#include "app/settings.hpp"
#include "app/sound_choice.hpp"
#include "console/messages.hpp"
#include "devices/window/window_module.hpp"
#include "devices/window/window_device.hpp"
#endif

namespace kuvero {
namespace {

#if KUVERO_WINDOW

class WindowFrontEnd : public FrontEnd {
public:
    WindowFrontEnd(const Options& options, const Demo* demo) : options_(options), demo_(demo), sound_(options) {}

    bool check(std::string& why_not) override {
        // SDL2 is loaded with the module, only now that a window is wanted.
        if (!(module_ = window_module(why_not)) || !module_->catch_signals(why_not)) return false;
        return sound_.check(why_not);
    }

    bool open(std::string& why_not) override {
        // What the window kept last time, unless the command line says
        // otherwise for this run.
        kept_path_ = settings_path();
        if (!kept_path_.empty()) {
            SettingsRead read = read_settings(kept_path_);
            if (!read.trouble.empty())
                report(printable(kept_path_) + ": " + read.trouble + "; the defaults stand for what could not be read");
            kept_ = read.settings;
            // What cannot be read is not written over: one notice is enough.
            if (read.unreadable) kept_path_.clear();
        }
        WindowSettings settings;
        settings.aspect = options_.aspect_given ? options_.aspect : kept_.aspect.value_or(options_.aspect);
        settings.fullscreen = options_.fullscreen || kept_.fullscreen.value_or(false);
        settings.size = kept_.window;
        if (demo_) settings.replay_of = options_.play;
        window_ = module_->open(settings, why_not);
        if (!window_) return false;
        sound_.open();
        device_.emplace(*window_, demo_);
        device_->set_sound(sound_.output());
        return true;
    }

    Device& device() override { return *device_; }
    void log_keys(std::function<void(Millis, const Key&)> log) override { device_->set_key_log(std::move(log)); }

    void close(const PlayResult&, std::vector<std::string>& failures) override {
        if (module_) {
            if (std::string broke = module_->display_lost(); !broke.empty()) failures.push_back(broke);
        }
        if (window_) keep(window_->shape());
        sound_.close();
        device_.reset();
        window_.reset();
        if (module_) {
            module_->done();
            module_->release_signals();
        }
    }

    // The window says so too, and keeps answering its desktop.
    void waiting_for_save(bool still) override {
        if (window_) window_->show_waiting_for_save(still);
    }

    std::vector<std::string> notices() const override { return notices_; }

private:
    // Full screen and the size as the window ends, for the next run: what
    // the command line set for this run stays as it was kept (and a size
    // made for an aspect it chose is not kept for the kept aspect).
    void keep(const WindowShape& shape) {
        if (kept_path_.empty()) return;
        KeptSettings next = kept_;
        if (!options_.fullscreen) next.fullscreen = shape.fullscreen;
        if (!options_.aspect_given && shape.size.w > 0 && shape.size.h > 0) next.window = shape.size;
        if (next == kept_) return;
        std::string why_not;
        if (!write_settings(kept_path_, next, why_not)) notices_.push_back(why_not);
    }

    const Options& options_;
    const Demo* demo_;
    std::string kept_path_;
    KeptSettings kept_;
    std::vector<std::string> notices_;
    const WindowModule* module_ = nullptr;
    std::unique_ptr<WindowPort> window_;
    SoundChoice sound_;
    std::optional<WindowDevice> device_;
};

#else

// A build without SDL2 has no window.
class WindowFrontEnd : public FrontEnd {
public:
    WindowFrontEnd(const Options&, const Demo*) {}
    bool check(std::string& why_not) override {
        why_not = "cannot open a window: this kuvero was built without SDL2";
        return false;
    }
    bool open(std::string& why_not) override { return check(why_not); }
    Device& device() override { throw Halt{Halt::Reason::window_closed}; }
    void log_keys(std::function<void(Millis, const Key&)>) override {}
    void close(const PlayResult&, std::vector<std::string>&) override {}
};

#endif

}  // namespace

bool window_possible() {
#if KUVERO_WINDOW
    return display_named();
#else
    return false;
#endif
}

std::unique_ptr<FrontEnd> make_window_front_end(const Options& options, const Demo* demo) {
    return std::make_unique<WindowFrontEnd>(options, demo);
}

}  // namespace kuvero
