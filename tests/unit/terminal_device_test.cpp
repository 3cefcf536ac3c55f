// The terminal device on a scripted terminal whose real time moves only
// while the device sleeps: pacing, when keys enter the buffer, record and
// replay, a terminal too small, suspension and signals.
#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <limits>
#include <stdexcept>

#include "devices/terminal/escape_codes.hpp"
#include "devices/terminal/size_notice.hpp"
#include "devices/terminal/terminal_device.hpp"
#include "support/rig.hpp"
#include "unit/terminal_model.hpp"

namespace kuvero {
namespace {

class ScriptedTerminal : public TerminalPort {
public:
    struct Input {
        double t;
        std::string bytes;
    };
    // At `t`, or for a stop, from `t` to `t + events.stopped_ms`.
    struct Event {
        double t;
        TerminalEvents events;
        std::optional<TermSize> size;
    };

    double now = 0;
    double oversleep = 0;  // how late every timed sleep wakes
    double work = 0;       // real time the game's work takes between two looks at the keyboard
    TermSize term{100, 30};
    std::deque<Input> input;
    std::deque<Event> events;
    std::string out;
    std::vector<double> timed_waits;  // the deadline of every timed sleep
    std::optional<double> hangs_up_at;  // when the terminal goes, if it does

    double now_ms() override { return now; }
    void wait(std::optional<double> deadline, bool watch_input) override {
        constexpr double never = std::numeric_limits<double>::infinity();
        if (lost()) throw std::logic_error("the device waits on a terminal that has gone");
        double next = deadline ? *deadline + oversleep : never;
        if (deadline) timed_waits.push_back(*deadline);
        if (watch_input && !input.empty()) next = std::min(next, input.front().t);
        if (watch_input && hangs_up_at) next = std::min(next, std::max(now, *hangs_up_at));
        if (!events.empty() && events.front().t <= next) {
            now = std::max(now, events.front().t + events.front().events.stopped_ms);
            return;
        }
        if (next == never) throw std::logic_error("the device would wait for ever");
        now = std::max(now, next);
    }
    std::string read_input() override {
        now += work;
        std::string bytes;
        while (!input.empty() && input.front().t <= now) {
            bytes += input.front().bytes;
            input.pop_front();
        }
        return bytes;
    }
    bool lost() const override { return hangs_up_at && now >= *hangs_up_at; }
    void write(std::string_view bytes) override { out += bytes; }
    TermSize size() override { return term; }
    TerminalEvents take_events() override {
        TerminalEvents all;
        while (!events.empty() && events.front().t <= now) {
            const Event& e = events.front();
            all.resized |= e.events.resized;
            all.continued |= e.events.continued;
            all.stopped_ms += e.events.stopped_ms;
            if (e.events.halt_signal) all.halt_signal = e.events.halt_signal;
            if (e.size) term = *e.size;
            events.pop_front();
        }
        return all;
    }
};

// A terminal device and a machine on it, recording every key as a demo.
struct Terminal {
    explicit Terminal(const Demo* replay = nullptr) : device(port, ColourDepth::ansi16, replay), machine(device, files) {
        device.set_key_log([this](Millis clock, const Key& key) {
            recorded += demo_key_line(clock, key);
            last_key_clock = clock;
        });
    }
    ScriptedTerminal port;
    TerminalDevice device;
    MemoryFiles files;
    Machine machine;
    std::string recorded = std::string(demo_marker) + "\n";
    Millis last_key_clock = 0;
};

// What a little program saw of the keyboard: when it looked, what it got.
struct Look {
    Millis clock;
    int code;  // -1: kbhit found nothing
    bool operator==(const Look&) const = default;
};

// Delays of many lengths, kbhit twice after each, and getch waiting for a key
// now and then: the ways the game looks at the keyboard.
std::vector<Look> look_at_keys(Machine& m, int steps) {
    std::vector<Look> seen;
    for (int i = 0; i < steps; ++i) {
        m.delay(i % 7 == 3 ? 1 : 5 + (i * 37) % 71);
        for (int look = 0; look < 2; ++look) {
            if (m.kbhit())
                seen.push_back({m.clock(), m.getch()});
            else
                seen.push_back({m.clock(), -1});
        }
        if (i % 13 == 12) {
            while (m.kbhit()) seen.push_back({m.clock(), m.getch()});
            seen.push_back({m.clock(), m.getch()});  // waits for a key
            seen.push_back({m.clock(), m.getch()});  // and at once for the next
        }
    }
    return seen;
}

std::vector<Look> replayed_headless(const std::string& demo_text, int steps) {
    testing::Rig headless(parse_demo(demo_text));
    return look_at_keys(headless.m(), steps);
}

TEST(TerminalDevice, DelaysFollowTheClockWhateverTheOversleep) {
    Terminal t;
    t.port.oversleep = 0.7;
    for (int i = 0; i < 20; ++i) t.machine.delay(75);
    ASSERT_EQ(t.port.timed_waits.size(), 20u);
    for (std::size_t k = 0; k < 20; ++k) EXPECT_NEAR(t.port.timed_waits[k], 75.0 * (k + 1), 1e-9) << k;
    EXPECT_EQ(t.machine.clock(), 1500u);
}

TEST(TerminalDevice, GetchAdvancesTheClockByTheWholeMillisecondsWaited) {
    Terminal t;
    t.port.input = {{123.6, "a"}, {123.8, "b"}, {150.0, "c"}};
    EXPECT_EQ(t.machine.getch(), 'a');
    EXPECT_EQ(t.machine.clock(), 123u);
    EXPECT_EQ(t.machine.getch(), 'b');  // a wait shorter than a millisecond still takes one
    EXPECT_EQ(t.machine.clock(), 124u);
    t.machine.delay(50);
    EXPECT_EQ(t.machine.getch(), 'c');  // typed during the delay: read at the first look, no wait
    EXPECT_EQ(t.machine.clock(), 174u);
    EXPECT_EQ(t.recorded, std::string(demo_marker) + "\n123 key 97\n124 key 98\n174 key 99\n");
}

TEST(TerminalDevice, FreshInputOnlyAtTheFirstLookOfEachMillisecond) {
    Terminal t;
    t.port.input = {{10, "x"}};
    EXPECT_EQ(t.machine.kbhit(), 0);  // clock 0, real 0: nothing typed yet
    t.port.now = 20;                  // the game worked for 20 ms; the key came meanwhile
    EXPECT_EQ(t.machine.kbhit(), 0);  // still clock 0: not read again
    t.machine.delay(5);
    EXPECT_EQ(t.machine.kbhit(), 1);
    EXPECT_EQ(t.last_key_clock, 5u);
    EXPECT_EQ(t.recorded, std::string(demo_marker) + "\n5 key 120\n");
}

TEST(TerminalDevice, ARecordingReplaysToTheSameLooksAtTheKeyboard) {
    // Keys at a steady pace fall mid-delay, between two looks in the same
    // millisecond, while getch waits, and right after it; some come in twos.
    for (double work : {0.5, 1.0, 2.0, 3.0}) {
        for (double spacing : {53.3, 17.9, 1.3}) {
            Terminal t;
            t.port.work = work;
            for (int k = 0; k * spacing < 8000; ++k) {
                std::string bytes(1, static_cast<char>('a' + k % 26));
                if (k % 9 == 4) bytes += "Z";
                t.port.input.push_back({11 + k * spacing, bytes});
            }
            std::vector<Look> live = look_at_keys(t.machine, 60);
            ASSERT_GT(std::count_if(live.begin(), live.end(), [](const Look& l) { return l.code >= 0; }), 40);
            EXPECT_EQ(replayed_headless(t.recorded, 60), live) << "work " << work << ", keys every " << spacing;
        }
    }
}

TEST(TerminalDevice, ReplayAtRealSpeedSeesWhatTheHeadlessReplaySees) {
    Terminal recording;
    recording.port.work = 1.0;
    for (int k = 0; k < 100; ++k) recording.port.input.push_back({7 + k * 31.7, std::string(1 + k % 2, 'k')});
    std::vector<Look> live = look_at_keys(recording.machine, 40);
    Demo demo = parse_demo(recording.recorded);

    Terminal replay(&demo);
    replay.port.input = {{100, "z"}};  // the user's keys do not go to the game
    EXPECT_EQ(look_at_keys(replay.machine, 40), live);
    EXPECT_NEAR(replay.port.now, static_cast<double>(replay.machine.clock()), 1e-6);  // at its real speed
}

TEST(TerminalDevice, EscFromTheUserStopsAReplay) {
    Demo demo = parse_demo(std::string(demo_marker) + "\n5000 end\n");
    Terminal t(&demo);
    t.port.input = {{400, "\x1b"}};
    try {
        for (int i = 0; i < 40; ++i) t.machine.delay(75);
        FAIL() << "the replay went on";
    } catch (const Halt& halt) {
        EXPECT_EQ(halt.reason, Halt::Reason::replay_end);
        EXPECT_LT(t.port.now, 600);
    }
}

TEST(TerminalDevice, AReplayEndsAtItsEndLineAtRealSpeed) {
    Demo demo = parse_demo(std::string(demo_marker) + "\n1000 end\n");
    Terminal t(&demo);
    try {
        for (int i = 0; i < 40; ++i) t.machine.delay(75);
        FAIL() << "the replay went on";
    } catch (const Halt& halt) {
        EXPECT_EQ(halt.reason, Halt::Reason::replay_end);
        EXPECT_EQ(t.machine.clock(), 975u);  // the delay that reaches the end did not finish
        EXPECT_NEAR(t.port.now, 1000, 1e-6);  // but its screen stood until the end
    }
}

// Frames follow on from where the last left the terminal, but a bell may
// have moved or flashed it: the frame after one starts from an absolute
// move and both colours.
TEST(TerminalDevice, AfterABellTheNextFrameStartsAfresh) {
    Terminal t;  // 80 columns on a 100x30 terminal: the screen at column 11, row 3
    t.machine.delay(75);  // the whole screen, the first time
    t.machine.gotoxy(5, 5);
    t.machine.cprintf("a");
    t.machine.delay(75);
    std::size_t before = t.port.out.size();
    t.machine.cprintf("b");
    t.machine.delay(75);
    EXPECT_EQ(t.port.out.substr(before), "b");  // on from "a": no move, no colours
    before = t.port.out.size();
    t.machine.cprintf("\ac");
    t.machine.delay(75);
    EXPECT_EQ(t.port.out.substr(before), "\a\x1b[7;17H\x1b[37;40mc");
}

// Asked before the first frame, the terminal's answer decides: the cursor
// stopped half-way across a double-width line means it draws them. No
// answer, or one too late, leaves the two columns a letter; nothing waits.
TEST(TerminalDevice, DoubleWidthLinesAsTheTerminalAnswers) {
    struct Case {
        std::optional<double> answer_at;  // real ms
        const char* answer;
        bool wide;
    };
    const Case cases[] = {
        {5, "\x1b[2;50R", true},
        {5, "\x1b[2;100R", false},
        {std::nullopt, "", false},
        {TerminalDevice::wide_lines_answer_ms + 10, "\x1b[2;50R", false},
    };
    for (const Case& c : cases) {
        Terminal t;  // 100x30
        t.machine.textmode(Screen::mode_40);
        if (c.answer_at) t.port.input.push_back({*c.answer_at, c.answer});
        t.device.set_wide_lines(WideLines::ask);
        t.machine.delay(1);
        const std::string asked = "\x1b[2H\x1b#6\x1b[100C\x1b[6n\x1b#5";
        ASSERT_EQ(t.port.out.substr(0, asked.size()), asked);
        EXPECT_EQ(t.port.out.find("\x1b#6", asked.size()), std::string::npos) << "the first frame waits for nothing";
        for (int i = 0; i < 40; ++i) t.machine.delay(75);
        const std::size_t before = t.port.out.size();
        t.machine.gotoxy(3, 4);
        t.machine.cprintf("ab");
        t.machine.delay(75);
        const std::string frame = t.port.out.substr(before);
        EXPECT_EQ(t.port.out.find("\x1b#6", asked.size()) != std::string::npos, c.wide) << c.answer;
        // One terminal column a letter on a double-width line; two otherwise.
        EXPECT_EQ(frame.find(c.wide ? "ab" : "a b"), frame.find('a')) << frame;
        EXPECT_EQ(t.port.out.find("\x1b[2;50R"), std::string::npos);
    }
}

TEST(TerminalDevice, TooSmallTheGameStandsStillAndSaysWhy) {
    Terminal t;
    t.machine.textmode(Screen::mode_40);
    t.port.term = {30, 20};
    t.port.events = {{500, {.resized = true}, TermSize{100, 30}}};
    t.machine.delay(75);
    EXPECT_NE(t.port.out.find(size_notice(40, 24, 30, 20)), std::string::npos);
    EXPECT_NE(t.port.out.find("Ctrl+C quits"), std::string::npos);
    EXPECT_EQ(t.machine.clock(), 75u);
    EXPECT_NEAR(t.port.now, 575, 1e-6);  // the 75 ms began when it fitted
    t.machine.delay(75);
    EXPECT_NEAR(t.port.timed_waits.back(), 650, 1e-6);
}

TEST(TerminalDevice, SuspendedTheClockStandsStillAndAllIsRedrawn) {
    Terminal t;
    t.machine.delay(75);
    std::size_t before = t.port.out.size();
    t.port.events = {{100, {.continued = true, .stopped_ms = 10000}, std::nullopt}};
    t.machine.delay(75);  // from 75 to 150, stopped for ten seconds at 100
    EXPECT_NEAR(t.port.now, 10150, 1e-6);
    EXPECT_GT(t.port.out.size(), before);  // drawn afresh after the stop
    t.machine.delay(75);
    EXPECT_NEAR(t.port.timed_waits.back(), 10225, 1e-6);
}

TEST(TerminalDevice, ASignalHaltsAtTheNextWait) {
    Terminal t;
    t.port.events = {{100, {.halt_signal = SIGTERM}, std::nullopt}};
    try {
        for (int i = 0; i < 10; ++i) t.machine.delay(75);
        FAIL() << "no halt";
    } catch (const Halt& halt) {
        EXPECT_EQ(halt.reason, Halt::Reason::signal);
        EXPECT_EQ(halt.signal_number, SIGTERM);
        EXPECT_EQ(t.machine.clock(), 75u);  // halted during the second delay
        EXPECT_NEAR(t.port.now, 100, 1e-6);
    }
}

TEST(TerminalDevice, ASignalAlsoEndsAWaitForAKey) {
    Terminal t;
    t.port.events = {{250, {.halt_signal = SIGHUP}, std::nullopt}};
    EXPECT_THROW(t.machine.getch(), Halt);
    EXPECT_NEAR(t.port.now, 250, 1e-6);
}

// Codes read by getch, and the clock at each, until `count` have come.
std::vector<Look> read_codes(Machine& m, int count) {
    std::vector<Look> seen;
    for (int i = 0; i < count; ++i) {
        int code = m.getch();
        seen.push_back({m.clock(), code});
    }
    return seen;
}

std::vector<Look> replayed_reads(const std::string& demo_text, int count) {
    testing::Rig headless(parse_demo(demo_text));
    return read_codes(headless.m(), count);
}

TEST(TerminalDevice, APastedNameLosesNoKeysAndReplaysTheSame) {
    // Nineteen keys in one read while the name entry waits: more than the
    // buffer holds, but a keyboard would have given them one at a time.
    const std::string name = "abcdefghijklmnopqrs";
    Terminal t;
    t.port.input = {{100, name}, {100.5, "t"}};
    std::vector<Look> live = read_codes(t.machine, 20);
    std::string got;
    for (const Look& l : live) got += static_cast<char>(l.code);
    EXPECT_EQ(got, name + "t");
    EXPECT_EQ(replayed_reads(t.recorded, 20), live);
}

// A key at most a tick, as the game loop takes them.
std::string keys_over_ticks(Machine& m, int ticks) {
    std::string got;
    for (int tick = 0; tick < ticks; ++tick) {
        m.delay(75);
        if (m.kbhit()) got += static_cast<char>(m.getch());
    }
    return got;
}

TEST(TerminalDevice, KeysPastedAtTheMenuReachTheGameInTurn) {
    // The menu takes the first; the game, a key a tick, the nineteen others,
    // and then a key typed once they are all in.
    Terminal t;
    t.port.input = {{10, "12345678901234567890"}, {2000, "x"}};
    EXPECT_EQ(t.machine.getch(), '1');
    EXPECT_EQ(keys_over_ticks(t.machine, 40), "2345678901234567890x");
    testing::Rig headless(parse_demo(t.recorded));
    EXPECT_EQ(headless.m().getch(), '1');
    EXPECT_EQ(keys_over_ticks(headless.m(), 40), "2345678901234567890x");
}

TEST(TerminalDevice, AnUnmarkedBurstAtTheNamePromptStopsAtWhatTheEntryTakes) {
    // A thousand characters in one read while the name entry waits, from a
    // terminal that does not mark pastes: the entry's twenty go in, the rest
    // never reaches the game, and a key typed afterwards comes in its turn.
    std::string burst;
    for (int k = 0; k < 1000; ++k) burst += static_cast<char>('a' + k % 26);
    Terminal t;
    t.port.input = {{100, burst}, {2000, "q"}};
    std::string name;
    for (const Look& l : read_codes(t.machine, 20)) name += static_cast<char>(l.code);
    EXPECT_EQ(name, burst.substr(0, 20));
    EXPECT_EQ(keys_over_ticks(t.machine, 40), "q");
}

TEST(TerminalDevice, AMarkedPasteGoesOnlyToTheWaitingEntryAndReplaysTheSame) {
    // A paste with an Enter in it while the name entry waits: the entry
    // takes it up to the Enter, a key at a time; the rest never reaches the
    // game, while a key typed after the paste does. A paste while the game
    // only looks at the keyboard never goes in.
    Terminal t;
    t.port.input = {{100, "\x1b[200~Name\r0+-0+-0+-0+-0+-\x1b[201~"}, {1000, "q"}, {1500, "\x1b[200~0+-\x1b[201~"}};
    std::vector<Look> entry = read_codes(t.machine, 5);
    std::string name;
    for (const Look& l : entry) name += static_cast<char>(l.code);
    EXPECT_EQ(name, "Name\r");
    EXPECT_EQ(keys_over_ticks(t.machine, 40), "q");
    EXPECT_EQ(replayed_reads(t.recorded, 5), entry);
}

TEST(TerminalDevice, AKeyThatFindsTheBufferFullIsStillLost) {
    // While the game only looks: keys typed one at a time, a key held down
    // (three codes a read), and a paste. As on the PC, the keys beyond
    // fifteen are gone.
    for (int per_read : {1, 3, 20}) {
        Terminal t;
        std::string typed;
        for (int k = 0; k < 40; ++k) typed += static_cast<char>('A' + k);
        for (int at = 0; at < 40; at += per_read)
            t.port.input.push_back({10.0 + 50 * at, typed.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(per_read))});
        for (int i = 0; i < 50; ++i) {
            t.machine.delay(50);
            t.machine.kbhit();
        }
        std::string got;
        while (t.machine.kbhit()) got += static_cast<char>(t.machine.getch());
        EXPECT_EQ(got, typed.substr(0, 15)) << per_read << " a read";
        EXPECT_EQ(keys_over_ticks(t.machine, 30), "") << per_read << " a read";
    }
}

TEST(TerminalDevice, KeysTypedAtTheTooSmallNoticeAreDropped) {
    // An Esc read just before the size was known to be too small, keys and
    // an unfinished sequence typed at the notice: none of them reaches the
    // game once the terminal fits; a key typed after it does.
    Terminal t;
    t.port.term = {30, 20};
    t.port.input = {{0, "\x1b"}, {100, "x"}, {200, "\x1b"}, {480, "\x1b[1;"}, {700, "k"}};
    t.port.events = {{500, {.resized = true}, TermSize{100, 30}}};
    EXPECT_EQ(keys_over_ticks(t.machine, 10), "k");
}

TEST(TerminalDevice, TheCursorShowsWhereGetchWaitsAndOnlyThen) {
    // On 80x24 and 40x24 terminals: a prompt, getch waiting after it, then
    // a delay.
    struct Case {
        int screen_mode;
        TermSize term;
        int col, row;  // where the terminal's cursor stands while getch waits
    };
    const Case cases[] = {
        {Screen::mode_80, {80, 24}, 23, 18},
        {Screen::mode_40, {40, 24}, 23, 18},
        {Screen::mode_40, {80, 24}, 45, 18},  // two terminal columns a cell
    };
    for (const Case& c : cases) {
        Terminal t;
        t.port.term = c.term;
        t.port.input = {{100, "a"}};
        testing::TerminalModel model(c.term.cols, c.term.rows);
        model.write(esc::cursor_hidden);  // as the terminal is taken
        t.machine.textmode(c.screen_mode);
        t.machine.gotoxy(1, 18);
        t.machine.cprintf("Sait nimesi listalle> ");
        t.machine.delay(10);
        model.write(t.port.out);
        EXPECT_FALSE(model.cursor_visible()) << c.term.cols;
        t.port.out.clear();
        EXPECT_EQ(t.machine.getch(), 'a');
        model.write(t.port.out);
        EXPECT_TRUE(model.cursor_visible()) << c.term.cols;
        EXPECT_EQ(model.cursor_col(), c.col) << c.term.cols;
        EXPECT_EQ(model.cursor_row(), c.row) << c.term.cols;
        t.port.out.clear();
        t.machine.delay(10);
        model.write(t.port.out);
        EXPECT_FALSE(model.cursor_visible()) << c.term.cols;
        EXPECT_TRUE(model.faults().empty()) << c.term.cols << ": " << model.faults().front();
    }
}

TEST(TerminalDevice, ATerminalLostWhileTooSmallEndsTheRun) {
    Terminal t;
    t.port.term = {30, 20};
    t.port.hangs_up_at = 300;
    try {
        t.machine.delay(75);
        FAIL() << "no halt";
    } catch (const Halt& halt) {
        EXPECT_EQ(halt.reason, Halt::Reason::terminal_lost);
        EXPECT_NEAR(t.port.now, 300, 1e-6);
    }
}

}  // namespace
}  // namespace kuvero
