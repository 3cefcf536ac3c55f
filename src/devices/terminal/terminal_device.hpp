// The game in a real terminal: draws the screen once at every wait, reads
// the keyboard, and makes real time follow the machine clock (the loop is
// RealTimeDevice's). Keys come from the player, or from a demo replayed at
// its real speed (the player's keys then only stop it).
#pragma once

#include <cstdint>
#include <optional>

#include "console/device.hpp"
#include "demo/demo_file.hpp"
#include "devices/common/real_time_device.hpp"
#include "devices/terminal/input_decoder.hpp"
#include "devices/terminal/renderer.hpp"
#include "devices/terminal/terminal_port.hpp"

namespace kuvero {

class TerminalDevice : public RealTimeDevice {
public:
    // The player's keys, or with `replay` that demo's.
    TerminalDevice(TerminalPort& port, ColourDepth depth, const Demo* replay = nullptr);

    void bell(Millis now) override;

private:
    double real_now() const override { return port_.now_ms(); }
    void take_input(const Screen& screen, Millis clock) override;
    void show(const Screen& screen, Millis clock, Moment moment) override;
    void sleep_until(std::optional<double> deadline) override { port_.wait(deadline, true); }
    std::optional<double> input_deadline() const override { return decoder_.deadline(); }

    void note_events();
    void read_typed();
    void relayout(const Screen& screen);
    void draw(const Screen& screen);
    void draw_size_notice(const Screen& screen);
    void stand_still_while_too_small(const Screen& screen);

    TerminalPort& port_;
    Renderer renderer_;
    InputDecoder decoder_;

    Layout layout_{};
    int layout_cols_ = 0;  // the screen width the layout was chosen for
    TermSize size_{};
    bool size_known_ = false;
    bool dirty_ = true;  // the terminal must be drawn afresh
    std::uint64_t drawn_generation_ = 0;
};

}  // namespace kuvero
