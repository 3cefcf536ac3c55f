/*
 * Runs X11Pixels against a real X server and checks which rows arrive there. The test starts a
 * private Xvfb, opens an SDL window on it, fills the pixels on the client's side, puts some or all
 * of them, then reads the window back and compares one letter per row. OwnDisplay has to come
 * before SDL's video start, because SDL picks its driver and display from the environment set
 * there.
 */
#include <gtest/gtest.h>
// Xlib's names (None among them) after the test's.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "devices/window/x11_pixels.hpp"

namespace kuvero {
namespace {

// A virtual X display of the test's own (Xvfb), named in DISPLAY while it lives.
class OwnDisplay {
public:
    OwnDisplay() {
        int told[2];
        if (::pipe(told) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(told[0]);
            const std::string fd = std::to_string(told[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(told[1]);
        // Blocks until the server reports its display number and a newline. If Xvfb cannot be run,
        // the child exits and the read meets end of file, which it can do only because the parent
        // closed its own write end first.
        std::string number;
        char c = 0;
        while (pid_ > 0 && ::read(told[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(told[0]);
        // An empty name_ marks failure: the environment is still untouched, so the destructor
        // reaps the child and restores nothing.
        if (number.empty()) return;
        name_ = ":" + number;
        for (Kept& k : kept_) {
            const char* v = std::getenv(k.name);
            k.had = v != nullptr;
            if (v) k.value = v;
        }
        ::setenv("DISPLAY", name_.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    ~OwnDisplay() {
        // A pid of -1 passed to kill would signal every process the user may signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        if (name_.empty()) return;
        for (const Kept& k : kept_) {
            if (k.had)
                ::setenv(k.name, k.value.c_str(), 1);
            else
                ::unsetenv(k.name);
        }
    }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;
    bool started() const { return !name_.empty(); }

private:
    pid_t pid_ = -1;
    std::string name_;
    // The environment as it was, put back after.
    struct Kept {
        const char* name;
        bool had = false;
        std::string value;
    } kept_[3] = {{"DISPLAY", false, ""}, {"WAYLAND_DISPLAY", false, ""}, {"SDL_VIDEODRIVER", false, ""}};
};

void fill(const X11Pixels& pixels, std::uint32_t colour) {
    for (int y = 0; y < pixels.size().h; ++y) {
        // The pitch counts bytes and may exceed four times the width, so rows are stepped on a
        // byte pointer.
        auto* row = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(pixels.pixels()) +
                                                     static_cast<std::ptrdiff_t>(y) * pixels.pitch());
        for (int x = 0; x < pixels.size().w; ++x) row[x] = colour;
    }
}

// The window's rows as the server has them, each as "r" (red), "g" (green)
// or "?" for a row of anything else.
std::string rows_shown(SDL_Window* window, int w, int h) {
    SDL_SysWMinfo info;
    // SDL checks this version before filling the struct, so it must be set first.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return "no window";
    Display* display = info.info.x11.display;
    XSync(display, False);
    XImage* image = XGetImage(display, info.info.x11.window, 0, 0, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!image) return "no picture";
    std::string out;
    for (int y = 0; y < h; ++y) {
        char row = 0;
        for (int x = 0; x < w; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            // The mask drops the top byte: 0xFF00FF00 becomes 0x00FF00, a 'g'.
            const char seen = (p & 0xFFFFFFu) == 0xFF0000u ? 'r' : (p & 0xFFFFFFu) == 0x00FF00u ? 'g' : '?';
            // The first pixel sets the letter and a differing one turns it to '?', which then
            // sticks, as no later 'r' or 'g' equals it.
            row = x == 0 || row == seen ? seen : '?';
        }
        out += row;
    }
    XDestroyImage(image);
    return out;
}

// The window's pixels reach the server only where they are put: a change
// of one band of rows sends that band, not the window's other pixels,
// though they were drawn anew too.
TEST(X11Pixels, OnlyThePartsPutReachTheWindow) {
    OwnDisplay display;
    if (!display.started()) GTEST_SKIP() << "no virtual X display (Xvfb) to open a window on";
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("x11 pixels", 0, 0, 40, 12, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        // The inner block ends the pixels' life before their window is destroyed.
        std::unique_ptr<X11Pixels> pixels = X11Pixels::open(window);
        ASSERT_NE(pixels, nullptr);
        ASSERT_EQ(pixels->size().w, 40);
        ASSERT_EQ(pixels->size().h, 12);
        const PixelLayout l = pixels->layout();
        // With red_shift 16 and opaque 0xFF000000, red is 0xFFFF0000.
        const std::uint32_t red = l.opaque | (0xFFu << l.red_shift), green = l.opaque | (0xFFu << l.green_shift);
        fill(*pixels, red);
        pixels->put_all();
        EXPECT_EQ(rows_shown(window, 40, 12), "rrrrrrrrrrrr");
        fill(*pixels, green);
        // Rows 3 and 4, then row 9, matching the places of 'g' in the string expected below.
        const SDL_Rect bands[] = {{0, 3, 40, 2}, {0, 9, 40, 1}};
        pixels->put(bands, 2);
        EXPECT_EQ(rows_shown(window, 40, 12), "rrrggrrrrgrr");
        pixels->put_all();
        EXPECT_EQ(rows_shown(window, 40, 12), "gggggggggggg");
    }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace kuvero
