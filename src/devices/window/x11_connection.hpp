// The window's connection to its X server, when it breaks (the desktop
// session ends, the server crashes, an `ssh -X` link drops). Left to Xlib,
// the process would end there with a message of its own, the table unsaved;
// watched, the break is noted, the window is told, and the game ends by its
// usual path, as when the window is closed.
#pragma once

#include <SDL.h>

#include <memory>
#include <optional>
#include <string>

namespace kuvero {

// Watches the connection of `window`, where it is on X11 (elsewhere nothing
// is done). Once it has broken, SDL must be asked nothing more of the
// window: not even to let go of it.
void watch_x_connection(SDL_Window* window);

// SDL's own record of the modifiers held can be wrong for a moment: when the
// window is resized or moved under the pointer (full screen on and off), the
// server tells the keys it holds down, and SDL takes that for the state of
// every key, though a key sent by a program (xdotool, a remote desktop)
// is not among them; Alt+Enter then comes as Enter. The key event itself
// says what was held as it was pressed. With SDL's window-system events on,
// this is, for X11's record of a key press, whether Alt (Mod1) was held.
std::optional<bool> x_key_press_with_alt(const SDL_Event& e);

// Sleeping on the window's connection itself, rather than in SDL's wait:
// at each wake-up SDL's wait takes in every source of events it has (the
// display, twice, the controllers' hot-plugging, its sensors), some 100 µs
// a wake-up; a wake-up for the next picture needs none of that.
class XConnectionWait {
public:
    // Null where `window` is not on X11.
    static std::unique_ptr<XConnectionWait> open(SDL_Window* window);
    ~XConnectionWait();
    XConnectionWait(const XConnectionWait&) = delete;
    XConnectionWait& operator=(const XConnectionWait&) = delete;

    // Sleeps at most `timeout_ms` (0: only looks), until the display has
    // sent something (what Xlib has read already counts; what it has to send
    // goes first) or `also_fd` (if not -1) is readable. False when the time
    // passed with nothing come.
    bool wait(int timeout_ms, int also_fd) const;

    struct Connection;

private:
    explicit XConnectionWait(std::unique_ptr<Connection> c);
    std::unique_ptr<Connection> connection_;
};

// Whether the connection broke; and then what to say of it.
bool x_connection_broke();
std::string x_connection_break_message();

}  // namespace kuvero
