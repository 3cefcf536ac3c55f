#include "devices/window/window_device.hpp"

namespace kuvero {

WindowDevice::WindowDevice(WindowPort& port, const Demo* replay) : RealTimeDevice(replay), port_(port) {}

void WindowDevice::take(const std::vector<WindowEvent>& events) {
    std::vector<TypedKey> typed;
    for (const WindowEvent& e : events) {
        switch (e.kind) {
        case WindowEvent::Kind::close:
            note_halt(Halt{Halt::Reason::window_closed});
            break;
        case WindowEvent::Kind::signal:
            note_halt(Halt{Halt::Reason::signal, e.signal_number});
            break;
        case WindowEvent::Kind::input:
            if (e.input.kind == WindowInput::Kind::pause)
                pause_asked_ = true;
            else if (e.input.kind == WindowInput::Kind::toggle_fullscreen)
                port_.toggle_fullscreen();
            else
                typed.push_back({e.input.key});
            break;
        }
    }
    RealTimeDevice::typed(typed);
}

// Window events and the Pause key.
void WindowDevice::take_input(const Screen& screen, Millis clock) {
    take(port_.take_events());
    if (pause_asked_ && !halted()) pause_until_a_key(screen, clock);
}

void WindowDevice::show(const Screen& screen, Millis clock, Moment) { show(screen, clock); }

void WindowDevice::show(const Screen& screen, Millis clock) {
    if (frame_.update(screen, blink_phase(vga_frame_at(clock)), true)) port_.show(frame_.rgba(), frame_.changed());
}

// The machine stands still: the picture stays as it is (the blink too), and
// the next key, which the game never sees, lets it go on. The window's own
// keys work meanwhile; a close or a signal ends the pause too.
void WindowDevice::pause_until_a_key(const Screen& screen, Millis clock) {
    pause_asked_ = false;
    show(screen, clock);
    port_.show_paused(true);
    pacer().pause(Pause::pause_key, port_.now_ms());
    bool resume = false;
    while (!resume) {
        port_.wait(std::nullopt);
        std::vector<WindowEvent> later;
        for (const WindowEvent& e : port_.take_events()) {
            if (resume) {
                later.push_back(e);
            } else if (e.kind != WindowEvent::Kind::input) {
                take({e});
                resume = true;
            } else if (e.input.kind == WindowInput::Kind::toggle_fullscreen) {
                port_.toggle_fullscreen();
            } else {
                resume = true;  // this key only ends the pause
            }
        }
        take(later);
    }
    port_.show_paused(false);
    pacer().resume(Pause::pause_key, port_.now_ms());
}

}  // namespace kuvero
