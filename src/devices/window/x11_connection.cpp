#include "devices/window/x11_connection.hpp"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

#include "console/messages.hpp"

namespace kuvero {
namespace {

std::atomic<bool> broke{false};
std::atomic<Display*> watched{nullptr};
std::mutex name_lock;
std::string display_name;  // under name_lock

// Returning, rather than ending the process: every later call on the dead
// connection returns at once, and the game can end by its usual path.
void on_io_error_exit(Display*, void*) {}

// Xlib calls this where it would print its own lines and end the process.
// The window's own connection then lives on, dead; SDL's others (its
// wake-ups') it cannot keep from ending the process, but they only break
// after the window's own, or with a signal that comes at the same moment.
int on_io_error(Display* display) {
    const bool first = !broke.exchange(true);
    if (display != watched.load() && first) {
        const std::string line = "kuvero: " + x_connection_break_message() + "; the table was not saved\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    return 0;
}

}  // namespace

void watch_x_connection(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return;
    Display* display = info.info.x11.display;
    {
        std::lock_guard<std::mutex> hold(name_lock);
        const char* name = DisplayString(display);
        display_name = name ? name : "";
    }
    watched = display;
    XSetIOErrorHandler(on_io_error);
    XSetIOErrorExitHandler(display, on_io_error_exit, nullptr);
}

std::optional<bool> x_key_press_with_alt(const SDL_Event& e) {
    if (e.type != SDL_SYSWMEVENT || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return std::nullopt;
    const XEvent& x = e.syswm.msg->msg.x11.event;
    if (x.type != KeyPress) return std::nullopt;
    return (x.xkey.state & Mod1Mask) != 0;
}

struct XConnectionWait::Connection {
    Display* display = nullptr;
};

XConnectionWait::XConnectionWait(std::unique_ptr<Connection> c) : connection_(std::move(c)) {}
XConnectionWait::~XConnectionWait() = default;

std::unique_ptr<XConnectionWait> XConnectionWait::open(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return nullptr;
    auto c = std::make_unique<Connection>();
    c->display = info.info.x11.display;
    return std::unique_ptr<XConnectionWait>(new XConnectionWait(std::move(c)));
}

bool XConnectionWait::wait(int timeout_ms, int also_fd) const {
    if (broke.load()) return true;
    Display* display = connection_->display;
    // Sends what waits to be sent and reads what has come: the socket can
    // only tell of what is still in it.
    if (XPending(display) > 0) return true;
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {also_fd, POLLIN, 0}};
    return ::poll(fds, also_fd < 0 ? 1 : 2, timeout_ms) != 0;  // -1 (a signal came): look
}

bool x_connection_broke() { return broke.load(); }

std::string x_connection_break_message() {
    std::lock_guard<std::mutex> hold(name_lock);
    return "the window is gone: the connection to the X display " + printable(display_name) +
           " broke (the server ended, or the link to it)";
}

}  // namespace kuvero
