// The game in a window: the text screen as a VGA card shows it, the keyboard
// as a PC's, and real time that follows the machine clock. Keys come from the
// window, or from a demo replayed at its real speed (the user's keys then
// only stop it). A picture is shown only when it changes: the screen, the
// cursor or a blink phase.
//
// The Pause key freezes the machine: the clock stands still, the picture
// stays, and the next key goes on without reaching the game.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "console/device.hpp"
#include "demo/demo_file.hpp"
#include "devices/audio/sound_output.hpp"
#include "devices/common/key_source.hpp"
#include "devices/common/pacer.hpp"
#include "devices/pixels/text_frame.hpp"
#include "devices/window/window_port.hpp"

namespace kuvero {

class WindowDevice : public Device {
public:
    // The player's keys, or with `replay` that demo's.
    explicit WindowDevice(WindowPort& port, const Demo* replay = nullptr);

    void set_sound(SoundOutput* sound) { sound_ = sound; }
    // Told of every key as it enters the keyboard buffer, with its clock time.
    void set_key_log(KeyLog log) { keys_->set_log(std::move(log)); }

    void poll(Millis now, const Screen& screen, KeyBuffer& keys) override;
    void wait(Millis now, Millis until, const Screen& screen) override;
    Millis wait_for_key(Millis now, const Screen& screen, KeyBuffer& keys) override;
    void speaker(Millis now, int hz) override;
    void bell(Millis now) override;

    // Real time with the pauses (the Pause key) taken out.
    double game_now() const { return pacer_.game_time(port_.now_ms()); }

private:
    void service(const Screen& screen, Millis clock);
    void take(const std::vector<WindowEvent>& events);
    void throw_if_halted() const;
    void show(const Screen& screen, Millis clock);
    void pause_until_a_key(const Screen& screen, Millis clock);
    // Real time until `game_deadline`, showing the blink as the clock runs
    // from `clock` at `start` (game time).
    void sleep_until(double game_deadline, const Screen& screen, Millis clock, double start);
    double sleep_to_clock(Millis now, Millis target, double start, const Screen& screen);
    Millis wait_for_typed_key(Millis now, const Screen& screen, KeyBuffer& keys);

    WindowPort& port_;
    std::unique_ptr<KeySource> keys_;
    SoundOutput* sound_ = nullptr;
    Pacer pacer_;

    TextFrame frame_;

    bool pause_asked_ = false;
    std::optional<Halt> halt_;
};

}  // namespace kuvero
