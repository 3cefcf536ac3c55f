// The game in a real terminal: draws the screen before every wait, reads the
// keyboard when the program looks at it, and makes real time follow the
// machine clock. Keys come from the terminal, or from a demo replayed at its
// real speed (the user's keys then only stop it).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "console/device.hpp"
#include "devices/audio/sound_output.hpp"
#include "demo/demo_file.hpp"
#include "demo/demo_keys.hpp"
#include "devices/terminal/input_decoder.hpp"
#include "devices/terminal/pacing.hpp"
#include "devices/terminal/renderer.hpp"
#include "devices/terminal/terminal_port.hpp"

namespace kuvero {

class TerminalDevice : public Device {
public:
    TerminalDevice(TerminalPort& port, ColourDepth depth, const Demo* replay = nullptr);

    void set_sound(SoundOutput* sound) { sound_ = sound; }

    void poll(Millis now, const Screen& screen, KeyBuffer& keys) override;
    void wait(Millis now, Millis until, const Screen& screen) override;
    Millis wait_for_key(Millis now, const Screen& screen, KeyBuffer& keys) override;
    void speaker(Millis now, int hz) override;
    void bell(Millis now) override;

    // The clock at which the keys now entering the buffer entered it.
    Millis key_clock() const { return key_clock_; }
    // Real time with the pauses (suspended, terminal too small) taken out.
    double game_now() const;

private:
    void service(const Screen& screen);
    void note(const TerminalEvents& events);
    void throw_if_halted() const;
    void relayout(const Screen& screen);
    void draw(const Screen& screen);
    void stand_still_while_too_small(const Screen& screen);
    void begin_pause();
    void end_pause();
    void sleep_until(double game_deadline, const Screen& screen);
    [[noreturn]] void play_out_to_end(Millis now, const Screen& screen);
    std::vector<Key> decode_input();
    void watch_for_user_stop();
    void push(const std::vector<Key>& got, Millis clock, KeyBuffer& keys, bool hold_overflow);
    Millis wait_for_live_key(Millis now, const Screen& screen, KeyBuffer& keys);
    Millis wait_for_demo_key(Millis now, const Screen& screen, KeyBuffer& keys);

    TerminalPort& port_;
    Renderer renderer_;
    InputDecoder decoder_;
    std::optional<DemoKeys> demo_;
    SoundOutput* sound_ = nullptr;
    Pacer pacer_;

    Layout layout_{};
    int layout_cols_ = 0;  // the screen width the layout was chosen for
    TermSize size_{};
    bool size_known_ = false;
    bool dirty_ = true;  // the terminal must be drawn afresh
    std::uint64_t drawn_generation_ = 0;

    double paused_ms_ = 0;
    double pause_started_ = 0;
    int pause_depth_ = 0;

    std::optional<Millis> last_read_clock_;
    Millis key_clock_ = 0;
    std::deque<Key> held_;  // pasted keys beyond the buffer, waiting for room
    std::optional<Halt> halt_;
};

}  // namespace kuvero
