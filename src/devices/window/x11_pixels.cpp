#include "devices/window/x11_pixels.hpp"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "devices/window/x11_connection.hpp"

namespace kuvero {

struct X11Pixels::Shared {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    bool attached = false;
};

namespace {

// An error the server sends while the memory is being shared: it cannot
// share it (it runs on another machine, or refuses).
bool share_refused = false;
int note_share_refused(Display*, XErrorEvent*) {
    share_refused = true;
    return 0;
}

// Where the bits of one colour lie in a pixel; false unless a byte's worth.
bool colour_shift(unsigned long mask, int& shift) {
    if (mask == 0) return false;
    shift = std::countr_zero(mask);
    return (mask >> shift) == 0xFFu;
}

void let_go(X11Pixels::Shared& s) {
    // With its display gone, the server holds nothing more of ours.
    const bool live = !x_connection_broke();
    if (s.attached && live) {
        XShmDetach(s.display, &s.segment);
        XSync(s.display, False);  // the server has let go before the memory goes
    }
    if (s.image) {
        s.image->data = nullptr;  // the shared memory, not the image's own
        XDestroyImage(s.image);
    }
    if (s.segment.shmaddr) shmdt(s.segment.shmaddr);
    if (s.gc && live) XFreeGC(s.display, s.gc);
}

}  // namespace

std::unique_ptr<X11Pixels> X11Pixels::open(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display ||
        x_connection_broke())
        return nullptr;
    Display* display = info.info.x11.display;
    if (!XShmQueryExtension(display)) return nullptr;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, info.info.x11.window, &attributes) || attributes.width <= 0 ||
        attributes.height <= 0 || !attributes.visual)
        return nullptr;
    PixelLayout layout;
    const Visual* v = attributes.visual;
    if (!colour_shift(v->red_mask, layout.red_shift) || !colour_shift(v->green_mask, layout.green_shift) ||
        !colour_shift(v->blue_mask, layout.blue_shift))
        return nullptr;
    // The bits beyond the colours are alpha only in a 32-bit visual.
    layout.opaque = attributes.depth == 32
                        ? ~static_cast<std::uint32_t>(v->red_mask | v->green_mask | v->blue_mask)
                        : 0u;

    std::unique_ptr<X11Pixels> out(new X11Pixels());
    out->shared_ = std::make_unique<Shared>();
    Shared& s = *out->shared_;
    s.display = display;
    s.window = info.info.x11.window;
    s.image = XShmCreateImage(display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, nullptr,
                              &s.segment, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height));
    if (!s.image || s.image->bits_per_pixel != 32) return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(s.image->bytes_per_line) * static_cast<std::size_t>(s.image->height);
    s.segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (s.segment.shmid < 0) return nullptr;
    void* at = shmat(s.segment.shmid, nullptr, 0);
    if (reinterpret_cast<std::intptr_t>(at) == -1) {  // shmat's failure
        shmctl(s.segment.shmid, IPC_RMID, nullptr);
        return nullptr;
    }
    s.segment.shmaddr = static_cast<char*>(at);
    s.image->data = s.segment.shmaddr;
    s.segment.readOnly = False;
    XSync(display, False);  // what went before is answered to whoever asked
    share_refused = false;
    int (*before)(Display*, XErrorEvent*) = XSetErrorHandler(note_share_refused);
    const Status shared = XShmAttach(display, &s.segment);
    XSync(display, False);
    XSetErrorHandler(before);
    // Gone once both have let go of it, whatever becomes of the program.
    shmctl(s.segment.shmid, IPC_RMID, nullptr);
    if (!shared || share_refused) return nullptr;
    s.attached = true;
    s.gc = XCreateGC(display, s.window, 0, nullptr);
    if (!s.gc) return nullptr;
    out->pixels_ = reinterpret_cast<std::uint32_t*>(s.segment.shmaddr);
    out->pitch_ = s.image->bytes_per_line;
    out->size_ = Size{attributes.width, attributes.height};
    out->layout_ = layout;
    return out;
}

X11Pixels::~X11Pixels() {
    if (shared_) let_go(*shared_);
}

void X11Pixels::put(const SDL_Rect* rects, int count) {
    if (x_connection_broke()) return;
    Shared& s = *shared_;
    for (int i = 0; i < count; ++i) {
        const SDL_Rect& r = rects[i];
        if (r.w <= 0 || r.h <= 0) continue;
        XShmPutImage(s.display, s.window, s.gc, s.image, r.x, r.y, r.x, r.y, static_cast<unsigned>(r.w),
                     static_cast<unsigned>(r.h), False);
    }
    XFlush(s.display);
}

void X11Pixels::put_all() {
    const SDL_Rect all{0, 0, size_.w, size_.h};
    put(&all, 1);
}

}  // namespace kuvero
