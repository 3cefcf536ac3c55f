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

// Whether a 40-column screen goes out as double-width lines (ESC # 6):
// always, never, or as the terminal's answer says when it is asked at the
// start (never until it answers, and never if it does not).
enum class WideLines : std::uint8_t { ask, on, off };

class TerminalDevice : public RealTimeDevice {
public:
    // The player's keys, or with `replay` that demo's.
    TerminalDevice(TerminalPort& port, ColourDepth depth, const Demo* replay = nullptr);

    void set_wide_lines(WideLines wide);
    // How long an answer about double-width lines is waited for, in ms of
    // real time; one that comes later is not believed.
    static constexpr double wide_lines_answer_ms = 2000;

    void bell(Millis now) override;

private:
    double real_now() const override { return port_.now_ms(); }
    void take_input(const Screen& screen, Millis clock) override;
    void show(const Screen& screen, Millis clock, Moment moment) override;
    void sleep_until(std::optional<double> deadline) override { port_.wait(deadline, true); }
    std::optional<double> input_deadline() const override { return decoder_.deadline(); }

    void note_events();
    void read_typed();
    void ask_about_wide_lines();
    void take_wide_lines_answer();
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

    bool double_width_ = false;          // 40 columns as double-width lines
    bool ask_wide_lines_ = false;        // the question is still to be asked
    std::optional<double> asked_at_;     // real ms, while its answer is awaited
    int asked_cols_ = 0;                 // the terminal's width when asked
};

}  // namespace kuvero
