// Playing in a window: the game itself, a recording, or a demo replayed at
// its real speed.
#include <functional>
#include <memory>
#include <optional>

#include "app/front_end.hpp"

#if KUVERO_WINDOW
#include "app/sound_choice.hpp"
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
        WindowSettings settings;
        settings.aspect = options_.aspect;
        settings.fullscreen = options_.fullscreen;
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
        sound_.close();
        device_.reset();
        window_.reset();
        if (module_) {
            module_->done();
            module_->release_signals();
        }
    }

private:
    const Options& options_;
    const Demo* demo_;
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
