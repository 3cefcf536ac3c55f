#include "devices/window/sdl_window.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "console/messages.hpp"
#include "devices/common/ending_signals.hpp"
#include "devices/pixels/text_frame.hpp"
#include "devices/window/window_icon.hpp"
#include "devices/window/wayland_connection.hpp"
#include "devices/window/x11_connection.hpp"

namespace kuvero {
namespace {

constexpr Size picture_size{frame_width, frame_height};

std::atomic<Uint32> signal_event{0};
// Readable once the signal thread has pushed its event: SDL wakes its own
// wait for that event, not the window's own (XConnectionWait).
std::atomic<int> signal_wake_fd{-1};
// The longest SDL is left waiting at a time: once the display has gone, its
// wait no longer ends with an event, only with its time.
constexpr int longest_wait_ms = 250;
// The most events taken at one wait.
constexpr int events_a_wait = 1024;
// How often the controllers are looked at while one is plugged in.
constexpr Uint64 controller_look_ms = 8;
// The longest the window's own wait leaves SDL without taking in its
// events, for what SDL finds only by looking (a controller plugged in, an
// input method's text, the screen saver kept off). A round of SDL's takes
// some 200 µs, cold: twice a second, 0.04% of a core.
constexpr Uint64 sdl_look_ms = 500;

// SDL's reason may quote the environment (SDL_VIDEODRIVER) as it stands.
std::string sdl_error(const char* what) { return std::string(what) + ": " + printable(SDL_GetError()); }

// The displays the environment names, for a message.
std::string display_names() {
    std::string out;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        if (!out.empty()) out += ", ";
        out += std::string(name) + "=" + printable(value);
    }
    return out;
}

}  // namespace

bool catch_ending_signals(std::string& why_not) {
    why_not = ending_signals::catch_all(nullptr);
    if (!why_not.empty()) return false;
    Uint32 type = SDL_RegisterEvents(1);
    if (type != static_cast<Uint32>(-1)) signal_event = type;
    if (signal_wake_fd.load() < 0) signal_wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The handlers only wake this thread, which wakes the window's wait:
    // SDL's event queue is no place for a signal handler.
    static bool watching = false;
    if (!watching) {
        watching = true;
        std::thread([] {
            for (;;) {
                pollfd p{ending_signals::wake_fd(), POLLIN, 0};
                if (::poll(&p, 1, -1) <= 0) continue;
                ending_signals::drain();
                // The wake-up would go to a display that has gone, which
                // Xlib does not survive; the window's wait ends by itself.
                if (x_connection_broke()) continue;
                SDL_Event e{};
                e.type = signal_event.load();
                if (e.type != 0) SDL_PushEvent(&e);
                const std::uint64_t one = 1;
                if (const int fd = signal_wake_fd.load(); fd >= 0 && ::write(fd, &one, sizeof one) < 0) {
                    // Full: the window is woken already.
                }
            }
        }).detach();
    }
    return true;
}

void release_ending_signals() { ending_signals::release(); }

// With its display gone, SDL could only end the process trying to let go of
// it: what it holds goes with the process.
void sdl_done() {
    if (!x_connection_broke()) SDL_Quit();
}

bool drawing_driver_chosen(const char* driver, const char* asked_for) {
    if (!driver) return false;
    const std::string name = driver;
    if (name != "offscreen" && name != "dummy" && name != "evdev") return true;
    return asked_for && name == asked_for;
}

std::unique_ptr<SdlWindow> SdlWindow::open(const WindowSettings& settings, std::string& why_not) {
    if (!display_named()) {
        why_not = "cannot open a window: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return nullptr;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why_not = sdl_error("cannot open a window");
        return nullptr;
    }
    // The window's own pixels, handed to the display a changed part at a
    // time; a GPU texture in between would take the whole window each time
    // (and without a GPU, a software GL's threads). SDL's Wayland has no
    // pixels of the window's own: there only the texture shows anything.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "wayland") != 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Where no display answers, SDL falls back on drivers that draw
    // nowhere: the game would play unseen. Those only when asked for.
    if (!drawing_driver_chosen(SDL_GetCurrentVideoDriver(), std::getenv("SDL_VIDEODRIVER"))) {
        why_not = std::string("cannot open a window: no display answered (") + display_names() + ")";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    std::unique_ptr<SdlWindow> w(new SdlWindow(settings));
    // Created where it would stand unframed, and hidden until then.
    const Rect guess = w->place_in_work_area(settings.size, {}, {}, {});
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    w->window_ = SDL_CreateWindow(w->titles_.playing.c_str(), guess.x, guess.y, guess.w, guess.h, flags);
    if (!w->window_) {
        why_not = sdl_error("cannot open a window");
        return nullptr;
    }
    SDL_ShowWindow(w->window_);
    w->place(settings.size);
    SDL_SetWindowMinimumSize(w->window_, frame_width / 4, frame_height / 4);
    watch_x_connection(w->window_);
    w->x_wait_ = XConnectionWait::open(w->window_);
    watch_wayland_connection(w->window_);

    std::vector<std::uint8_t> icon = icon_pixels();
    if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(icon.data(), icon_size, icon_size, 32, icon_size * 4,
                                                            SDL_PIXELFORMAT_RGBA32)) {
        SDL_SetWindowIcon(w->window_, s);
        SDL_FreeSurface(s);
    }
    SDL_StartTextInput();
    // For what the window system says of each key press (x_key_press_with_alt).
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    w->controllers_ = std::make_unique<GameControllers>();
    w->picture_.assign(static_cast<std::size_t>(frame_bytes), 0);
    w->refit();
    return w;
}

// The window opens on the first display, within the part of it that panels
// and docks leave (X11's work area).
Rect SdlWindow::place_in_work_area(const std::optional<Size>& size, FrameExtents frame, Size points, Size pixels) {
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) desktop.w = 1024, desktop.h = 768;
    SDL_Rect usable{};
    const auto none = [&] { return usable.w <= 0 || usable.h <= 0; };
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || none())
        if (SDL_GetDisplayBounds(0, &usable) != 0 || none()) usable = SDL_Rect{0, 0, desktop.w, desktop.h};
    return opening_window_place(picture_size, settings_.aspect, size, Size{desktop.w, desktop.h},
                                Rect{usable.x, usable.y, usable.w, usable.h}, frame, points, pixels);
}

// Once the window is shown, its frame is known, and the display's pixels a
// point: the window is sized and placed with them. Full screen, only the
// size to come back to is set; the window is placed as it first comes back.
void SdlWindow::place(const std::optional<Size>& size) {
    // The frame's size comes with the window manager's answer, among the
    // events that wait.
    SDL_PumpEvents();
    FrameExtents frame{};
    if (SDL_GetWindowBordersSize(window_, &frame.top, &frame.left, &frame.bottom, &frame.right) != 0) frame = {};
    Size points{}, pixels{};
    SDL_GetWindowSize(window_, &points.w, &points.h);
    SDL_GetWindowSizeInPixels(window_, &pixels.w, &pixels.h);
    const Rect at = place_in_work_area(size, frame, points, pixels);
    windowed_ = Size{at.w, at.h};
    if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return;
    placed_ = true;
    if (at.w != points.w || at.h != points.h) SDL_SetWindowSize(window_, at.w, at.h);
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    if (at.x != x || at.y != y) SDL_SetWindowPosition(window_, at.x, at.y);
}

GameControllers::GameControllers() : on_(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) {}

GameControllers::~GameControllers() {
    for (auto& [id, c] : open_) SDL_GameControllerClose(c);
    if (on_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool GameControllers::handle(const SDL_Event& e, std::vector<WindowInput>& out) {
    switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED:
        if (SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which)) {
            const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
            if (!open_.emplace(id, c).second) SDL_GameControllerClose(c);  // told of twice
        }
        return true;
    case SDL_CONTROLLERDEVICEREMOVED:
        if (auto at = open_.find(e.cdevice.which); at != open_.end()) {
            SDL_GameControllerClose(at->second);
            open_.erase(at);
        }
        reader_.removed(e.cdevice.which);
        return true;
    case SDL_CONTROLLERBUTTONDOWN: reader_.button_down(e.cbutton.which, e.cbutton.button, out); return true;
    case SDL_CONTROLLERAXISMOTION: reader_.axis(e.caxis.which, e.caxis.axis, e.caxis.value, out); return true;
    default: return false;
    }
}

SdlWindow::~SdlWindow() {
    controllers_.reset();
    x11_.reset();
    if (canvas_) SDL_FreeSurface(canvas_);
    if (x_connection_broke()) return;  // as sdl_done()
    forget_wayland_connection();
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

double SdlWindow::now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// SDL reads game controllers only by looking at them: with one plugged in,
// its own wait would look every millisecond (several percent of a core).
// Here it waits a few milliseconds at a time instead; a press is seen
// within them.
bool SdlWindow::wait_event(SDL_Event& e, int timeout_ms) {
    if (!controllers_ || controllers_->plugged_in() == 0) return SDL_WaitEventTimeout(&e, timeout_ms) != 0;
    const Uint64 end = SDL_GetTicks64() + static_cast<Uint64>(timeout_ms);
    for (;;) {
        SDL_PumpEvents();
        if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return true;
        const Uint64 now = SDL_GetTicks64();
        if (now >= end) return false;
        SDL_Delay(static_cast<Uint32>(std::min(controller_look_ms, end - now)));
    }
}

void SdlWindow::wait(std::optional<double> deadline_ms) {
    if (gone()) return;
    int timeout = longest_wait_ms;
    if (deadline_ms) {
        double left = *deadline_ms - now_ms();
        timeout = left <= 0 ? 0 : static_cast<int>(std::ceil(std::min<double>(left, longest_wait_ms)));
    }
    SDL_Event e;
    // On X11 the window sleeps on its display's connection (and the signal
    // thread's wake-up); SDL takes its events in when something has come,
    // and at least every sdl_look_ms. A wake-up for the next picture alone
    // costs then one look at the connection, not SDL's round of them all.
    if (x_wait_ && (!controllers_ || controllers_->plugged_in() == 0)) {
        const int wake = signal_wake_fd.load();
        const bool came = SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE ||
                          x_wait_->wait(timeout, wake) || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE;
        if (std::uint64_t woken = 0; came && wake >= 0 && ::read(wake, &woken, sizeof woken) < 0) {
            // Nothing was there: something else woke the window.
        }
        const Uint64 now = SDL_GetTicks64();
        if (!came && now - sdl_looked_ < sdl_look_ms) return;
        sdl_looked_ = now;
        for (int n = 0; n < events_a_wait && SDL_PollEvent(&e); ++n) handle(e);
        return;
    }
    bool got = timeout == 0 ? SDL_PollEvent(&e) != 0 : wait_event(e, timeout);
    if (!got) return;
    handle(e);
    // A flood of events (keys typed by a program) is taken a slice at a
    // time, the picture shown in between; SDL keeps the rest, up to its bound.
    for (int n = 1; n < events_a_wait && SDL_PollEvent(&e); ++n) handle(e);
}

// Once its display has gone, the window is closed, and SDL has nothing
// more to do with it.
bool SdlWindow::gone() {
    if (!x_connection_broke()) return false;
    if (!closed_) events_.push_back(WindowEvent{WindowEvent::Kind::close});
    closed_ = true;
    return true;
}

void SdlWindow::handle(const SDL_Event& e) {
    std::vector<WindowInput> inputs;
    switch (e.type) {
    case SDL_QUIT:
        if (!closed_) events_.push_back(WindowEvent{WindowEvent::Kind::close});
        closed_ = true;
        return;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) {
                if (!placed_)
                    place(windowed_);
                else
                    SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
            }
            refit();
        }
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED && scaler_) {
            if (x11_)
                x11_->put_all();
            else
                SDL_UpdateWindowSurface(window_);
        }
        if (e.window.event == SDL_WINDOWEVENT_CLOSE && !closed_) {
            events_.push_back(WindowEvent{WindowEvent::Kind::close});
            closed_ = true;
        }
        return;
    case SDL_SYSWMEVENT:
        // Comes just before the key down SDL makes of it.
        press_had_alt_ = x_key_press_with_alt(e);
        return;
    case SDL_KEYDOWN: {
        SDL_Keysym sym = e.key.keysym;
        if (press_had_alt_.value_or(false) && (sym.mod & KMOD_ALT) == 0) sym.mod |= KMOD_LALT;
        press_had_alt_.reset();
        keys_.key_down(sym, inputs);
        break;
    }
    case SDL_KEYUP: keys_.key_up(e.key.keysym, inputs); break;
    case SDL_TEXTINPUT: keys_.text(e.text.text, inputs); break;
    default:
        if (!controllers_ || !controllers_->handle(e, inputs)) return;
        break;
    }
    for (const WindowInput& in : inputs) events_.push_back(WindowEvent{WindowEvent::Kind::input, in});
}

std::vector<WindowEvent> SdlWindow::take_events() {
    gone();
    if (int sig = ending_signals::halt_signal(); sig && !halt_told_) {
        events_.push_back(WindowEvent{WindowEvent::Kind::signal, {}, sig});
        halt_told_ = true;
    }
    return std::exchange(events_, {});
}

// The window's pixels as they now are: sized afresh, black, the whole picture.
void SdlWindow::refit() {
    if (canvas_) SDL_FreeSurface(canvas_);
    canvas_ = nullptr;
    surface_ = nullptr;
    scaler_.reset();
    x11_.reset();
    if (x_connection_broke()) return;
    Size size{};
    x11_ = X11Pixels::open(window_);
    if (x11_) {
        size = x11_->size();
    } else {
        surface_ = SDL_GetWindowSurface(window_);
        if (!surface_ || surface_->w <= 0 || surface_->h <= 0) return;
        if (surface_->format->BytesPerPixel != 4) {
            canvas_ = SDL_CreateRGBSurfaceWithFormat(0, surface_->w, surface_->h, 32, SDL_PIXELFORMAT_XRGB8888);
            if (!canvas_) return;
        }
        size = Size{surface_->w, surface_->h};
    }
    scaler_ = std::make_unique<PictureScaler>(picture_size, settings_.aspect, size);
    redraw_all();
}

namespace {

PixelLayout layout_of(const SDL_PixelFormat* f) {
    return PixelLayout{f->Rshift, f->Gshift, f->Bshift, f->Amask};
}

}  // namespace

bool SdlWindow::begin_drawing(Drawable& d) {
    if (x11_) {
        d = Drawable{x11_->pixels(), x11_->pitch(), x11_->size(), x11_->layout()};
        return true;
    }
    SDL_Surface* target = canvas_ ? canvas_ : surface_;
    if (!target || (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0)) return false;
    d = Drawable{static_cast<std::uint32_t*>(target->pixels), target->pitch, Size{target->w, target->h},
                 layout_of(target->format)};
    return true;
}

void SdlWindow::finish_drawing(const std::vector<SDL_Rect>* rects) {
    if (x11_) {
        if (!rects)
            x11_->put_all();
        else if (!rects->empty())
            x11_->put(rects->data(), static_cast<int>(rects->size()));
        return;
    }
    SDL_Surface* target = canvas_ ? canvas_ : surface_;
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (!rects) {
        if (canvas_) SDL_BlitSurface(canvas_, nullptr, surface_, nullptr);
        SDL_UpdateWindowSurface(window_);
        return;
    }
    if (rects->empty()) return;
    if (canvas_)
        for (const SDL_Rect& r : *rects) {
            SDL_Rect from = r, to = r;
            SDL_BlitSurface(canvas_, &from, surface_, &to);
        }
    SDL_UpdateWindowSurfaceRects(window_, rects->data(), static_cast<int>(rects->size()));
}

void SdlWindow::redraw_all() {
    Drawable d;
    if (!begin_drawing(d)) return;
    scaler_->scale_all(picture_.data(), d.pixels, d.pitch, d.layout);
    // Paused: every colour at half its brightness (the picture itself stays).
    const std::uint32_t alpha = d.layout.opaque;
    if (paused_)
        for (int y = 0; y < d.size.h; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(d.pixels) +
                                                         static_cast<std::ptrdiff_t>(y) * d.pitch);
            for (int x = 0; x < d.size.w; ++x) row[x] = ((row[x] >> 1) & 0x7F7F7F7Fu & ~alpha) | (row[x] & alpha);
        }
    finish_drawing(nullptr);
}

void SdlWindow::show(const std::uint8_t* rgba, const std::vector<Rect>& changed) {
    take_changes(picture_.data(), rgba, frame_width, changed, differing_);
    if (!scaler_ || gone()) return;
    if (paused_) {
        redraw_all();
        return;
    }
    Drawable d;
    if (!begin_drawing(d)) return;
    update_.clear();
    for (const Rect& r : differing_) {
        scaler_->scale(picture_.data(), r, d.pixels, d.pitch, d.layout);
        Rect out = scaler_->reach(r);
        if (!out.empty()) update_.push_back(SDL_Rect{out.x, out.y, out.w, out.h});
    }
    finish_drawing(&update_);
}

void SdlWindow::show_paused(bool paused) {
    if (paused == paused_ || gone()) return;
    paused_ = paused;
    SDL_SetWindowTitle(window_, paused ? titles_.paused.c_str() : titles_.playing.c_str());
    if (scaler_) redraw_all();
}

// SDL answers the desktop (its pings) as it takes the display's events in;
// those stay queued for the game's next look.
void SdlWindow::show_waiting_for_save(bool still) {
    if (gone()) return;
    if (still != waiting_)
        SDL_SetWindowTitle(window_, still    ? titles_.waiting.c_str()
                                    : paused_ ? titles_.paused.c_str()
                                              : titles_.playing.c_str());
    waiting_ = still;
    if (still) SDL_PumpEvents();
}

WindowShape SdlWindow::shape() {
    WindowShape now{settings_.fullscreen, windowed_};
    if (window_ && !gone()) now.fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    return now;
}

void SdlWindow::toggle_fullscreen() {
    if (gone()) return;
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    refit();
}

}  // namespace kuvero
