// The real-time loop that the terminal, the window and the page share, run
// the same way on each: every case here runs against all three devices, on
// scripted ports whose clock moves only as the device sleeps (and, for a
// loaded machine, as it looks at the clock). What is a
// device's own (the terminal's drawing, the window's Pause key, the page's
// samples) is tested beside that device.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/play.hpp"
#include "console/files.hpp"
#include "demo/demo_file.hpp"
#include "devices/browser/browser_device.hpp"
#include "devices/headless/headless_device.hpp"
#include "devices/terminal/terminal_device.hpp"
#include "table/state.hpp"
#include "table/table.hpp"
#if KUVERO_WINDOW
#include "devices/window/window_device.hpp"
#endif

namespace kuvero {
namespace {

constexpr double never = std::numeric_limits<double>::infinity();
constexpr double start_ms = 1000;  // the ports' real time at the start

// What the player does, in real time, and how late every timed sleep wakes.
struct Script {
    double now = start_ms;
    double oversleep = 0;
    std::deque<std::pair<double, Key>> keys;  // typed at a real time, in order
    // On a loaded machine: how much later than asked each sleep wakes, and
    // how far the clock has moved on at each look at it (the process was not
    // running); none: exactly on time.
    std::function<double()> late_wake;
    std::function<double()> late_look;

    double look() {
        if (late_look) now += late_look();
        return now;
    }
    void sleep(std::optional<double> deadline) {
        if (!late_wake) {
            now = wake(deadline);
            return;
        }
        double next = deadline ? *deadline : now + 60'000;
        if (!keys.empty()) next = std::min(next, keys.front().first);
        now = std::max(now, next) + late_wake();
    }
    // The real time a sleep to `deadline` (none: no limit) ends, when input wakes it.
    double wake(std::optional<double> deadline) const {
        double next = deadline ? *deadline + oversleep : never;
        if (!keys.empty()) next = std::min(next, keys.front().first);
        if (next == never) throw std::logic_error("the device would wait for ever");
        return std::max(now, next);
    }
    std::vector<Key> take_keys() {
        std::vector<Key> out;
        while (!keys.empty() && keys.front().first <= now) {
            out.push_back(keys.front().second);
            keys.pop_front();
        }
        return out;
    }
};

class ScriptedTerminal : public TerminalPort {
public:
    explicit ScriptedTerminal(Script& s) : s_(s) {}
    double now_ms() override { return s_.look(); }
    void wait(std::optional<double> deadline, bool) override { s_.sleep(deadline); }
    // Arrows as a terminal sends them; other keys as their one code.
    std::string read_input() override {
        std::string bytes;
        for (const Key& k : s_.take_keys()) {
            if (!k.two_codes) {
                bytes.push_back(static_cast<char>(k.first));
                continue;
            }
            const char* arrow = k.second == 72 ? "\x1b[A" : k.second == 80 ? "\x1b[B" : k.second == 77 ? "\x1b[C" : "\x1b[D";
            bytes += arrow;
        }
        return bytes;
    }
    bool lost() const override { return false; }
    void write(std::string_view) override {}
    TermSize size() override { return {80, 25}; }
    TerminalEvents take_events() override { return {}; }

private:
    Script& s_;
};

class ScriptedPage : public BrowserPage {
public:
    explicit ScriptedPage(Script& s) : s_(s) {}
    double now_ms() override { return s_.look(); }
    void sleep_until(double deadline) override { s_.sleep(deadline); }
    void present(const std::uint8_t*, const std::vector<Rect>&) override {}
    std::vector<Key> take_keys() override { return s_.take_keys(); }
    bool hidden() override { return false; }
    void play_samples(std::uint64_t, const std::int16_t*, std::size_t) override {}
    std::optional<std::vector<unsigned char>> load_file(const std::string&) override { return std::nullopt; }
    bool store_file(const std::string&, const std::vector<unsigned char>&) override { return true; }

private:
    Script& s_;
};

#if KUVERO_WINDOW
class ScriptedWindow : public WindowPort {
public:
    explicit ScriptedWindow(Script& s) : s_(s) {}
    double now_ms() override { return s_.look(); }
    void wait(std::optional<double> deadline) override { s_.sleep(deadline); }
    std::vector<WindowEvent> take_events() override {
        std::vector<WindowEvent> out;
        for (const Key& k : s_.take_keys()) out.push_back({WindowEvent::Kind::input, {WindowInput::Kind::key, k}});
        return out;
    }
    void show(const std::uint8_t*, const std::vector<Rect>&) override {}
    void toggle_fullscreen() override {}
    void show_paused(bool) override {}
    WindowShape shape() override { return {}; }

private:
    Script& s_;
};
#endif

// One device on its scripted port, made afresh for each case.
struct Rig {
    Script script;
    std::unique_ptr<TerminalPort> terminal;
    std::unique_ptr<BrowserPage> page;
#if KUVERO_WINDOW
    std::unique_ptr<WindowPort> window;
#endif
    std::unique_ptr<RealTimeDevice> device;
};

using MakeRig = std::function<void(Rig&, const Demo*)>;

struct DeviceKind {
    const char* name;
    MakeRig make;
};

std::vector<DeviceKind> device_kinds() {
    std::vector<DeviceKind> kinds = {
        {"terminal",
         [](Rig& r, const Demo* replay) {
             r.terminal = std::make_unique<ScriptedTerminal>(r.script);
             r.device = std::make_unique<TerminalDevice>(*r.terminal, ColourDepth::ansi16, replay);
         }},
        {"page",
         [](Rig& r, const Demo* replay) {
             r.page = std::make_unique<ScriptedPage>(r.script);
             r.device = std::make_unique<BrowserDevice>(*r.page, replay);
         }},
    };
#if KUVERO_WINDOW
    kinds.push_back({"window", [](Rig& r, const Demo* replay) {
                         r.window = std::make_unique<ScriptedWindow>(r.script);
                         r.device = std::make_unique<WindowDevice>(*r.window, replay);
                     }});
#endif
    return kinds;
}

class RealTimeLoop : public ::testing::TestWithParam<DeviceKind> {
protected:
    RealTimeDevice& make(const Demo* replay = nullptr) {
        GetParam().make(rig_, replay);
        return *rig_.device;
    }
    Script& script() { return rig_.script; }
    void type_at(double real, int code) { rig_.script.keys.push_back({real, Key::plain(static_cast<std::uint8_t>(code))}); }

    Screen screen_;
    KeyBuffer keys_;

private:
    Rig rig_;
};

Halt halt_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Halt& h) {
        return h;
    }
    ADD_FAILURE() << "no halt";
    return {};
}

// Each sleep wakes late, but the lateness is paid back by the next delay:
// many delays end where their lengths add up to, one lateness at the most.
TEST_P(RealTimeLoop, DelaysFollowTheClockWhateverTheOversleep) {
    RealTimeDevice& d = make();
    script().oversleep = 3;
    Millis clock = 0;
    for (int i = 0; i < 40; ++i, clock += 75) d.wait(clock, clock + 75, screen_);
    EXPECT_GE(script().now, start_ms + 40 * 75);
    EXPECT_LE(script().now, start_ms + 40 * 75 + 3);
}

// getch moves the clock on by the whole milliseconds it waited, at least one.
TEST_P(RealTimeLoop, GetchMovesTheClockByTheWholeMillisecondsWaited) {
    RealTimeDevice& d = make();
    type_at(start_ms + 37.6, 'a');
    EXPECT_EQ(d.wait_for_key(100, screen_, keys_), 137u);
    EXPECT_EQ(keys_.getch(), 'a');
    type_at(script().now, 'b');  // waiting already
    EXPECT_EQ(d.wait_for_key(137, screen_, keys_), 138u);
    EXPECT_EQ(keys_.getch(), 'b');
}

// A key enters at the first look in its millisecond, as a replay puts it in.
TEST_P(RealTimeLoop, FreshKeysEnterAtTheFirstLookInTheirMillisecond) {
    RealTimeDevice& d = make();
    std::vector<std::pair<Millis, Key>> logged;
    d.set_key_log([&](Millis clock, const Key& key) { logged.push_back({clock, key}); });
    type_at(start_ms, 'x');
    d.poll(5, screen_, keys_);
    ASSERT_TRUE(keys_.kbhit());
    EXPECT_EQ(keys_.getch(), 'x');
    type_at(script().now, 'y');
    d.poll(5, screen_, keys_);
    EXPECT_FALSE(keys_.kbhit()) << "a second look in the same millisecond";
    d.poll(6, screen_, keys_);
    ASSERT_TRUE(keys_.kbhit());
    EXPECT_EQ(keys_.getch(), 'y');
    EXPECT_EQ(logged, (std::vector<std::pair<Millis, Key>>{{5, Key::plain('x')}, {6, Key::plain('y')}}));
}

// A demo's keys at its own times; the player's keys do not reach the game,
// and the player's Esc stops the replay at the next wait, not at a look.
TEST_P(RealTimeLoop, AReplayTakesItsOwnKeysAndEscStopsItAtTheNextWait) {
    const Demo demo = parse_demo("kuvero-demo 1\n100 key 43\n5000 end\n");
    RealTimeDevice& d = make(&demo);
    type_at(start_ms + 50, 'x');
    EXPECT_EQ(d.wait_for_key(0, screen_, keys_), 100u);
    EXPECT_EQ(keys_.getch(), '+');
    EXPECT_FALSE(keys_.kbhit()) << "the player's key reached the game";
    type_at(script().now, 27);
    d.poll(100, screen_, keys_);
    EXPECT_FALSE(keys_.kbhit());
    const double stopped_from = script().now;
    EXPECT_EQ(halt_of([&] { d.wait(100, 400, screen_); }).reason, Halt::Reason::replay_end);
    EXPECT_LT(script().now, stopped_from + 100) << "the delay played out before the stop";
}

// A replay plays to its end line at real speed and stops there.
TEST_P(RealTimeLoop, AReplayEndsAtItsEndLine) {
    const Demo demo = parse_demo("kuvero-demo 1\n300 end\n");
    RealTimeDevice& d = make(&demo);
    d.wait(0, 200, screen_);
    EXPECT_DOUBLE_EQ(script().now, start_ms + 200);
    EXPECT_EQ(halt_of([&] { d.wait(200, 1000, screen_); }).reason, Halt::Reason::replay_end);
    EXPECT_DOUBLE_EQ(script().now, start_ms + 300) << "it stands on its last screen until its end";
}

// A getch that a demo's keys cannot answer ends the replay.
TEST_P(RealTimeLoop, AReplayWithNoKeyLeftForGetchEnds) {
    const Demo demo = parse_demo("kuvero-demo 1\n50 key 13\n5000 end\n");
    RealTimeDevice& d = make(&demo);
    EXPECT_EQ(d.wait_for_key(0, screen_, keys_), 50u);
    EXPECT_EQ(keys_.getch(), 13);
    EXPECT_EQ(halt_of([&] { d.wait_for_key(50, screen_, keys_); }).reason, Halt::Reason::keys_exhausted);
}

// A replay's snapshots are told at their clock times, in order, each once,
// as the clock passes them; those still due at the program's end come at
// finish().
TEST_P(RealTimeLoop, SnapshotsComeAtTheirClockTimes) {
    const Demo demo = parse_demo("kuvero-demo 1\n1000 end\n");
    RealTimeDevice& d = make(&demo);
    std::vector<std::pair<Millis, double>> snapped;  // clock time, real time told
    d.set_snapshots({400, 150, 260, 900}, [&](Millis t) { snapped.push_back({t, script().now}); });
    d.wait(0, 200, screen_);
    d.wait(200, 300, screen_);
    ASSERT_EQ(snapped.size(), 2u);
    EXPECT_EQ(snapped[0].first, 150u);
    EXPECT_EQ(snapped[1].first, 260u);
    EXPECT_LE(snapped[1].second, start_ms + 300) << "told before its delay ended";
    d.finish(screen_);
    ASSERT_EQ(snapped.size(), 4u);
    EXPECT_EQ(snapped[2].first, 400u);
    EXPECT_EQ(snapped[3].first, 900u);
}

// The screen at every game's end and name prompt, as the device passes it on.
class Milestones : public Device {
public:
    explicit Milestones(Device& inner) : inner_(inner) {}
    void poll(Millis now, const Screen& screen, KeyBuffer& keys) override { inner_.poll(now, screen, keys); }
    void wait(Millis now, Millis until, const Screen& screen) override { inner_.wait(now, until, screen); }
    Millis wait_for_key(Millis now, const Screen& screen, KeyBuffer& keys) override {
        return inner_.wait_for_key(now, screen, keys);
    }
    void speaker(Millis now, int hz) override { inner_.speaker(now, hz); }
    void bell(Millis now) override { inner_.bell(now); }
    void milestone(Millis now, Milestone what, const Screen& screen) override {
        seen.push_back(format_snapshot(now, screen));
        inner_.milestone(now, what, screen);
    }
    std::vector<std::string> seen;

private:
    Device& inner_;
};

// What a run leaves: everything the program's state and output come to.
struct Outcome {
    Millis clock = 0;
    std::uint32_t random = 0;
    std::string screen;
    std::vector<unsigned char> table;
    std::vector<std::string> entries;
    bool program_ended = false;
};

Outcome outcome_of(const Machine& m, const PlayResult& r, MemoryFiles& files, std::vector<std::string> entries) {
    Outcome o;
    o.clock = r.clock;
    o.random = m.random().state();
    std::ostringstream screen;
    screen << format_snapshot(0, m.screen());
    o.screen = screen.str();
    o.table = files.get(table_file_name);
    o.entries = std::move(entries);
    o.program_ended = r.program_ended;
    return o;
}

std::string describe(const TableEntryMade& e) {
    return "mode " + std::to_string(e.moodi) + " score " + std::to_string(e.mpit) + " rank " +
           std::to_string(e.rank) + " from " + std::to_string(e.began) + " to " + std::to_string(e.entered);
}

// A table of nine scores of 0: every game that scores goes in, and its name is typed.
std::vector<unsigned char> low_table() {
    std::vector<unsigned char> bytes;
    for (int rank = 0; rank < 9; ++rank) {
        bytes.push_back(0);
        bytes.push_back(0);
        for (int j = 0; j < name_length; ++j) bytes.push_back('.');
    }
    return bytes;
}

// The player: keys at random real times for a while, bursts among them,
// then Esc now and then until the program ends.
void type_keys(Script& c, std::uint32_t seed) {
    std::mt19937 rng(seed * 7919u + 13u);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const Key steering[] = {Key::extended(72), Key::extended(80), Key::extended(75), Key::extended(77),
                            Key::plain('8'),   Key::plain('2'),   Key::plain('4'),   Key::plain('6')};
    const Key others[] = {Key::plain('+'), Key::plain('-'), Key::plain('0'), Key::plain('a'),
                          Key::plain(13),  Key::plain(8),   Key::plain(' ')};
    double t = c.now + 50 + pick(400);
    const double playing_until = c.now + 40'000 + pick(40'000);
    while (t < playing_until) {
        const int burst = pick(10) == 0 ? 2 + pick(20) : 1;
        for (int i = 0; i < burst; ++i)
            c.keys.push_back({t, pick(5) == 0 ? others[pick(7)] : steering[pick(8)]});
        t += pick(3) == 0 ? pick(8) : 20 + pick(300);
    }
    for (int i = 0; i < 2000; ++i, t += 100 + pick(300)) c.keys.push_back({t, Key::plain(27)});
}

// The whole program played live on a loaded machine (sleeps that wake late,
// looks at the clock that find it moved on, stalls past what the pacer pays
// back) with keys typed at random real times (bursts, arrows, digits, names,
// Esc), then the headless replay of what it recorded, as the hall of fame
// replays it: every part of the machine comes out the same (clock,
// generator, screen, table, the entries made, each game's end).
TEST_P(RealTimeLoop, ARecordingReplaysToTheEndTheLiveRunCameTo) {
    const int runs = 30;
    for (std::uint32_t seed = 1; seed <= static_cast<std::uint32_t>(runs); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rig rig;
        std::mt19937 rng(seed);
        auto chance = [&rng] { return std::uniform_real_distribution<double>(0, 1)(rng); };
        auto lateness = [chance] {
            const double p = chance();
            if (p < 0.6) return chance() * 1.5;
            if (p < 0.9) return chance() * 20;
            if (p < 0.98) return 20 + chance() * 120;
            return 200 + chance() * 400;
        };
        rig.script.late_wake = lateness;
        rig.script.late_look = [chance, lateness] { return chance() < 0.15 ? lateness() : 0.0; };
        type_keys(rig.script, seed);
        GetParam().make(rig, nullptr);
        RealTimeDevice& device = *rig.device;

        MemoryFiles live_files;
        live_files.set(table_file_name, low_table());
        std::string recording;
        device.set_key_log([&](Millis t, const Key& key) { recording += demo_key_line(t, key); });
        std::vector<std::string> live_entries;
        Outcome played;
        PlayHooks hooks;
        hooks.entry_made = [&](const TableEntryMade& e) { live_entries.push_back(describe(e)); };
        hooks.table_loaded = [&](const std::optional<Bytes>& table) { recording = demo_header(table); };
        hooks.end = [&](const Machine& m, const PlayResult& r) { played = outcome_of(m, r, live_files, live_entries); };
        Milestones live_device(device);
        const PlayResult live_result = play(live_device, live_files, hooks);
        recording += demo_end_line(live_result.clock + 1);
        played.table = live_files.get(table_file_name);
        ASSERT_TRUE(played.program_ended) << "the player's Esc did not end the run";

        const Demo demo = parse_demo(recording);
        StringSink snapshots;
        HeadlessDevice replay(demo, snapshots);
        MemoryFiles replay_files;
        replay_files.set(table_file_name, *demo.table);
        std::vector<std::string> replay_entries;
        Outcome replayed;
        PlayHooks replay_hooks;
        replay_hooks.entry_made = [&](const TableEntryMade& e) { replay_entries.push_back(describe(e)); };
        replay_hooks.end = [&](const Machine& m, const PlayResult& r) {
            replayed = outcome_of(m, r, replay_files, replay_entries);
        };
        Milestones replay_device(replay);
        play(replay_device, replay_files, replay_hooks);
        replayed.table = replay_files.get(table_file_name);

        EXPECT_TRUE(replayed.program_ended) << "the replay did not come to the Esc";
        EXPECT_EQ(replayed.entries, played.entries);
        EXPECT_EQ(replayed.clock, played.clock);
        EXPECT_EQ(replayed.random, played.random);
        EXPECT_EQ(replayed.table, played.table);
        EXPECT_EQ(replayed.screen, played.screen);
        EXPECT_EQ(replay_device.seen, live_device.seen) << "the games ended differently";
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "the recording:\n" << recording.substr(0, 4000);
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachDevice, RealTimeLoop, ::testing::ValuesIn(device_kinds()),
                         [](const ::testing::TestParamInfo<DeviceKind>& kind) { return std::string(kind.param.name); });

}  // namespace
}  // namespace kuvero
