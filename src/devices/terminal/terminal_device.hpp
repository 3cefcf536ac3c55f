// The game in a real terminal: draws the screen once at every wait, reads
// the keyboard, and makes real time follow the machine clock. Keys come from
// a key source: the player's, or a demo's replayed at its real speed (the
// player's keys then only stop it).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "console/device.hpp"
#include "devices/audio/sound_output.hpp"
#include "demo/demo_file.hpp"
#include "devices/common/key_source.hpp"
#include "devices/common/pacer.hpp"
#include "devices/terminal/input_decoder.hpp"
#include "devices/terminal/renderer.hpp"
#include "devices/terminal/terminal_port.hpp"

namespace kuvero {

// Whether a 40-column screen goes out as double-width lines (ESC # 6):
// always, never, or as the terminal's answer says when it is asked at the
// start (never until it answers, and never if it does not).
enum class WideLines : std::uint8_t { ask, on, off };

class TerminalDevice : public Device {
public:
    // The player's keys, or with `replay` that demo's.
    TerminalDevice(TerminalPort& port, ColourDepth depth, const Demo* replay = nullptr);

    void set_sound(SoundOutput* sound) { sound_ = sound; }
    void set_wide_lines(WideLines wide);
    // How long an answer about double-width lines is waited for, in ms of
    // real time; one that comes later is not believed.
    static constexpr double wide_lines_answer_ms = 2000;

    // Told of every key as it enters the keyboard buffer, with its clock time.
    void set_key_log(KeyLog log) { keys_->set_log(std::move(log)); }

    void poll(Millis now, const Screen& screen, KeyBuffer& keys) override;
    void wait(Millis now, Millis until, const Screen& screen) override;
    Millis wait_for_key(Millis now, const Screen& screen, KeyBuffer& keys) override;
    void speaker(Millis now, int hz) override;
    void bell(Millis now) override;

    // Real time with the pauses (suspended, terminal too small) taken out.
    double game_now() const { return pacer_.game_time(port_.now_ms()); }

private:
    void service(const Screen& screen);
    void note_events();
    void read_typed();
    void ask_about_wide_lines();
    void take_wide_lines_answer();
    void throw_if_halted() const;
    void relayout(const Screen& screen);
    void draw(const Screen& screen);
    void draw_size_notice(const Screen& screen);
    void stand_still_while_too_small(const Screen& screen);
    void sleep_until(double game_deadline, const Screen& screen);
    double sleep_to_clock(Millis now, Millis target, double start, const Screen& screen);
    Millis wait_for_typed_key(Millis now, const Screen& screen, KeyBuffer& keys);

    TerminalPort& port_;
    Renderer renderer_;
    InputDecoder decoder_;
    std::unique_ptr<KeySource> keys_;
    SoundOutput* sound_ = nullptr;
    Pacer pacer_;

    Layout layout_{};
    int layout_cols_ = 0;  // the screen width the layout was chosen for
    TermSize size_{};
    bool size_known_ = false;
    bool dirty_ = true;  // the terminal must be drawn afresh
    bool waiting_for_key_ = false;  // getch waits: the cursor shows where the key will go
    std::uint64_t drawn_generation_ = 0;

    std::optional<Halt> halt_;

    bool double_width_ = false;          // 40 columns as double-width lines
    bool ask_wide_lines_ = false;        // the question is still to be asked
    std::optional<double> asked_at_;     // real ms, while its answer is awaited
    int asked_cols_ = 0;                 // the terminal's width when asked
};

}  // namespace kuvero
