// The game in a window: the text screen as a VGA card shows it, the keyboard
// as a PC's, and real time that follows the machine clock (the loop is
// RealTimeDevice's). Keys come from the window, or from a demo replayed at
// its real speed (the user's keys then only stop it). A picture is shown
// only when it changes: the screen, the cursor or a blink phase.
//
// The Pause key freezes the machine: the clock stands still, the picture
// stays, and the next key goes on without reaching the game.
#pragma once

#include <optional>
#include <vector>

#include "console/device.hpp"
#include "demo/demo_file.hpp"
#include "devices/common/real_time_device.hpp"
#include "devices/pixels/text_frame.hpp"
#include "devices/window/window_port.hpp"

namespace kuvero {

class WindowDevice : public RealTimeDevice {
public:
    // The player's keys, or with `replay` that demo's.
    explicit WindowDevice(WindowPort& port, const Demo* replay = nullptr);

private:
    double real_now() const override { return port_.now_ms(); }
    void take_input(const Screen& screen, Millis clock) override;
    void show(const Screen& screen, Millis clock, Moment moment) override;
    void sleep_until(std::optional<double> deadline) override { port_.wait(deadline); }
    std::optional<Millis> next_change(Millis clock) const override { return next_blink_change(clock); }

    void take(const std::vector<WindowEvent>& events);
    void show(const Screen& screen, Millis clock);
    void pause_until_a_key(const Screen& screen, Millis clock);

    WindowPort& port_;
    TextFrame frame_;
    bool pause_asked_ = false;
};

}  // namespace kuvero
