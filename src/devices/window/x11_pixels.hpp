// The window's pixels in memory shared with its X server, handed over a
// changed part at a time. SDL's own window surface does the same, but then
// waits for the server's answer at each update: one more sleep and wake-up
// of the program for every frame shown. Here the parts go out and the
// program goes on; the server takes them in order, so the window always
// ends with the latest pixels (a part drawn anew before the server took the
// last one shows the newer pixels a moment early, never older ones).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>

#include "devices/pixels/frame_rect.hpp"
#include "devices/window/picture_scaler.hpp"

namespace kuvero {

class X11Pixels {
public:
    // Null where `window` is not on X11, where the server shares no memory
    // with the program (a display elsewhere on the network), or where its
    // pixels are not 32 bits: SDL's window surface does then.
    static std::unique_ptr<X11Pixels> open(SDL_Window* window);
    ~X11Pixels();
    X11Pixels(const X11Pixels&) = delete;
    X11Pixels& operator=(const X11Pixels&) = delete;

    std::uint32_t* pixels() const { return pixels_; }
    int pitch() const { return pitch_; }
    Size size() const { return size_; }
    PixelLayout layout() const { return layout_; }

    // The parts `rects` of the pixels go to the window.
    void put(const SDL_Rect* rects, int count);
    void put_all();

    struct Shared;  // the server's and the program's records of the memory

private:
    X11Pixels() = default;
    std::unique_ptr<Shared> shared_;
    std::uint32_t* pixels_ = nullptr;
    int pitch_ = 0;
    Size size_{};
    PixelLayout layout_{};
};

}  // namespace kuvero
