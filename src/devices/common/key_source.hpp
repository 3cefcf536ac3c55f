// Where the keys that enter the keyboard buffer come from: the player, as
// they are typed, or a demo, at the clock times it holds. Every device takes
// its keys from one of these, so that a game recorded on one front-end
// replays the same on any other.
//
// A key enters the buffer with the clock time at which it does; that is
// what a recording keeps, and it is told to the key log as the key enters.
//
// The real-time loop (real_time_device.hpp) drives it for the terminal, the
// window and the page: typed() with what the player typed, then stop();
// look() at each poll; delay_begins() at each delay, one that reaches end()
// playing out to the end and halting the run; for getch, next_key_time()
// and take_waiting().
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "console/device.hpp"
#include "demo/demo_file.hpp"
#include "demo/demo_keys.hpp"
#include "devices/common/typed_key.hpp"

namespace kuvero {

// Told of every key that enters the buffer, and the clock time at which it did.
using KeyLog = std::function<void(Millis clock, const Key& key)>;

class KeySource {
public:
    virtual ~KeySource() = default;

    void set_log(KeyLog log) { log_ = std::move(log); }

    // What the player typed since the device last asked, in order.
    virtual void typed(const std::vector<TypedKey>& keys) = 0;
    // Set once the player has asked the run to stop (Esc during a replay).
    virtual std::optional<Halt> stop() const = 0;

    // The program looks at the keyboard at clock `now`: the keys due go in.
    virtual void look(Millis now, KeyBuffer& keys) = 0;
    // A delay begins: the program is not waiting for a key.
    virtual void delay_begins() = 0;
    // The clock time at which the run ends whatever the program does.
    virtual std::optional<Millis> end() const = 0;
    // What ends it there.
    virtual Halt end_halt() const { return Halt{Halt::Reason::replay_end}; }
    // getch found the buffer empty at `now`: the clock time of the next key,
    // when it is known ahead (a demo's, or its halt after the last key);
    // none when it comes as it is typed.
    virtual std::optional<Millis> next_key_time(Millis now) const = 0;
    // getch has waited from its start until clock `at`: what came meanwhile
    // goes in at `at`. Whether a key is waiting now.
    virtual bool take_waiting(Millis at, KeyBuffer& keys) = 0;

protected:
    // False, and the key is lost, when the buffer is full.
    bool enter(const Key& key, Millis clock, KeyBuffer& keys) const;

private:
    KeyLog log_;
};

// The player's keys. Fresh keys enter at the first look in each clock
// millisecond, so that a recorded key's time is that look, which is where a
// replay puts it in; a key that finds the buffer full is lost, as on the PC.
//
// While getch waits, the game would have taken the keys of a burst (a paste
// the terminal did not mark, a key held down) one at a time as they came:
// those beyond the buffer are held back and go in before any later key, up
// to what the longest entry read with getch takes.
//
// A marked paste is text, never keys: it goes only to a getch that waits, a
// key at each wait, as the name entry takes it; what is left of it when the
// program moves on (its next delay, or a look at a later clock) is dropped,
// so a paste never reaches the menu or a game.
class LiveKeys final : public KeySource {
public:
    // The longest entry the game reads with getch: a name of 20 characters.
    static constexpr std::size_t longest_entry = 20;

    void typed(const std::vector<TypedKey>& keys) override;
    std::optional<Halt> stop() const override { return std::nullopt; }
    void look(Millis now, KeyBuffer& keys) override;
    void delay_begins() override { drop_paste(); }
    std::optional<Millis> end() const override { return std::nullopt; }
    std::optional<Millis> next_key_time(Millis) const override { return std::nullopt; }
    bool take_waiting(Millis at, KeyBuffer& keys) override;

private:
    void drop_paste();
    void enter_held(Millis clock, KeyBuffer& keys);
    void enter_typed(const Key& key, Millis clock, KeyBuffer& keys, bool hold_overflow);

    std::deque<TypedKey> queued_;  // come from the player, not yet looked at
    std::deque<Key> held_;         // came while getch waited, beyond the buffer
    std::optional<Millis> last_look_;
};

// A demo's keys at its own clock times. The player's keys do not reach the
// game; an Esc from the player stops the replay.
class ReplayKeys final : public KeySource {
public:
    explicit ReplayKeys(const Demo& demo) : demo_(demo) {}

    void typed(const std::vector<TypedKey>& keys) override;
    std::optional<Halt> stop() const override;
    void look(Millis now, KeyBuffer& keys) override;
    void delay_begins() override {}
    std::optional<Millis> end() const override { return demo_.end(); }
    Halt end_halt() const override { return demo_.end_halt(); }
    std::optional<Millis> next_key_time(Millis now) const override;
    bool take_waiting(Millis at, KeyBuffer& keys) override;

private:
    DemoKeys demo_;
    bool stopped_ = false;
};

}  // namespace kuvero
