#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "console/keys.hpp"
#include "console/screen.hpp"
#include "devices/window/window_device.hpp"
#include "devices/window/window_titles.hpp"

namespace kuvero {
namespace {

// A window whose real time moves only when the device waits, with events
// that come at given real times.
class ScriptedWindow : public WindowPort {
public:
    struct Timed {
        double at;
        WindowEvent event;
    };

    double now_ms() override { return now; }
    void wait(std::optional<double> deadline) override {
        ++waits;
        double next = deadline ? *deadline : 1e18;
        if (!script.empty() && script.front().at < next) next = std::max(now, script.front().at);
        if (next >= 1e18) throw std::runtime_error("waits forever");
        now = std::max(now, next);
    }
    std::vector<WindowEvent> take_events() override {
        std::vector<WindowEvent> out;
        while (!script.empty() && script.front().at <= now) {
            out.push_back(script.front().event);
            script.pop_front();
        }
        return out;
    }
    void show(const std::uint8_t* rgba, const std::vector<Rect>& changed) override {
        shows.push_back(changed);
        picture.assign(rgba, rgba + frame_bytes);
    }
    void toggle_fullscreen() override { ++fullscreen_toggles; }
    void show_paused(bool paused) override { pauses_shown.push_back(paused); }
    WindowShape shape() override { return {}; }

    void key_at(double at, Key key) { script.push_back({at, WindowEvent{WindowEvent::Kind::input, {WindowInput::Kind::key, key}}}); }
    void input_at(double at, WindowInput::Kind kind) { script.push_back({at, WindowEvent{WindowEvent::Kind::input, {kind}}}); }
    void close_at(double at) { script.push_back({at, WindowEvent{WindowEvent::Kind::close}}); }
    void signal_at(double at, int sig) { script.push_back({at, WindowEvent{WindowEvent::Kind::signal, {}, sig}}); }

    double now = 1000;
    int waits = 0;
    int fullscreen_toggles = 0;
    std::vector<bool> pauses_shown;  // each time the window was told
    std::deque<Timed> script;
    std::vector<std::vector<Rect>> shows;
    std::vector<std::uint8_t> picture;
};

std::string show(const std::vector<Rect>& rects) {
    std::string out;
    for (const Rect& r : rects)
        out += std::to_string(r.w) + "x" + std::to_string(r.h) + "+" + std::to_string(r.x) + "+" + std::to_string(r.y) + " ";
    return out;
}

Screen text_screen() {
    Screen s;
    s.textmode(Screen::mode_80);
    s.gotoxy(1, 1);
    for (char c : std::string("KUVERO")) s.put(static_cast<std::uint8_t>(c));
    return s;
}

TEST(WindowDevice, RealTimeFollowsTheClock) {
    ScriptedWindow w;
    WindowDevice d(w);
    Screen s = text_screen();
    d.wait(0, 75, s);
    EXPECT_DOUBLE_EQ(w.now, 1075);
    d.wait(75, 80, s);
    EXPECT_DOUBLE_EQ(w.now, 1080);
}

TEST(WindowDevice, ShowsOnlyWhatChangedAndOnlyWhenItChanged) {
    ScriptedWindow w;
    WindowDevice d(w);
    Screen s = text_screen();  // the cursor after "KUVERO", on column 7 of row 1
    // The first picture is all of it, the cursor lit at clock 0.
    d.wait(0, 40, s);
    ASSERT_EQ(w.shows.size(), 1u);
    EXPECT_EQ(show(w.shows[0]), "720x400+0+0 ");
    // Nothing changes before the cursor's first blink, 8 display frames (115 ms) on.
    d.wait(40, 100, s);
    EXPECT_EQ(w.shows.size(), 1u);
    // A change of one cell shows that cell's row; the blink at 115 ms, the
    // cursor's two lines, reaches only the cursor's cell.
    s.gotoxy(3, 5);
    s.put('x');
    d.wait(100, 120, s);
    ASSERT_EQ(w.shows.size(), 3u);
    EXPECT_EQ(show(w.shows[1]), "9x16+54+0 18x16+18+64 ");  // the cursor gone from row 1; the x and the cursor after it
    EXPECT_EQ(show(w.shows[2]), "9x16+27+64 ");            // the cursor goes dark
}

TEST(WindowDevice, KeysEnterAtTheFirstLookInTheirMillisecond) {
    ScriptedWindow w;
    WindowDevice d(w);
    Screen s = text_screen();
    KeyBuffer keys;
    std::vector<Millis> logged;
    d.set_key_log([&](Millis clock, const Key&) { logged.push_back(clock); });
    w.key_at(1010, Key::plain('a'));
    w.key_at(1010, Key::extended(72));
    d.wait(0, 75, s);
    EXPECT_FALSE(keys.kbhit());
    d.poll(75, s, keys);
    d.poll(75, s, keys);
    EXPECT_EQ(logged, (std::vector<Millis>{75, 75}));
    EXPECT_EQ(keys.getch(), 'a');
    EXPECT_EQ(keys.getch(), 0);
    EXPECT_EQ(keys.getch(), 72);
}

TEST(WindowDevice, WaitingForAKeyMovesTheClockByTheWait) {
    ScriptedWindow w;
    WindowDevice d(w);
    Screen s = text_screen();
    KeyBuffer keys;
    w.key_at(1500.4, Key::plain(13));
    EXPECT_EQ(d.wait_for_key(200, s, keys), 700u);
    EXPECT_EQ(keys.getch(), 13);
    // The blink went on meanwhile: the first picture, then the cursor at
    // 229, 343, 458, 572 and 686 ms.
    EXPECT_EQ(w.shows.size(), 6u);
}

// The Pause key: the clock stands still, the picture stays, and the key
// that ends the pause never reaches the game.
TEST(WindowDevice, PauseFreezesTheMachine) {
    ScriptedWindow w;
    WindowDevice d(w);
    Screen s = text_screen();
    KeyBuffer keys;
    w.input_at(1030, WindowInput::Kind::pause);
    w.key_at(6000, Key::plain(' '));
    d.wait(0, 75, s);
    // The delay's 75 ms, and the 4970 ms of the pause besides.
    EXPECT_DOUBLE_EQ(w.now, 6045);
    EXPECT_DOUBLE_EQ(d.game_now(), 1075);
    d.poll(75, s, keys);
    EXPECT_FALSE(keys.kbhit());
    // The picture stood still through the pause: the cursor did not blink in its five seconds.
    EXPECT_EQ(w.shows.size(), 1u);
    // The window said it was paused, and then that it was not.
    EXPECT_EQ(w.pauses_shown, (std::vector<bool>{true, false}));
}

TEST(WindowDevice, WindowKeysNeverReachTheGame) {
    ScriptedWindow w;
    WindowDevice d(w);
    Screen s = text_screen();
    KeyBuffer keys;
    w.input_at(1010, WindowInput::Kind::toggle_fullscreen);
    d.wait(0, 75, s);
    d.poll(75, s, keys);
    EXPECT_EQ(w.fullscreen_toggles, 1);
    EXPECT_FALSE(keys.kbhit());
}

TEST(WindowDevice, CloseAndSignalsHaltAtTheNextWait) {
    struct Case {
        const char* name;
        bool signal;
        Halt::Reason reason;
        int signal_number;
    };
    for (const Case& c : {Case{"close", false, Halt::Reason::window_closed, 0},
                          Case{"SIGTERM", true, Halt::Reason::signal, 15}}) {
        SCOPED_TRACE(c.name);
        ScriptedWindow w;
        WindowDevice d(w);
        Screen s = text_screen();
        KeyBuffer keys;
        if (c.signal)
            w.signal_at(1010, 15);
        else
            w.close_at(1010);
        try {
            d.wait(0, 75, s);
            FAIL() << "no halt";
        } catch (const Halt& h) {
            EXPECT_EQ(h.reason, c.reason);
            EXPECT_EQ(h.signal_number, c.signal_number);
        }
        EXPECT_LT(w.now, 1075);
    }
}

TEST(WindowDevice, ReplayTakesItsOwnKeysAndEscStopsIt) {
    Demo demo;
    demo.events.push_back(DemoEvent{100, DemoEvent::Kind::key, Key::plain('+')});
    demo.events.push_back(DemoEvent{5000, DemoEvent::Kind::end, {}});
    ScriptedWindow w;
    WindowDevice d(w, &demo);
    Screen s = text_screen();
    KeyBuffer keys;
    w.key_at(1050, Key::plain('x'));  // the user's key: not the game's
    EXPECT_EQ(d.wait_for_key(0, s, keys), 100u);
    EXPECT_EQ(keys.getch(), '+');
    EXPECT_FALSE(keys.kbhit());
    w.key_at(1200, Key::plain(27));
    try {
        d.wait(100, 400, s);
        FAIL() << "no halt";
    } catch (const Halt& h) {
        EXPECT_EQ(h.reason, Halt::Reason::replay_end);
    }
}

TEST(WindowDevice, NextBlinkChange) {
    struct Case {
        Millis clock, want;
    };
    // Every 8 frames of a 70 Hz display: 114.28... ms, met at the first whole millisecond.
    for (const Case& c : {Case{0, 115}, Case{114, 115}, Case{115, 229}, Case{228, 229}, Case{229, 343},
                          Case{1000, 1029}}) {
        SCOPED_TRACE(c.clock);
        EXPECT_EQ(next_blink_change(c.clock), c.want);
    }
}

// A replay's title says which file it replays, quoted as a message quotes
// it (a name cannot drive the desktop or run on without end), and that only
// Esc is the player's; paused or waiting, it still says it is a replay.
TEST(WindowTitles, AGameOrAReplayOfWhichFile) {
    struct Case {
        std::optional<std::string> replay_of;
        WindowTitles want;
    };
    const std::string more(70, 'x');
    const std::vector<Case> cases = {
        {std::nullopt,
         {"Kuvero", "Kuvero - paused: press any key", "Kuvero - waiting for another game to save\u2026"}},
        {"slow.demo",
         {"Kuvero - replay of slow.demo: Esc stops it", "Kuvero - replay of slow.demo - paused: press any key",
          "Kuvero - replay of slow.demo - waiting for another game to save\u2026"}},
        {"games/a\x1b]0;b\a.demo",
         {"Kuvero - replay of games/a\\x1b]0;b\\x07.demo: Esc stops it",
          "Kuvero - replay of games/a\\x1b]0;b\\x07.demo - paused: press any key",
          "Kuvero - replay of games/a\\x1b]0;b\\x07.demo - waiting for another game to save\u2026"}},
        {more + ".demo",
         {"Kuvero - replay of " + more.substr(0, 60) + "\u2026: Esc stops it",
          "Kuvero - replay of " + more.substr(0, 60) + "\u2026 - paused: press any key",
          "Kuvero - replay of " + more.substr(0, 60) + "\u2026 - waiting for another game to save\u2026"}},
    };
    for (const Case& c : cases) {
        const WindowTitles got = window_titles(c.replay_of);
        EXPECT_EQ(got.playing, c.want.playing);
        EXPECT_EQ(got.paused, c.want.paused);
        EXPECT_EQ(got.waiting, c.want.waiting);
    }
}

}  // namespace
}  // namespace kuvero
