// The window itself, on SDL2: the picture scaled into the window's own
// pixels (only the parts that changed are scaled and handed to the display),
// the keyboard, game controllers, the close button, full screen, and the
// signals that end a run, which a thread of ours turns into events.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/window/picture_scaler.hpp"
#include "devices/window/window_keys.hpp"
#include "devices/window/window_module.hpp"
#include "devices/window/window_port.hpp"
#include "devices/window/window_titles.hpp"
#include "devices/window/x11_connection.hpp"
#include "devices/window/x11_pixels.hpp"

namespace kuvero {

// The signals that end a run, caught by the rule of ending_signals (as in
// the terminal); one that halts the game comes to the window as an event.
// False, with the reason, when they cannot be caught.
bool catch_ending_signals(std::string& why_not);
// Every signal back to the action it had.
void release_ending_signals();

// Once the window and the sound are closed: SDL lets go of all it holds
// (its connection to the desktop's message bus among them).
void sdl_done();


// Whether SDL's video driver `driver` shows a window: where no display
// answers, SDL falls back on drivers that draw nowhere (offscreen, dummy),
// which only count when SDL_VIDEODRIVER (`asked_for`) names them.
bool drawing_driver_chosen(const char* driver, const char* asked_for);

// The game controllers plugged in, opened as SDL tells of them (those
// plugged in already, then each as it comes) and closed as they go; their
// presses become the game's keys. With no controller subsystem (SDL cannot
// start it) there are none, and the keyboard plays as before.
class GameControllers {
public:
    GameControllers();
    ~GameControllers();
    GameControllers(const GameControllers&) = delete;
    GameControllers& operator=(const GameControllers&) = delete;

    // Takes SDL's controller events; false for any other.
    bool handle(const SDL_Event& e, std::vector<WindowInput>& out);
    std::size_t plugged_in() const { return open_.size(); }

private:
    bool on_ = false;
    std::map<SDL_JoystickID, SDL_GameController*> open_;
    GamepadReader reader_;
};

class SdlWindow : public WindowPort {
public:
    // Null, with the reason, when there is no display or no window.
    static std::unique_ptr<SdlWindow> open(const WindowSettings& settings, std::string& why_not);
    ~SdlWindow() override;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    double now_ms() override;
    void wait(std::optional<double> deadline_ms) override;
    std::vector<WindowEvent> take_events() override;
    void show(const std::uint8_t* rgba, const std::vector<Rect>& changed) override;
    void toggle_fullscreen() override;
    void show_paused(bool paused) override;
    WindowShape shape() override;
    void show_waiting_for_save(bool still) override;

private:
    explicit SdlWindow(const WindowSettings& settings)
        : settings_(settings), titles_(window_titles(settings.replay_of)) {}
    bool gone();
    Rect place_in_work_area(const std::optional<Size>& size, FrameExtents frame, Size points, Size pixels);
    void place(const std::optional<Size>& size);
    void handle(const SDL_Event& e);
    void refit();
    void redraw_all();
    // The window's pixels to draw into, then `rects` of them shown (none:
    // all of them).
    struct Drawable {
        std::uint32_t* pixels = nullptr;
        int pitch = 0;
        Size size{};
        PixelLayout layout{};
    };
    bool begin_drawing(Drawable& d);
    void finish_drawing(const std::vector<SDL_Rect>* rects);
    bool wait_event(SDL_Event& e, int timeout_ms);

    WindowSettings settings_;
    WindowTitles titles_;
    SDL_Window* window_ = nullptr;
    std::unique_ptr<XConnectionWait> x_wait_;  // on X11, the window's own wait
    Uint64 sdl_looked_ = 0;                    // when SDL last took in its events
    std::unique_ptr<X11Pixels> x11_;  // on X11, the window's pixels; or else SDL's surface:
    SDL_Surface* surface_ = nullptr;  // the window's own, or a 32-bit one blitted onto it
    SDL_Surface* canvas_ = nullptr;   // owned: set when the window's is not 32 bits a pixel
    std::unique_ptr<PictureScaler> scaler_;
    std::vector<std::uint8_t> picture_;
    WindowKeyReader keys_;
    std::unique_ptr<GameControllers> controllers_;
    std::vector<WindowEvent> events_;
    std::vector<Rect> differing_;  // the parts of a change that differ from the picture shown
    std::vector<SDL_Rect> update_;
    bool closed_ = false;
    bool halt_told_ = false;
    std::optional<bool> press_had_alt_;  // by the window system's record of the key press to come
    bool paused_ = false;                // the picture is shown dimmed
    bool waiting_ = false;               // for another game's save
    Size windowed_{};                    // the size when last not full screen
    bool placed_ = false;                // within the work area, as a window (not full screen)
};

}  // namespace kuvero
