// The loop that every front-end playing in real time shares: the terminal,
// the window and the browser page. It is written here once: where the keys
// come from (the player's, or a demo's at its real speed, which the
// player's Esc stops), real time that follows the machine clock (a delay
// lasts its length after the work before it; getch moves the clock on by
// the whole milliseconds it waited), the pauses during which the game's
// time stands still, the halts (noted as they come and thrown at the next
// wait, so that a demo's end line one millisecond past the clock stops its
// replay at that wait), and the snapshots of a replay.
//
// A device fills in only its hooks: read its input (and stand still while
// it is paused), show the screen, and sleep until a real time or an event.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "console/device.hpp"
#include "demo/demo_file.hpp"
#include "devices/audio/sound_output.hpp"
#include "devices/common/key_source.hpp"
#include "devices/common/pacer.hpp"

namespace kuvero {

class RealTimeDevice : public Device {
public:
    // Told of every key as it enters the keyboard buffer, with its clock time.
    void set_key_log(KeyLog log) { keys_->set_log(std::move(log)); }
    KeySource& key_source() { return *keys_; }
    // What the speaker plays through; none: silence.
    void set_sound(SoundOutput* sound) { sound_ = sound; }
    // Told of the picture at each clock time in `times` once it is shown.
    void set_snapshots(std::vector<Millis> times, std::function<void(Millis)> listener);
    // The program has ended: the screen stands still from here on, so the
    // snapshots still due up to a replay's end show it as it is.
    void finish(const Screen& screen);

    void poll(Millis now, const Screen& screen, KeyBuffer& keys) final;
    void wait(Millis now, Millis until, const Screen& screen) final;
    Millis wait_for_key(Millis now, const Screen& screen, KeyBuffer& keys) final;
    void speaker(Millis now, int hz) override;
    void bell(Millis) override {}

    // Real time with the pauses taken out.
    double game_now() const { return pacer_.game_time(real_now()); }

protected:
    // The player's keys, or with `replay` that demo's.
    explicit RealTimeDevice(const Demo* replay);

    // Where in the loop the screen is shown.
    enum class Moment : std::uint8_t {
        look,             // the program looks at the keyboard
        delay_begins,     // a delay begins: the game's work is done
        key_wait_begins,  // getch begins to wait for a key
        sleeping,         // woken during a delay or a wait for a key
        snapshot,         // a snapshot's clock time has come
    };

    // Steady real time in milliseconds.
    virtual double real_now() const = 0;
    // Reads what came since the last call: the player's keys go to typed(),
    // the end of the run to note_halt(). While the device is paused (too
    // small, hidden, the Pause key), it stands still here, the pause told
    // to pacer().
    virtual void take_input(const Screen& screen, Millis clock) = 0;
    // The screen as it stands at `clock` (the clock decides the blink).
    virtual void show(const Screen& screen, Millis clock, Moment moment) = 0;
    // Sleeps until real time `deadline` (none: no limit) or until input or
    // an event comes, whichever is first.
    virtual void sleep_until(std::optional<double> deadline) = 0;
    // The clock time after `clock` at which the picture changes by itself
    // (the blink), if it does.
    virtual std::optional<Millis> next_change(Millis /*clock*/) const { return std::nullopt; }
    // A real time at which the input must be looked at again (an escape
    // sequence's deadline), if any.
    virtual std::optional<double> input_deadline() const { return std::nullopt; }
    // The longest the device sleeps at once, in real ms, if it must look
    // again that often.
    virtual std::optional<double> longest_sleep() const { return std::nullopt; }
    // A delay from `now` to `until` begins (its tone is known then).
    virtual void delay_begins(Millis /*now*/, Millis /*until*/) {}
    // getch has its key at clock `when`.
    virtual void key_taken(Millis /*when*/) {}

    void typed(const std::vector<TypedKey>& keys);
    // The first halt noted stands; it is thrown at the next wait.
    void note_halt(const Halt& halt);
    bool halted() const { return halt_.has_value(); }
    bool waiting_for_key() const { return waiting_for_key_; }
    Pacer& pacer() { return pacer_; }

private:
    void take(const Screen& screen, Millis clock);
    void throw_if_halted() const;
    void snap_until(Millis clock, const Screen& screen);
    // Sleeps until game time `deadline`, the clock running from `clock` at
    // game time `start`.
    void sleep_to(double deadline, Millis clock, double start, const Screen& screen);
    // From clock `now` to clock `target`, a sleep that began at game time
    // `start`; gives the deadline it slept to. A run whose keys end first
    // stands on its last screen until its end, then stops.
    double sleep_to_clock(Millis now, Millis target, double start, const Screen& screen);
    Millis wait_for_typed_key(Millis now, const Screen& screen, KeyBuffer& keys);
    // The real time at which to wake, from the clock `at`, running from
    // `clock` at game time `start`, given the game deadline (if any).
    std::optional<double> wake(std::optional<double> deadline, Millis at, Millis clock, double start) const;

    std::unique_ptr<KeySource> keys_;
    SoundOutput* sound_ = nullptr;
    Pacer pacer_;
    std::optional<Halt> halt_;
    bool waiting_for_key_ = false;  // getch waits: the cursor shows where the key will go

    std::vector<Millis> snaps_;
    std::size_t next_snap_ = 0;
    std::function<void(Millis)> snapshot_listener_;
};

}  // namespace kuvero
