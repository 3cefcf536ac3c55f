// What the front-ends' devices share: the pauses the pacer takes out of real
// time, and the key sources' rules for when a key enters the buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/common/key_source.hpp"
#include "devices/common/pacer.hpp"

namespace kuvero {
namespace {

// Every case replays its steps on a fresh pacer and then asks which game time a later real time
// maps to: the real time less the paused spans, with overlaps counted once, and less the stops
// told afterwards. In "pauses add up" the spans 100 and 50 and the stop of 30 take out 180, so 400
// becomes 220.
TEST(Pacer, PausesComeOutOfGameTime) {
    struct Step {
        enum { pause, resume, stopped } op;
        Pause why;
        double t;  // real time, or for `stopped` its length
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        double real, game;  // game time at that real time, after the steps
    };
    const Case cases[] = {
        {"no pause", {}, 500, 500},
        {"one pause", {{Step::pause, Pause::too_small, 100}, {Step::resume, Pause::too_small, 300}}, 400, 200},
        {"time stands while paused", {{Step::pause, Pause::pause_key, 100}}, 250, 100},
        {"overlapping pauses count once",
         {{Step::pause, Pause::too_small, 100},
          {Step::pause, Pause::suspended, 150},
          {Step::resume, Pause::too_small, 200},
          {Step::resume, Pause::suspended, 400}},
         500, 200},
        {"still paused while one reason holds",
         {{Step::pause, Pause::page_hidden, 100}, {Step::pause, Pause::too_small, 150}, {Step::resume, Pause::page_hidden, 200}},
         300, 100},
        {"a pause begun twice ends once",
         {{Step::pause, Pause::too_small, 100}, {Step::pause, Pause::too_small, 200}, {Step::resume, Pause::too_small, 300}},
         400, 200},
        {"ending a pause that does not hold", {{Step::resume, Pause::pause_key, 100}}, 500, 500},
        {"a stop told afterwards", {{Step::stopped, Pause::suspended, 1000}}, 1500, 500},
        {"a stop within a pause is counted by the pause",
         {{Step::pause, Pause::too_small, 100}, {Step::stopped, Pause::suspended, 50}, {Step::resume, Pause::too_small, 300}},
         400, 200},
        {"pauses add up",
         {{Step::pause, Pause::too_small, 100},
          {Step::resume, Pause::too_small, 200},
          {Step::stopped, Pause::suspended, 30},
          {Step::pause, Pause::pause_key, 300},
          {Step::resume, Pause::pause_key, 350}},
         400, 220},
    };
    for (const Case& c : cases) {
        Pacer pacer;
        for (const Step& s : c.steps) {
            if (s.op == Step::pause) pacer.pause(s.why, s.t);
            if (s.op == Step::resume) pacer.resume(s.why, s.t);
            // A stop told while a pause holds must add nothing: the pause from 100 to 300 already
            // covers those 50, so 400 gives 200, not 150.
            if (s.op == Step::stopped) pacer.stopped_for(s.t);
        }
        EXPECT_DOUBLE_EQ(pacer.game_time(c.real), c.game) << c.name;
        // The way back is checked only while time runs. During a pause many real times share one
        // game time (from 100 on they all give 100), so there is no single real time to expect.
        if (!pacer.paused()) {
            EXPECT_DOUBLE_EQ(pacer.real_time(c.game), c.real) << c.name;
        }
    }
}

Key P(char c) { return Key::plain(static_cast<std::uint8_t>(c)); }

std::vector<TypedKey> typed(const std::string& text, bool pasted = false) {
    std::vector<TypedKey> keys;
    for (char c : text) keys.push_back({P(c), pasted});
    return keys;
}

// Takes out whatever has entered so far and leaves the buffer empty, so that a later call returns
// just the keys that came in between.
std::string drain(KeyBuffer& keys) {
    std::string got;
    while (keys.kbhit()) got += static_cast<char>(keys.getch());
    return got;
}

// Every key that entered, with its clock time.
struct Logged {
    // The callback keeps this object's address, so a Logged has to stay in place for as long as
    // its source may still let keys in.
    explicit Logged(KeySource& source) {
        source.set_log([this](Millis clock, const Key& key) {
            text += std::to_string(clock) + ":" + static_cast<char>(key.first) + " ";
        });
    }
    std::string text;
};

// The look at 5 uses up that millisecond before anything is typed. Keys that arrive afterwards
// wait for a look with a new clock value, and the log carries that value, 6.
TEST(LiveKeys, KeysEnterAtTheFirstLookOfAMillisecond) {
    LiveKeys live;
    Logged log(live);
    KeyBuffer keys;
    live.look(5, keys);
    live.typed(typed("ab"));
    live.look(5, keys);  // the same millisecond: not yet
    EXPECT_FALSE(keys.kbhit());
    live.look(6, keys);
    EXPECT_EQ(drain(keys), "ab");
    EXPECT_EQ(log.text, "6:a 6:b ");
}

TEST(LiveKeys, ABurstWhileGetchWaitsIsHeldBackUpToALongestEntry) {
    std::string burst;
    // The letters start again at A after 26 keys, so a lost or swapped key changes the text that
    // is compared below.
    for (int i = 0; i < 60; ++i) burst += static_cast<char>('A' + i % 26);
    LiveKeys live;
    KeyBuffer keys;
    live.typed(typed(burst));
    ASSERT_TRUE(live.take_waiting(10, keys));
    std::string got = drain(keys);
    // The buffer is empty again: the held keys go in at the next wait.
    ASSERT_TRUE(live.take_waiting(11, keys));
    got += drain(keys);
    // The two waits together hand over the front of the burst in order, cut at longest_entry; the
    // keys beyond that are gone, not kept for later.
    EXPECT_EQ(got, burst.substr(0, LiveKeys::longest_entry));
    live.look(12, keys);
    EXPECT_FALSE(live.take_waiting(13, keys));
}

// The loop ends when take_waiting returns false, which it does once the paste is used up. Six keys
// need six waits, at clocks 100 to 105, and the buffer is drained before the next wait.
TEST(LiveKeys, APasteGoesOnlyToAGetchThatWaitsAKeyAtATime) {
    LiveKeys live;
    Logged log(live);
    KeyBuffer keys;
    live.typed(typed("pasted", true));
    std::string got;
    for (Millis at = 100; live.take_waiting(at, keys); ++at) {
        EXPECT_EQ(keys.size(), 1) << at;
        got += drain(keys);
    }
    EXPECT_EQ(got, "pasted");
    EXPECT_EQ(log.text, "100:p 101:a 102:s 103:t 104:e 105:d ");
}

TEST(LiveKeys, WhatIsLeftOfAPasteIsDroppedWhenTheProgramMovesOn) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*moves_on)(LiveKeys&, KeyBuffer&);
    };
    const Case cases[] = {
        {"a delay", [](LiveKeys& live, KeyBuffer&) { live.delay_begins(); }},
        {"a look at a later clock", [](LiveKeys& live, KeyBuffer& keys) { live.look(200, keys); }},
    };
    for (const Case& c : cases) {
        LiveKeys live;
        KeyBuffer keys;
        live.typed(typed("abc", true));
        live.typed(typed("x"));  // typed after the paste
        ASSERT_TRUE(live.take_waiting(100, keys));
        // One wait takes one key of the paste, so "bc" is still pending when the program moves on.
        EXPECT_EQ(drain(keys), "a") << c.name;
        live.look(100, keys);  // getch looks again at once: the paste stays
        c.moves_on(live, keys);
        // Gives the typed x a later millisecond to enter in. Had the rest of the paste survived, b
        // or c would show up beside it in the drain.
        live.look(300, keys);
        EXPECT_EQ(drain(keys), "x") << c.name;
    }
}

TEST(LiveKeys, APasteAtALookNeverEnters) {
    LiveKeys live;
    KeyBuffer keys;
    live.typed(typed("123", true));
    live.look(1, keys);
    EXPECT_FALSE(keys.kbhit());
    // The look has discarded the paste rather than put it off, so a getch that waits afterwards
    // gets nothing from it.
    EXPECT_FALSE(live.take_waiting(2, keys));
}

TEST(LiveKeys, APasteLongerThanAnEntryIsCut) {
    LiveKeys live;
    KeyBuffer keys;
    live.typed(typed(std::string(1000, 'p'), true));
    std::size_t taken = 0;
    // Without the cut the loop would go on through all 1000 keys; it ends early because the
    // surplus was dropped.
    for (Millis at = 1; live.take_waiting(at, keys); ++at) taken += drain(keys).size();
    EXPECT_EQ(taken, LiveKeys::longest_entry);
}

// Puts the marker line in front, so the tests write just the records: a time, then `key` with a
// character code (97 is 'a') or `end`.
Demo demo_of(const std::string& text) { return parse_demo(std::string(demo_marker) + "\n" + text); }

// An Esc counts when it was typed, even behind another key in the same batch as in the q case, but
// not when it came in a paste. The request is merely reported by stop(): the look that follows
// still delivers the demo's own key.
TEST(ReplayKeys, OnlyAnEscTypedByThePlayerStopsIt) {
    Demo demo = demo_of("100 key 97\n5000 end\n");
    struct Case {
        std::vector<TypedKey> keys;
        bool stops;
    };
    const Case cases[] = {
        {typed("abc"), false},
        {{{Key::plain(27), true}}, false},  // an Esc inside a paste
        {{{P('q')}, {Key::plain(27)}}, true},
    };
    for (const Case& c : cases) {
        ReplayKeys replay(demo);
        replay.typed(c.keys);
        EXPECT_EQ(replay.stop().has_value(), c.stops);
        KeyBuffer keys;
        replay.look(100, keys);
        EXPECT_EQ(drain(keys), "a");  // the player's keys never go in
    }
}

// A key enters at the first look or wait at or after its recorded time and is logged with that
// clock, not the recorded one: both keys of 100 enter at 120, and the key of 250 enters at 300.
TEST(ReplayKeys, KeysAtTheirTimesUntilTheEnd) {
    Demo demo = demo_of("100 key 97\n100 key 98\n250 key 99\n400 end\n");
    ReplayKeys replay(demo);
    Logged log(replay);
    KeyBuffer keys;
    // For a key still ahead the answer is its recorded time; for one that is overdue it is the
    // clock passed in, as the 300 below shows.
    EXPECT_EQ(replay.next_key_time(20), Millis{100});
    replay.look(99, keys);
    EXPECT_FALSE(keys.kbhit());
    replay.look(120, keys);
    EXPECT_EQ(drain(keys), "ab");
    EXPECT_EQ(replay.next_key_time(300), Millis{300});  // already due
    EXPECT_TRUE(replay.take_waiting(300, keys));
    EXPECT_EQ(log.text, "120:a 120:b 300:c ");
    EXPECT_EQ(replay.end(), Millis{400});
    // Caught by hand because the reason has to be checked too, which EXPECT_THROW cannot do.
    try {
        replay.next_key_time(300);
        FAIL() << "a key after the last";
    } catch (const Halt& halt) {
        EXPECT_EQ(halt.reason, Halt::Reason::keys_exhausted);
    }
    // The end time itself already counts as over: a look at exactly 400 throws.
    EXPECT_THROW(replay.look(400, keys), Halt);
}

}  // namespace
}  // namespace kuvero
