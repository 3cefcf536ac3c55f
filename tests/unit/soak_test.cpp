// Soak: thousands of headless games with random modes, keys and tables, and
// long games played by the pilot. After every tick the game is held against
// what must always be true of it: the walls, the worm's cells, the scoring
// in 16 bits, the screen showing the field and nothing drawn elsewhere but
// the score and the indicator.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console/files.hpp"
#include "console/machine.hpp"
#include "console/text_sink.hpp"
#include "devices/headless/headless_device.hpp"
#include "pilot.hpp"
#include "shell/program.hpp"
#include "table/table.hpp"

namespace kuvero {
namespace {

// Both tables are indexed by suunta: 0 is right, 1 down, 2 left and 3 up, with x growing along the
// columns and y down the rows.
constexpr int dx[4] = {1, 0, -1, 0};
constexpr int dy[4] = {0, 1, 0, -1};

bool tactics(std::int8_t moodi) { return moodi == mode_tactics || moodi == mode_tactics2; }

// Tallies of what the games ran into, so that a test can tell rules that held from rules that were
// never reached. One object gathers a whole shard; longest is a maximum, the others are sums.
struct Coverage {
    long ticks = 0, apples = 0, growths = 0, clearings = 0, key_costs = 0, wall_deaths = 0, worm_deaths = 0;
    long negative_scores = 0, longest = 0, programs_ended = 0;
    void add(const Coverage& o) {
        ticks += o.ticks, apples += o.apples, growths += o.growths, clearings += o.clearings;
        key_costs += o.key_costs, wall_deaths += o.wall_deaths, worm_deaths += o.worm_deaths;
        negative_scores += o.negative_scores, programs_ended += o.programs_ended;
        longest = std::max(longest, o.longest);
    }
};

// Thrown by fail() and caught in the tests. A fatal gtest assertion would only return from the
// checker's own function and let the program underneath play on.
struct Broken {
    std::string what;
};

// The state at the start of a tick, and the checks at its end.
class TickChecker {
public:
    // Game and machine are held by reference and read live, so both must outlive the checker.
    TickChecker(const GameState& g, const Machine& m, Coverage& coverage) : g_(g), m_(m), cov_(coverage) {}

    void tick_starts() {
        before_ = g_;
        screen_ = m_.screen();
        // A key already waiting can be taken in this tick without any push being seen, so it is
        // noted apart from those counted by key_pushed().
        key_waiting_ = const_cast<Machine&>(m_).keys().kbhit();
        pushed_ = 0;
        armed_ = true;
    }
    void key_pushed() { ++pushed_; }

    void tick_ended() {
        // Without this pairing, a tick whose start went unnoticed would be compared with the state
        // of an earlier one.
        if (!armed_) fail("a tick ended that was never seen to start");
        armed_ = false;
        ++cov_.ticks;
        // The order matters. check_history() finds the key taken and the cell entered,
        // check_scoring() needs both and finds growth, key cost and clearing, and the last two
        // checks read all of these.
        check_history();
        check_scoring();
        check_field();
        check_screen();
    }

private:
    [[noreturn]] void fail(const std::string& what) {
        std::ostringstream s;
        s << what << " (clock " << m_.clock() << ", mode " << int(g_.moodi) << ", length " << g_.mpit << ")";
        throw Broken{s.str()};
    }

    std::int8_t before_cell(int x, int y) const { return before_.kentta[std::size_t(x)][std::size_t(y)]; }
    int head_x() const { return g_.mx[1]; }
    int head_y() const { return g_.my[1]; }
    // The last entry by the length at the start, before any growth. With mpit 5 it is entry 5, the
    // cell this tick erases.
    int tail_x() const { return before_.mx[std::size_t(before_.mpit)]; }
    int tail_y() const { return before_.my[std::size_t(before_.mpit)]; }

    void check_history() {
        // Entry 1 is the head, and a tick moves every older entry one place on: new entry 2 is old
        // entry 1. Three entries past the old length are checked too, so mpit 5 covers 2 to 8,
        // because growing brings an entry from beyond the old tail into the worm.
        for (int l = 2; l <= before_.mpit + 3; ++l)
            if (g_.mx[std::size_t(l)] != before_.mx[std::size_t(l - 1)] ||
                g_.my[std::size_t(l)] != before_.my[std::size_t(l - 1)])
                fail("history entry " + std::to_string(l) + " is not the shifted entry before it");
        // Any key counts, steering or not, so a taken key allows a turn but does not demand one.
        taken_ = key_waiting_ || pushed_ > 0;
        if (!taken_ && g_.suunta != before_.suunta) fail("the direction changed with no key");
        if (g_.suunta < 0 || g_.suunta > 3) fail("direction out of range");
        if (head_x() != before_.mx[1] + dx[g_.suunta] || head_y() != before_.my[1] + dy[g_.suunta])
            fail("the head did not move one cell in its direction");
        if (head_x() < 0 || head_x() > 31 || head_y() < 0 || head_y() > 31) fail("the head left the field");
        // The tail's cell is freed before the head comes in, so following right behind the tail is
        // a step onto floor and no death.
        bool on_tail = head_x() == tail_x() && head_y() == tail_y();
        entered_ = on_tail ? std::int8_t{floor_cell} : before_cell(head_x(), head_y());
        // The head is still drawn in the cell that ended the game. check_field() uses this to
        // accept a worm cell in the border ring.
        ended_ = entered_ == worm_cell || entered_ == wall_cell || entered_ == fatal_cell;
        if (entered_ == wall_cell) ++cov_.wall_deaths;
        if (entered_ == worm_cell) ++cov_.worm_deaths;
    }

    // The scoring rules in 16 bits, worked out from the start of the tick.
    void check_scoring() {
        const std::int8_t moodi = before_.moodi;
        std::int16_t pist = before_.pist;
        // Only a score above 0 is charged, one point for the tick however many keys came, so the
        // charge alone cannot take the score below zero.
        key_cost_ = taken_ && moodi == mode_tactics2 && pist > 0;
        if (key_cost_) pist = wrap16(pist - 1), ++cov_.key_costs;
        // What an apple eaten now is worth. A key sets it back, to 1 or in the tactics modes to
        // moodi - 2, which is 0 for a moodi of 2; with no key the worth left by the last tick
        // stands.
        std::int16_t value = taken_ ? std::int16_t(tactics(moodi) ? moodi - 2 : 1) : before_.ompist;
        std::int16_t mpit = before_.mpit;
        std::int16_t ompist = value;
        std::int16_t astep = before_.astep;
        cleared_ = false;
        if (entered_ == apple_cell) {
            ++cov_.apples;
            // An apple worth 0 does not lengthen the worm, nor does any apple once longest_worm is
            // reached.
            if (value != 0 && mpit < longest_worm) mpit = wrap16(mpit + 1);
            // mpit is already the new length here. In mode_slow an apple scores only when bit 1 of
            // it is set: lengths 6 and 7 score, 8 and 9 do not.
            if (moodi != mode_slow || (mpit & 2) != 0) pist = wrap16(pist + value), astep = wrap16(astep + value);
            // Apples eaten without a key between them rise in worth. With a moodi of 1 outside
            // tactics the factor is 3: 1, 3, 9 and so on to 19683, whose triple 59049 wraps to
            // -6487 in 16 bits. This is how a score can turn negative.
            ompist = tactics(moodi) ? wrap16(value + 3 * moodi - 4) : wrap16(value * (moodi + 2));
            // At 30 or more the walls are cleared and 30 is taken off once, the rest being kept:
            // 28 and an apple worth 9 make 37, which leaves 7. At most one clearing comes of an
            // apple.
            if (!tactics(moodi) && astep > 29) astep = wrap16(astep - 30), cleared_ = true, ++cov_.clearings;
        }
        if (g_.pist != pist || g_.ompist != ompist || g_.astep != astep || g_.mpit != mpit)
            fail("scoring: pist " + std::to_string(g_.pist) + "/" + std::to_string(pist) + ", ompist " +
                 std::to_string(g_.ompist) + "/" + std::to_string(ompist) + ", astep " + std::to_string(g_.astep) +
                 "/" + std::to_string(astep) + ", mpit " + std::to_string(g_.mpit) + "/" + std::to_string(mpit));
        grew_ = g_.mpit == before_.mpit + 1;
        if (grew_) ++cov_.growths;
        if (g_.pist < 0) ++cov_.negative_scores;
        cov_.longest = std::max<long>(cov_.longest, g_.mpit);
    }

    void check_field() {
        // The worm: exactly the cells of entries 1..mpit (1..mpit-1 after growing).
        std::array<std::array<bool, field_size>, field_size> expected{};
        // After growing from 5 to 6, entry 6 is the old tail, whose cell this tick has erased, so
        // only entries 1 to 5 show on the field.
        int shown = grew_ ? g_.mpit - 1 : g_.mpit;
        for (int k = 1; k <= shown; ++k) {
            int x = g_.mx[std::size_t(k)], y = g_.my[std::size_t(k)];
            if (x < 0 || x >= field_size || y < 0 || y >= field_size) fail("a history entry is off the field");
            expected[std::size_t(x)][std::size_t(y)] = true;
        }
        for (int x = 0; x < field_size; ++x)
            for (int y = 0; y < field_size; ++y) {
                std::int8_t now = g_.kentta[std::size_t(x)][std::size_t(y)];
                // Compared both ways: a worm cell left behind fails just as a missing one does.
                if ((now == worm_cell) != expected[std::size_t(x)][std::size_t(y)])
                    fail("the worm's cells are not its history entries");
                bool border = x == 0 || y == 0 || x == 31 || y == 31;
                bool head = x == head_x() && y == head_y();
                if (border && now != wall_cell && !(head && ended_)) fail("the border ring is broken");
                check_cell_change(x, y, before_cell(x, y), now, head);
            }
    }

    // Between the start and the end of a tick a cell changes only by the
    // tail erase, the head, and what an eaten apple brings.
    void check_cell_change(int x, int y, std::int8_t old, std::int8_t now, bool head) {
        if (head) {
            if (now != worm_cell) fail("the head is not drawn as worm");
            return;
        }
        bool tail = x == tail_x() && y == tail_y();
        // Taken as floor already, so that an apple or a block landing where the tail was is judged
        // like one on any other floor cell.
        if (tail) old = floor_cell;
        if (old == now) {
            // A block inside 3 to 30 that stands unchanged through a clearing was missed by it.
            // Blocks at 1 and 2 are not held to this.
            if (cleared_ && now == wall_cell && x >= 3 && x <= 30 && y >= 3 && y <= 30) fail("a clearing left a wall block");
            return;
        }
        bool apple_tick = entered_ == apple_cell;
        bool walls = !tactics(before_.moodi);
        bool new_apple = old == floor_cell && now == apple_cell;
        // A new block must keep out of the head's row and column, and the tactics modes get none.
        bool new_block = walls && old == floor_cell && now == wall_cell && x != head_x() && y != head_y();
        bool cleared = cleared_ && old == wall_cell && now == floor_cell && x >= 3 && x <= 30 && y >= 3 && y <= 30;
        if (!(apple_tick && (new_apple || new_block || cleared)))
            fail("cell " + std::to_string(x) + "," + std::to_string(y) + " went from " + std::to_string(old) + " to " +
                 std::to_string(now));
    }

    void check_screen() {
        const Screen& s = m_.screen();
        if (s.cols() != 40) fail("a game is not in 40 columns");
        if (s.cursor_col() < 1 || s.cursor_col() > s.cols() || s.cursor_row() < 1 || s.cursor_row() > 25)
            fail("the cursor is off the screen");
        for (int x = 0; x < field_size; ++x)
            for (int k = 0; k < 16; ++k) {
                auto upper = g_.kentta[std::size_t(x)][2 * std::size_t(k)];
                auto lower = g_.kentta[std::size_t(x)][2 * std::size_t(k) + 1];
                // One character shows two field cells. 0xDC is the lower half block, so the lower
                // cell is its foreground and the upper one its background: upper 1 over lower 4
                // gives attribute 0x14. Field rows 2k and 2k+1 share screen row k + 4, so 32 rows
                // fit in 16.
                Cell want{0xDC, std::uint8_t(((upper & 7) << 4) | (lower & 0x8F))};
                if (s.at(x + 3, k + 4) != want) fail("the screen does not show field column " + std::to_string(x));
            }
        for (int row = 1; row <= 25; ++row)
            for (int col = 1; col <= 40; ++col) {
                // These three areas may change; field columns 0 to 31 are screen columns 3 to 34.
                // Every other cell must equal the copy taken at the start of the tick.
                bool field = col >= 3 && col <= 34 && row >= 4 && row <= 19;
                bool score = row == 2 && col >= 18 && col <= 24;
                bool indicator = row == 23 && col >= 5 && col <= 35;
                if (!field && !score && !indicator && s.at(col, row) != screen_.at(col, row))
                    fail("drawn outside the field at column " + std::to_string(col) + ", row " + std::to_string(row));
            }
        // The score is looked for only in ticks that must have redrawn it. An apple goes before a
        // key cost, as its text is what remains when both fall in one tick. The space after a
        // charged score wipes a digit left over, as when 10 becomes 9.
        std::string score = std::to_string(g_.pist);
        if (entered_ == apple_cell)
            expect_text(score, 0x0F);
        else if (key_cost_)
            expect_text(score + " ", 0x0C);
    }

    void expect_text(const std::string& text, std::uint8_t attr) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const Cell& c = m_.screen().at(18 + int(i), 2);
            if (c.ch != std::uint8_t(text[i]) || c.attr != attr) fail("row 2 does not show the score " + text);
        }
    }

    const GameState& g_;
    const Machine& m_;
    Coverage& cov_;
    GameState before_;
    Screen screen_;
    bool key_waiting_ = false;
    int pushed_ = 0;
    bool armed_ = false;
    bool taken_ = false, ended_ = false, grew_ = false, key_cost_ = false, cleared_ = false;
    std::int8_t entered_ = 0;
};

// A replay that tells the checker where each tick starts: the 75 ms wait
// comes first in a tick and nowhere else.
class SoakDevice : public Device {
public:
    SoakDevice(const Demo& demo, TextSink& out) : inner_(demo, out) {}
    // Comes after construction because the checker needs the machine, and the machine needs this
    // device. Until then waits are passed on unwatched.
    void attach(TickChecker& checker) { checker_ = &checker; }

    void poll(Millis now, const Screen& screen, KeyBuffer& keys) override { inner_.poll(now, screen, keys); }
    void wait(Millis now, Millis until, const Screen& screen) override {
        // Told before the wait is passed on, so that keys arriving during the wait count as pushed
        // in this tick.
        if (until - now == 75 && checker_) checker_->tick_starts();
        inner_.wait(now, until, screen);
    }
    Millis wait_for_key(Millis now, const Screen& screen, KeyBuffer& keys) override {
        return inner_.wait_for_key(now, screen, keys);
    }
    void speaker(Millis now, int hz) override { inner_.speaker(now, hz); }
    void bell(Millis now) override { inner_.bell(now); }
    void finish(const Screen& screen) { inner_.finish(screen); }

private:
    HeadlessDevice inner_;
    TickChecker* checker_ = nullptr;
};

struct Outcome {
    Millis clock = 0;
    bool ended = false;
    // Empty when the run left no table file behind.
    std::optional<std::vector<unsigned char>> file;
};

// Runs the whole program on a demo with the checks after every tick.
Outcome soak_one(const Demo& demo, const std::optional<std::vector<unsigned char>>& file, Coverage& coverage) {
    NullSink out;
    MemoryFiles files;
    // Has to be in place before main() runs, or the program would start as if there were no table.
    if (file) files.set(table_file_name, *file);
    SoakDevice device(demo, out);
    Machine machine(device, files);
    auto program = std::make_unique<Program>(machine);
    // Made after the program and the machine it refers to, and so destroyed before them, also when
    // Broken unwinds through here.
    TickChecker checker(program->game_state, machine, coverage);
    device.attach(checker);
    machine.keys().set_listener([&checker](const Key&) { checker.key_pushed(); });
    program->game.set_tick_observer([&checker] { checker.tick_ended(); });
    Outcome outcome;
    try {
        // Returning from main() counts as ended. A Halt does not, but the clock and the file are
        // still read below; Broken is left for the test to catch.
        program->main();
        outcome.ended = true;
        ++coverage.programs_ended;
    } catch (const Halt&) {
    }
    outcome.clock = machine.clock();
    if (files.exists(table_file_name)) outcome.file = files.get(table_file_name);
    return outcome;
}

// Random keys at random times: mostly steering, some not, the odd Esc.
Demo random_demo(std::mt19937& rng, Millis& end) {
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Demo demo;
    // At least 3000, while the first key comes by 2000, so the events stay in order of time and
    // the end line is the last.
    end = Millis(pick(3000, 40000));
    Millis t = Millis(pick(0, 2000));
    static constexpr std::uint8_t mode_keys[] = {'0', '+', '-', 'x', ' '};
    demo.events.push_back({t, DemoEvent::Kind::key, Key::plain(mode_keys[pick(0, 4)])});
    while (true) {
        // One gap in four is 20 ms or less, so that several keys can fall within a single 75 ms
        // tick.
        t += Millis(pick(0, 3) == 0 ? pick(0, 20) : pick(30, 600));
        if (t >= end) break;
        // Out of 100 keys about 75 steer, in two forms, 5 are mode keys, 5 are code 13, one is 27
        // and 4 are 8. The last 10 are arbitrary, half of them extended; plain ones start at 1,
        // since 0 leads in a two-code key.
        int kind = pick(0, 99);
        Key key;
        if (kind < 45)
            key = pilot::steering_key(pick(0, 3), false);
        else if (kind < 75)
            key = pilot::steering_key(pick(0, 3), true);
        else if (kind < 80)
            key = Key::plain(mode_keys[pick(0, 4)]);
        else if (kind < 85)
            key = Key::plain(13);
        else if (kind < 86)
            key = Key::plain(27);
        else if (kind < 90)
            key = Key::plain(8);
        else if (kind < 95)
            key = Key::extended(std::uint8_t(pick(0, 255)));
        else
            key = Key::plain(std::uint8_t(pick(1, 255)));
        demo.events.push_back({t, DemoEvent::Kind::key, key});
        if (pick(0, 200) == 0) demo.events.push_back({t, DemoEvent::Kind::snap, {}});
    }
    demo.events.push_back({end, DemoEvent::Kind::end, {}});
    return demo;
}

std::optional<std::vector<unsigned char>> random_table(std::mt19937& rng) {
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    if (pick(0, 3) == 0) return std::nullopt;
    // One table in four gets a random size, even an empty one, so that files of the wrong length
    // are read as well.
    int size = pick(0, 3) == 0 ? pick(0, 260) : table_file_size;
    std::vector<unsigned char> bytes(std::size_t(size), 0);
    // Scores low enough that games make the table now and then.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i % 22 == 0 ? pick(0, 1) : pick(0, 255));
    return bytes;
}

// Unset, zero, negative and unreadable values all give the fallback, because atoi returns 0 for
// text that is no number.
int env_count(const char* name, int fallback) {
    const char* v = std::getenv(name);
    int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : fallback;
}

constexpr int shards = 8;

class RandomSoak : public ::testing::TestWithParam<int> {};

TEST_P(RandomSoak, EveryTickKeepsTheRules) {
    // The division drops the remainder: 1200 gives 150 demos a shard. A setting below 8 gives
    // none, and then the coverage checks at the end fail.
    const int demos = env_count("KUVERO_SOAK_DEMOS", 1200) / shards;
    // A fixed seed for each shard, so the same demos come back in each run. One generator serves
    // them all, so demo i depends on the draws of those before it.
    std::mt19937 rng(1000u + unsigned(GetParam()));
    Coverage coverage;
    for (int i = 0; i < demos; ++i) {
        Millis end = 0;
        Demo demo = random_demo(rng, end);
        auto file = random_table(rng);
        Outcome outcome;
        try {
            outcome = soak_one(demo, file, coverage);
        } catch (const Broken& b) {
            FAIL() << "demo " << i << " of shard " << GetParam() << ": " << b.what;
        }
        EXPECT_LE(outcome.clock, end) << "demo " << i << " ran past its end line";
        // Read at start means rewritten at once; ended through the menu means saved.
        if (file || outcome.ended) {
            ASSERT_TRUE(outcome.file.has_value());
            // Whatever size was handed in, the file written back has the full size.
            EXPECT_EQ(outcome.file->size(), std::size_t(table_file_size)) << "demo " << i;
        } else {
            EXPECT_FALSE(outcome.file.has_value()) << "demo " << i;
        }
    }
    std::cout << "[ soaked   ] " << demos << " demos, " << coverage.wall_deaths + coverage.worm_deaths << " games, "
              << coverage.ticks << " ticks, " << coverage.apples << " apples, " << coverage.clearings
              << " clearings, " << coverage.key_costs << " key costs, longest worm " << coverage.longest << "\n";
    // The random games must reach the parts of the rules worth soaking.
    EXPECT_GT(coverage.apples, 0);
    EXPECT_GT(coverage.growths, 0);
    EXPECT_GT(coverage.key_costs, 0);
    EXPECT_GT(coverage.wall_deaths, 0);
    EXPECT_GT(coverage.programs_ended, 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomSoak, ::testing::Range(0, shards));

// The soak's depth: KUVERO_SOAK_GAMES games (default 48) played by the pilot
// in all four modes, each to its end (the worm dead, the 496 cells held a
// while, an apple out of reach for long, or 25 minutes of play), with
// walls, clearings and stray keys, replayed with the same checks; each replay must also end where the
// pilot's run did. More games means more of them deep, not more short ones.
class PilotSoak : public ::testing::TestWithParam<int> {};

// The pilot first plays its games and records them as a demo, then soak_one() replays that demo
// under the checker. Comparing the two runs shows both that the rules held and that a replay
// repeats the play.
TEST_P(PilotSoak, LongGamesKeepTheRulesAndReplayExactly) {
    const int shard = GetParam();
    pilot::Options options;
    options.seed = 50u + unsigned(shard);
    // 48 games make 6 a shard, and a small setting still leaves one.
    options.games = std::max(1, env_count("KUVERO_SOAK_GAMES", 48) / shards);
    static constexpr const char* mode_orders[] = {"x0-+", "0x+-", "-+x0", "+-0x"};
    // Shards 4 to 7 repeat the orders of 0 to 3 with other seeds.
    options.modes = mode_orders[shard % 4];
    options.ticks_at_longest = 200;
    options.ticks_without_apple = 1500;
    // Time enough for tactics II to reach the cap; tactics, where an apple
    // eaten on a turn is worth nothing, grows too slowly to be worth the wait.
    options.game_limit = 25 * 60 * 1000;
    // 0 for shards 0 and 4, rising to 0.03 for 3 and 7. Only the first two can be asked to reach
    // the cap at the end.
    options.stray_keys = 0.01 * (shard % 4);
    // Odd shards start from a table of random bytes, so that reading a table is part of the replay
    // as well.
    if (shard % 2 == 1) {
        std::mt19937 rng{unsigned(shard)};
        std::vector<unsigned char> table(table_file_size);
        for (auto& b : table) b = std::uint8_t(rng());
        options.table = table;
    }
    pilot::Result run = pilot::fly(options);
    Coverage coverage;
    Outcome outcome;
    try {
        outcome = soak_one(run.demo, run.demo.table, coverage);
    } catch (const Broken& b) {
        FAIL() << "pilot run " << shard << ": " << b.what;
    }
    EXPECT_TRUE(outcome.ended);
    // Equal to the millisecond: a single tick more or less would show here.
    EXPECT_EQ(outcome.clock, run.clock);
    long ticks = 0;
    int long_worms = 0, capped = 0;
    std::ostringstream lengths;
    for (const auto& g : run.games) {
        ticks += g.ticks;
        long_worms += g.longest >= 100;
        capped += g.longest == longest_worm;
        lengths << " " << g.longest << (tactics(g.moodi) ? "t" : "");
    }
    // The checker's count against the pilot's own, so no tick of the replay went unchecked.
    EXPECT_EQ(coverage.ticks, ticks);
    std::cout << "[ soaked   ] " << run.games.size() << " games, " << coverage.ticks << " ticks, " << coverage.apples
              << " apples, " << coverage.clearings << " clearings, " << long_worms << " worms of 100 cells or more, "
              << capped << " at 496; longest each (t: tactics):" << lengths.str() << "\n";
    // Deep enough to matter: long worms, the walls cleared, and (where no
    // stray key costs tactics II its points and its apples' worth) the cap.
    EXPECT_GT(coverage.longest, 150);
    EXPECT_GT(coverage.clearings, 0);
    // With fewer than four games the four modes cannot all have had a turn, so the cap is not
    // demanded.
    if (options.stray_keys == 0 && run.games.size() >= 4) {
        EXPECT_EQ(coverage.longest, longest_worm);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, PilotSoak, ::testing::Range(0, shards));

}  // namespace
}  // namespace kuvero
