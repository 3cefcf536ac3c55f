// What the window device needs of a real window and of real time. The SDL
// window provides it; tests provide a scripted one. No SDL header here: the
// device and its tests build without one.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "console/keys.hpp"
#include "devices/pixels/frame_rect.hpp"

namespace kuvero {

// What the window's keyboard and game controllers give the device: a key for
// the game, or one of the keys the window keeps for itself.
struct WindowInput {
    enum class Kind { key, pause, toggle_fullscreen };
    Kind kind = Kind::key;
    Key key{};
    bool operator==(const WindowInput&) const = default;
};

// What happened since the device last asked, in order.
struct WindowEvent {
    enum class Kind { input, close, signal };
    Kind kind = Kind::input;
    WindowInput input{};
    int signal_number = 0;  // one that halts the game (ending_signals)
};

// What the window is like, to be kept for the next run.
struct WindowShape {
    bool fullscreen = false;
    Size size;  // the window's size when not full screen, in the desktop's points
};

class WindowPort {
public:
    virtual ~WindowPort() = default;

    // Steady real time in milliseconds.
    virtual double now_ms() = 0;
    // Sleeps until `deadline_ms` (none: no limit) or until an event comes.
    virtual void wait(std::optional<double> deadline_ms) = 0;
    virtual std::vector<WindowEvent> take_events() = 0;
    // The picture is now `rgba` (the whole picture, R,G,B,A bytes); only the
    // rectangles in `changed` differ from the one shown before.
    virtual void show(const std::uint8_t* rgba, const std::vector<Rect>& changed) = 0;
    // Full screen or a window, as the user or the command line asks.
    virtual void toggle_fullscreen() = 0;
    // The game is paused (or goes on again): the window says so, in its
    // title and by dimming the picture, whose pixels stay as they are.
    virtual void show_paused(bool paused) = 0;
    virtual WindowShape shape() = 0;
    // A save waits for another game's: called as the wait goes on, and with
    // false once it ends. The window says so in its title meanwhile, and
    // takes what its display sends (its keys wait for the game), so that
    // the desktop does not take it for hung.
    virtual void show_waiting_for_save(bool /*still*/) {}
};

}  // namespace kuvero
