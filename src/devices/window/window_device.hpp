// The game in a window: the text screen as a VGA card shows it, the keyboard
// as a PC's, and real time that follows the machine clock. Keys come from the
// window, or from a demo replayed at its real speed (the user's keys then
// only stop it). A picture is shown only when it changes: the screen, the
// cursor or a blink phase.
//
// The Pause key freezes the machine: the clock stands still, the picture
// stays, and the next key goes on without reaching the game.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "console/device.hpp"
#include "devices/audio/sound_output.hpp"
#include "demo/demo_file.hpp"
#include "demo/demo_keys.hpp"
#include "devices/pixels/text_frame.hpp"
#include "devices/terminal/pacing.hpp"
#include "devices/window/window_port.hpp"

namespace kuvero {

class WindowDevice : public Device {
public:
    explicit WindowDevice(WindowPort& port, const Demo* replay = nullptr);

    void set_sound(SoundOutput* sound) { sound_ = sound; }

    void poll(Millis now, const Screen& screen, KeyBuffer& keys) override;
    void wait(Millis now, Millis until, const Screen& screen) override;
    Millis wait_for_key(Millis now, const Screen& screen, KeyBuffer& keys) override;
    void speaker(Millis now, int hz) override;
    void bell(Millis now) override;

    // The clock at which the keys now entering the buffer entered it.
    Millis key_clock() const { return key_clock_; }
    // Real time with the pauses taken out.
    double game_now() const;

private:
    void service(const Screen& screen, Millis clock);
    void take(const std::vector<WindowEvent>& events);
    void throw_if_halted() const;
    void show(const Screen& screen, Millis clock);
    void pause_until_a_key(const Screen& screen, Millis clock);
    // Real time until `game_deadline`, showing the blink as the clock runs
    // from `clock` at `start` (game time).
    void sleep_until(double game_deadline, const Screen& screen, Millis clock, double start);
    [[noreturn]] void play_out_to_end(Millis now, const Screen& screen);
    void push_pending(Millis clock, KeyBuffer& keys);
    Millis wait_for_live_key(Millis now, const Screen& screen, KeyBuffer& keys);
    Millis wait_for_demo_key(Millis now, const Screen& screen, KeyBuffer& keys);

    WindowPort& port_;
    std::optional<DemoKeys> demo_;
    SoundOutput* sound_ = nullptr;
    Pacer pacer_;

    TextFrame frame_;
    std::vector<std::uint8_t> shown_;  // the picture the window shows
    bool shown_once_ = false;
    std::vector<Rect> changed_;

    double paused_ms_ = 0;
    bool pause_asked_ = false;

    std::deque<Key> pending_;  // keys from the window, not yet in the buffer
    std::optional<Millis> last_read_clock_;
    Millis key_clock_ = 0;
    std::optional<Halt> halt_;
};

// The clock time, from `clock`, at which the next blink phase begins.
Millis next_blink_change(Millis clock);

// Where picture `after` differs from `before`: in each text row, the cells
// from the first that differs to the last.
std::vector<Rect> changed_rows(const std::uint8_t* before, const std::uint8_t* after);

}  // namespace kuvero
