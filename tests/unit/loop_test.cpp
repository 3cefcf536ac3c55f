// The worm's movement and the tick loop of one game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_rig.hpp"

namespace kuvero {
namespace {

using testing::GameRig;
using testing::Rig;

// With the apples cleared nothing grows, so a worm of length 1 just moves: setup leaves its head
// at (4, 5) heading down, and one tick turns that cell to floor and puts the head at (4, 6).
// Counting worm cells over the whole field also shows that no stray one is left behind.
TEST(Tick, FirstTickErasesTheHeadAndMovesDown) {
    GameRig gr;
    gr.setup(mode_normal);
    gr.clear_apples();
    gr.play(1);
    EXPECT_EQ(gr.g.kentta[4][5], floor_cell);
    EXPECT_EQ(gr.g.kentta[4][6], worm_cell);
    EXPECT_EQ(gr.g.mx[1], 4);
    EXPECT_EQ(gr.g.my[1], 6);
    EXPECT_EQ(gr.g.mpit, 1);
    EXPECT_EQ(gr.count_cells(worm_cell), 1);
    EXPECT_EQ(gr.rig.m().clock(), 75u);
    // Both halves of column 7, row 6 now floor; row 7 shows the head below floor.
    EXPECT_EQ(gr.text_cell(4, 5).attr, 0x11);
    EXPECT_EQ(gr.text_cell(4, 6).attr, 0x61);
}

TEST(Tick, SlowModeWaitsFortyMore) {
    // Three ticks take 3 * 75 = 225 ms, or 3 * 115 = 345 ms in mode_slow. The clock only moves by
    // the game's own waits, so the sums are exact.
    for (auto [mode, per_tick] : {std::pair{mode_normal, 75}, std::pair{mode_slow, 115}, std::pair{mode_tactics, 75},
                                  std::pair{mode_tactics2, 75}}) {
        GameRig gr;
        gr.setup(mode);
        gr.clear_apples();
        gr.play(3);
        EXPECT_EQ(gr.rig.m().clock(), 3u * per_tick) << int(mode);
    }
}

struct SteerCase {
    Key key;
    // 0 is right, 1 down, 2 left and 3 up, with y growing downwards. From (4, 5) that gives (5,
    // 5), (4, 6), (3, 5) and (4, 4).
    std::int8_t suunta;
    int x, y;  // the head after the first tick, from (4, 5)
};

TEST(Steering, TableOfCodes) {
    // A key steers by its code, whether that comes alone or after a 0. 'H' is 72, the same as
    // extended(72), and '2' is 50, the same as extended(50). Case matters: 'H' steers and 'h' does
    // not.
    const SteerCase cases[] = {
        {Key::plain('8'), 3, 4, 4},      {Key::plain('2'), 1, 4, 6},      {Key::plain('4'), 2, 3, 5},
        {Key::plain('6'), 0, 5, 5},      {Key::extended(72), 3, 4, 4},    {Key::extended(80), 1, 4, 6},
        {Key::extended(75), 2, 3, 5},    {Key::extended(77), 0, 5, 5},    {Key::plain('H'), 3, 4, 4},
        {Key::plain('P'), 1, 4, 6},      {Key::plain('K'), 2, 3, 5},      {Key::plain('M'), 0, 5, 5},
        {Key::extended(50), 1, 4, 6},  // Alt+M: 0, then 50
        {Key::extended(52), 2, 3, 5},    {Key::extended(56), 3, 4, 4},
        // Not steering: the worm keeps going right.
        {Key::plain(' '), 0, 5, 5},      {Key::plain(27), 0, 5, 5},       {Key::extended(59), 0, 5, 5},
        {Key::plain('h'), 0, 5, 5},      {Key::plain('5'), 0, 5, 5},      {Key::plain(0x84), 0, 5, 5},
    };
    for (const SteerCase& c : cases) {
        GameRig gr(Rig::keys_at({{0, c.key}}));
        gr.setup(mode_normal);
        gr.clear_apples();
        // This replaces setup's downward heading, so a key that does not steer shows up as a step
        // to (5, 5) and not as one to (4, 6).
        gr.g.suunta = 0;
        gr.play(1);
        std::string what = std::to_string(c.key.first) + "/" + std::to_string(c.key.second);
        EXPECT_EQ(gr.g.suunta, c.suunta) << what;
        EXPECT_EQ(gr.g.mx[1], c.x) << what;
        EXPECT_EQ(gr.g.my[1], c.y) << what;
        EXPECT_EQ(gr.g.ompist, 1) << what << ": every key resets the next apple's value";
        // An extended key gives two codes. Were the second left for the next tick, it would act
        // there as a key of its own.
        EXPECT_FALSE(gr.rig.m().kbhit()) << what << ": both codes are read in one tick";
    }
}

TEST(Steering, KeySetsTheModesStartValue) {
    for (auto [mode, start] : {std::pair{mode_normal, 1}, std::pair{mode_slow, 1}, std::pair{mode_tactics, 0},
                               std::pair{mode_tactics2, 1}}) {
        // A key that comes during a tick acts before that tick ends. At 75 ms a tick, 200 falls in
        // the third (150 to 225); at 115 ms it falls in the second (115 to 230). The first tick
        // sees no key in either case, and three ticks are enough for both speeds.
        GameRig gr(Rig::keys_at({{200, Key::plain(' ')}}));
        gr.setup(mode);
        gr.clear_apples();
        std::vector<std::int16_t> seen;
        gr.play(3, [&](int) { seen.push_back(gr.g.ompist); });
        EXPECT_EQ(seen.front(), 0) << int(mode);
        EXPECT_EQ(seen.back(), start) << int(mode);
    }
}

TEST(Steering, TwoKeysInOneTickActInTwoTicks) {
    // Both keys are there before the first tick ends at 75 ms, but a tick takes only one. Tick 1
    // goes right to (5, 5), tick 2 takes the '8' and goes up to (5, 4), and tick 3 has no key and
    // keeps that heading to (5, 3).
    GameRig gr(Rig::keys_at({{0, Key::plain('6')}, {10, Key::plain('8')}}));
    gr.setup(mode_normal);
    gr.clear_apples();
    std::vector<std::pair<int, int>> heads;
    gr.play(3, [&](int) { heads.push_back({gr.g.mx[1], gr.g.my[1]}); });
    EXPECT_EQ(heads, (std::vector<std::pair<int, int>>{{5, 5}, {5, 4}, {5, 3}}));
}

TEST(Steering, TurningBackEndsTheGameOnlyFromLengthThree) {
    for (std::int16_t length : {1, 2, 3, 4}) {
        GameRig gr(Rig::keys_at({{0, Key::plain('4')}}));
        gr.setup(mode_normal);
        gr.clear_apples();
        // The head is at (10, 10) and going left takes it to (9, 10). At length 2 that cell is the
        // tail, which is erased before the head arrives. From length 3 it is a middle part that
        // stays, so the head runs into it.
        gr.place_worm({{10, 10}, {9, 10}, {8, 10}, {7, 10}, {6, 10}, {5, 10}}, length);
        gr.g.suunta = 0;
        std::pair<int, int> head_after_first;
        auto result = gr.play(2, [&](int tick) {
            if (tick == 1) head_after_first = {gr.g.mx[1], gr.g.my[1]};
        });
        EXPECT_EQ(head_after_first, (std::pair{9, 10})) << length;
        if (length <= 2) {
            EXPECT_FALSE(result.ended) << length;
            EXPECT_EQ(result.ticks, 2) << length;
        } else {
            EXPECT_TRUE(result.ended) << length;
            EXPECT_EQ(result.ticks, 1) << length;
        }
    }
}

TEST(Tick, HeadMayEnterTheCellTheTailLeftThisTick) {
    GameRig gr;
    gr.setup(mode_normal);
    gr.clear_apples();
    // A closed ring of four: the head at (10, 10) moves right onto the tail.
    gr.place_worm({{10, 10}, {10, 11}, {11, 11}, {11, 10}, {12, 10}, {13, 10}}, 4);
    gr.g.suunta = 0;
    auto result = gr.play(1);
    // The tail's cell (11, 10) has to be erased before the head is checked against what lies
    // there. In the opposite order this move would end the game.
    EXPECT_FALSE(result.ended);
    EXPECT_EQ(gr.g.kentta[11][10], worm_cell);
    EXPECT_EQ(gr.count_cells(worm_cell), 4);
}

TEST(Tick, WormShowsItsLengthAndGrowsFromTheNextTick) {
    // A zigzag over the odd field rows from 5 on, with keys often enough
    // that the apples it meets are worth something.
    std::vector<std::pair<Millis, Key>> keys;
    // A leg is the key to press and how many ticks to go on that way: 25 right, 2 down, 25 left, 2
    // down.
    const std::pair<char, int> legs[] = {{'6', 25}, {'2', 2}, {'4', 25}, {'2', 2}};
    int tick = 1;
    // The 22 legs down, two rows each, are more than the field has. From row 5 the 13th reaches
    // the bottom wall at row 31, after at most 13 * 27 = 351 ticks, so the game ends before the
    // keys run out and well within the 5000 ticks allowed.
    for (int i = 0; i < 44; ++i) {
        auto [key, ticks] = legs[i % 4];
        // The key comes 1 ms into the tick that is to use it. The second leg starts at tick 26, so
        // its key comes at 75 * 25 + 1 = 1876, just after tick 25 ended at 1875. Keys therefore
        // never pile up in the buffer.
        keys.push_back({static_cast<Millis>(75 * (tick - 1) + 1), Key::plain(static_cast<std::uint8_t>(key))});
        tick += ticks;
    }
    GameRig gr(Rig::keys_at(keys));
    gr.setup(mode_normal);
    struct Seen {
        std::int16_t length_before, length_after;
        int worm_cells;
    };
    std::vector<Seen> seen;
    std::int16_t before = gr.g.mpit;
    auto result = gr.play(5000, [&](int) {
        // The length from the end of the previous tick is kept beside the new one, which is how
        // the loop below tells the ticks that ate an apple.
        seen.push_back({before, gr.g.mpit, gr.count_cells(worm_cell)});
        before = gr.g.mpit;
    });
    ASSERT_TRUE(result.ended);
    // The last tick draws the head over the worm or wall cell it ran into.
    seen.pop_back();
    int grew = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const Seen& s = seen[i];
        if (s.length_after > s.length_before) {
            ++grew;
            // The tail was already erased for the old length when the apple counted. A worm of 2
            // that eats has length 3 but still shows 2 cells; the next tick adds the head without
            // taking away a visible part.
            EXPECT_EQ(s.worm_cells, s.length_after - 1) << "tick " << i + 1;
        } else {
            EXPECT_EQ(s.worm_cells, s.length_after) << "tick " << i + 1;
        }
    }
    EXPECT_GT(grew, 2) << "the zigzag should eat some apples";
}

TEST(Tick, ErasedTailCellAfterGrowthTakesTheNewAppleWithIt) {
    // The worm has to be turned from setup's downward heading, since its body lies below the head.
    GameRig gr(Rig::keys_at({{0, Key::plain('8')}}));
    gr.setup(mode_normal);
    gr.clear_apples();
    gr.place_worm({{10, 2}, {10, 3}, {10, 4}, {10, 5}}, 2);
    // Walls everywhere else in 2..30: the tail cell this tick erases is the
    // only place left for the new apple.
    for (int x = 2; x <= 30; ++x)
        for (int y = 2; y <= 30; ++y)
            if (gr.g.kentta[x][y] == floor_cell) gr.put(x, y, wall_cell);
    // Row 1 is outside the walled square, directly above the head, so the first tick eats this
    // apple.
    gr.put(10, 1, apple_cell);
    std::vector<std::int8_t> tail_cell;
    auto result = gr.play(5, [&](int) { tail_cell.push_back(gr.g.kentta[10][3]); });
    EXPECT_EQ(gr.g.mpit, 3);
    // Tick 1 erases the tail at (10, 3), grows the worm to 3 and puts the new apple in that cell.
    // The cell is now also the worm's third place, so tick 2 erases it again as the tail, and the
    // apple goes with it.
    EXPECT_EQ(tail_cell, (std::vector<std::int8_t>{apple_cell, floor_cell}));
    EXPECT_TRUE(result.ended) << "the head went on up into the border";
}

TEST(Tick, LastTickDrawsTheWallInWormColourThenSweeps) {
    GameRig gr;
    gr.setup(mode_normal);
    gr.clear_apples();
    std::size_t sounds_before = 0;
    Millis end_of_last_tick = 0;
    std::uint8_t wall_cell_attr = 0;
    auto result = gr.play(100, [&](int) {
        // Each tick overwrites these three, so after play they describe the last one, before the
        // sweep adds its sounds and the screen is blanked.
        sounds_before = gr.rig.speaker().size();
        end_of_last_tick = gr.rig.m().clock();
        wall_cell_attr = gr.text_cell(4, 31).attr;
    });
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.ticks, 26) << "from (4, 5) down into the bottom wall";
    EXPECT_EQ(end_of_last_tick, 26u * 75);
    EXPECT_EQ(gr.g.kentta[4][31], worm_cell);
    EXPECT_EQ(wall_cell_attr, 0x16) << "worm below the erased floor";

    // 200 tones of 1 ms, each followed by 1 ms of silence.
    std::vector<testing::SpeakerChange> sweep(gr.rig.speaker().begin() + static_cast<long>(sounds_before),
                                              gr.rig.speaker().end());
    // A tone makes two changes, on and off, so the even entries are pitches and the odd ones
    // silence. One change per millisecond makes the sweep last 400 ms.
    ASSERT_EQ(sweep.size(), 400u);
    for (std::size_t i = 0; i < sweep.size(); ++i) {
        EXPECT_EQ(sweep[i].t, end_of_last_tick + i) << i;
        if (i % 2 == 1) {
            EXPECT_EQ(sweep[i].hz, 0) << i;
        }
    }
    EXPECT_EQ(gr.rig.m().clock(), end_of_last_tick + 400);
    // The game leaves a blank screen in the normal colours.
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(gr.rig.row_text(row), std::string(40, ' ')) << row;
    EXPECT_EQ(gr.rig.screen().attribute(), 0x07);
}

// A game that ends in its first tick with no draw made: the sweep takes the
// generator's first draws, 346, 130, 10982, 1090, 11656, ..., the 200th
// 13747 (worked out by hand from its rule). Tone l (200 down to 1) is
// draw mod 1000 + 5 l + 1000 Hz: 346 + 2000, 130 + 1995, 982 + 1990,
// 90 + 1985, 656 + 1980, ..., 747 + 1005.
TEST(Tick, SweepPitchesFromTheGeneratorsFirstDraws) {
    GameRig gr;
    // The game is put together by hand, without setup, so that the generator is still at its start
    // when the sweep begins.
    gr.g.moodi = mode_normal;
    gr.place_worm({{4, 5}, {5, 5}, {6, 5}}, 1);
    gr.g.suunta = 1;
    gr.put(4, 6, wall_cell);
    auto result = gr.play(5);
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.ticks, 1);
    // The only tick ends at 75 ms, so the first tone is at 75 with 346 + 2000 = 2346 Hz. The last
    // one is entry 398, at 75 + 398 = 473 ms.
    const std::vector<testing::SpeakerChange> first = {{75, 2346}, {76, 0}, {77, 2125}, {78, 0}, {79, 2972},
                                                       {80, 0},    {81, 2075}, {82, 0}, {83, 2636}, {84, 0}};
    const auto& speaker = gr.rig.speaker();
    ASSERT_EQ(speaker.size(), 400u);
    EXPECT_EQ(std::vector<testing::SpeakerChange>(speaker.begin(), speaker.begin() + 10), first);
    EXPECT_EQ(speaker[398], (testing::SpeakerChange{473, 1752}));
    EXPECT_EQ(speaker[399], (testing::SpeakerChange{474, 0}));
    EXPECT_EQ(gr.rig.m().rand(), 11094) << "the 201st draw: the sweep took 200";
}

TEST(TacticsTwo, KeyAtScoreZeroCostsNothingAndWritesNothing) {
    GameRig gr(Rig::keys_at({{0, Key::plain(' ')}}));
    gr.setup(mode_tactics2);
    gr.clear_apples();
    gr.play(1);
    EXPECT_EQ(gr.g.pist, 0);
    // The row stays blank: neither a "0" nor a "-1" is printed when there is no point to take.
    EXPECT_EQ(gr.rig.row_text(2), std::string(40, ' '));
}

TEST(TacticsTwo, EveryKeyCostsAPointShownInLightRed) {
    // At 75 ms a tick these keys fall in ticks 2 and 3, after the score has been set at the end of
    // tick 1.
    GameRig gr(Rig::keys_at({{100, Key::plain(' ')}, {200, Key::plain(27)}}));
    gr.setup(mode_tactics2);
    gr.clear_apples();
    std::vector<std::string> score_row;
    std::vector<std::string> indicator_row;
    gr.play(3, [&](int tick) {
        if (tick == 1) {
            // As if apples had brought the score to 11.
            gr.g.pist = 11;
            // Setting pist draws nothing, so the 11 is also put where the game shows the score.
            // The step from 10 to 9 can then show that the second digit is wiped.
            gr.rig.m().gotoxy(18, 2);
            gr.rig.m().cprintf("%i", 11);
        }
        score_row.push_back(gr.rig.row_text(2, 18, 20));
        indicator_row.push_back(gr.rig.row_text(23, 5, 9));
    });
    EXPECT_EQ(gr.g.pist, 9);
    EXPECT_EQ(score_row, (std::vector<std::string>{"11 ", "10 ", "9  "}));
    // Column 19 is blank by now, yet it has the colour too: the blank that wiped the old digit was
    // printed in light red.
    for (int col = 18; col <= 19; ++col) EXPECT_EQ(gr.rig.screen().at(col, 2).attr, 0x0C) << col;
    // The penalty redraws the indicator: 10 beats only rank 9's 5.
    EXPECT_EQ(indicator_row[0], "9. 5 ");
    // The indicator names the next rank to beat. Rank 8's 10 is only equalled by a score of 10, so
    // it is the one shown.
    EXPECT_EQ(indicator_row[1], "8. 10");
    // Neither key steers.
    EXPECT_EQ(gr.g.suunta, 1);
}

}  // namespace
}  // namespace kuvero
