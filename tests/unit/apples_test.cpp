// The apple handler: new apples and wall blocks, growth, scoring, the next
// apple's value and the wall clearing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_rig.hpp"

namespace kuvero {
namespace {

using testing::GameRig;
using testing::SpeakerChange;

// A game in `mode` whose head has just entered an apple at (hx, hy); the
// history behind it runs left along the row.
void head_on_apple(GameRig& gr, std::int8_t mode, int hx = 15, int hy = 15) {
    gr.setup(mode);
    gr.clear_apples();
    gr.place_worm({{hx, hy}, {hx - 1, hy}, {hx - 2, hy}, {hx - 3, hy}}, 1);
    gr.put(hx, hy, apple_cell);
    gr.g.pist = 0;
    gr.g.ompist = 0;
    gr.g.astep = 1;
}

// Every cell of 2..30 an apple but the head's and those in `keep`.
void fill_with_apples(GameRig& gr, std::initializer_list<std::pair<int, int>> keep) {
    for (int x = 2; x <= 30; ++x)
        for (int y = 2; y <= 30; ++y)
            if (gr.g.kentta[x][y] == floor_cell) gr.put(x, y, apple_cell);
    for (auto [x, y] : keep) gr.put(x, y, floor_cell);
}

// Draws until the generator's next number has the given parity.
void make_next_draw(GameRig& gr, int parity) {
    while (Random(gr.rig.m().random()).next() % 2 != parity) gr.rig.m().rand();
}

struct Eaten {
    std::vector<std::int16_t> values, scores, lengths;
};

Eaten eat(GameRig& gr, int apples) {
    Eaten e;
    for (int i = 0; i < apples; ++i) {
        e.values.push_back(gr.g.ompist);
        gr.game.omenaotettu();
        e.scores.push_back(gr.g.pist);
        e.lengths.push_back(gr.g.mpit);
    }
    return e;
}

TEST(AppleValue, NormalDoublesFromAKeyAndWrapsToZero) {
    GameRig gr;
    head_on_apple(gr, mode_normal);
    gr.g.ompist = 1;  // a key was pressed
    Eaten e = eat(gr, 18);
    std::vector<std::int16_t> values;
    for (int i = 0; i < 15; ++i) values.push_back(static_cast<std::int16_t>(1 << i));
    values.insert(values.end(), {-32768, 0, 0});
    EXPECT_EQ(e.values, values);
    EXPECT_EQ(e.scores[14], 32767);
    EXPECT_EQ(e.scores[15], -1) << "the 16th apple takes 32768 off";
    EXPECT_EQ(e.scores[17], -1);
    EXPECT_EQ(e.lengths[15], 17);
    EXPECT_EQ(e.lengths[17], 17) << "apples worth 0 do not grow the worm";
    // "-1" written over "32767" leaves the end of the longer number.
    EXPECT_EQ(gr.rig.row_text(2, 18, 23), "-1767 ");
    EXPECT_EQ(gr.rig.screen().at(18, 2).attr, 0x0F);
}

TEST(AppleValue, SlowTriplesAndCountsEveryOtherPair) {
    GameRig gr;
    head_on_apple(gr, mode_slow);
    gr.g.ompist = 1;
    Eaten e = eat(gr, 13);
    EXPECT_EQ(e.values, (std::vector<std::int16_t>{1, 3, 9, 27, 81, 243, 729, 2187, 6561, 19683, -6487, -19461, 7153}));
    EXPECT_EQ(e.lengths, (std::vector<std::int16_t>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    // Counted when the new length has its bit of value 2: 2, 3, 6, 7, 10, 11, 14.
    EXPECT_EQ(e.scores, (std::vector<std::int16_t>{1, 4, 4, 4, 85, 328, 328, 328, 6889, 26572, 26572, 26572, -31811}));
}

TEST(AppleValue, TacticsModesAdd) {
    struct Case {
        std::int8_t mode;
        std::int16_t start;
        std::vector<std::int16_t> values;
        std::vector<std::int16_t> lengths;
    };
    const Case cases[] = {
        {mode_tactics, 0, {0, 2, 4, 6}, {1, 2, 3, 4}},
        {mode_tactics2, 0, {0, 5, 10, 15}, {1, 2, 3, 4}},
        {mode_tactics2, 1, {1, 6, 11, 16}, {2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        GameRig gr;
        head_on_apple(gr, c.mode);
        gr.g.ompist = c.start;
        Eaten e = eat(gr, 4);
        EXPECT_EQ(e.values, c.values) << int(c.mode);
        EXPECT_EQ(e.lengths, c.lengths) << int(c.mode);
        std::int16_t sum = 0;
        for (auto v : c.values) sum = static_cast<std::int16_t>(sum + v);
        EXPECT_EQ(e.scores.back(), sum) << int(c.mode);
    }
}

TEST(AppleValue, FirstAppleBeforeAnyKeyIsWorthNothingInEveryMode) {
    for (std::int8_t mode : {mode_normal, mode_slow, mode_tactics, mode_tactics2}) {
        GameRig gr;
        head_on_apple(gr, mode);
        gr.game.omenaotettu();
        EXPECT_EQ(gr.g.pist, 0) << int(mode);
        EXPECT_EQ(gr.g.mpit, 1) << int(mode);
        EXPECT_EQ(gr.rig.row_text(2, 17, 19), " 0 ") << int(mode);
        EXPECT_EQ(gr.rig.screen().at(18, 2).attr, 0x0F) << int(mode);
        EXPECT_EQ(gr.g.kentta[15][15], apple_cell) << "the head's cell is left to the game loop";
    }
}

TEST(AppleValue, UncountedSlowAppleLeavesTheIndicatorAlone) {
    for (auto [mode, row] : {std::pair{mode_normal, std::string("9. 5")}, std::pair{mode_slow, std::string("    ")}}) {
        GameRig gr;
        head_on_apple(gr, mode);
        gr.g.sijoitus = 0;
        gr.game.omenaotettu();
        EXPECT_EQ(gr.rig.row_text(23, 5, 8), row) << int(mode);
    }
}

TEST(Growth, StopsAtTheLongestTheHistoryHolds) {
    for (auto [from, to] : {std::pair<std::int16_t, std::int16_t>{495, 496}, {496, 496}}) {
        GameRig gr;
        head_on_apple(gr, mode_normal);
        gr.g.mpit = from;
        gr.g.ompist = 1;
        gr.game.omenaotettu();
        EXPECT_EQ(gr.g.mpit, to);
    }
}

TEST(WallClearing, ColumnsFromTheRightEachFromTheBottomWithFallingTones) {
    GameRig gr;
    head_on_apple(gr, mode_normal);
    // The only floor left in 2..30 is on the head's column: the apple goes
    // there and no wall block can be placed.
    fill_with_apples(gr, {{15, 20}});
    const std::pair<int, int> cleared[] = {{30, 30}, {30, 3}, {17, 12}, {17, 9}, {3, 30}, {3, 3}};
    const std::pair<int, int> kept[] = {{2, 10}, {10, 2}, {2, 2}};
    for (auto [x, y] : {std::pair{3, 3}, {17, 9}, {30, 3}, {3, 30}, {2, 10}, {30, 30}, {17, 12}, {10, 2}, {2, 2}})
        gr.put(x, y, wall_cell);
    gr.g.astep = 29;
    gr.g.ompist = 1;
    Millis t = gr.rig.m().clock();
    gr.game.omenaotettu();

    std::vector<SpeakerChange> expected = {{t, 8000}, {t + 5, 100}, {t + 10, 0}};
    t += 10;
    for (auto [x, y] : cleared) {
        expected.push_back({t + 5, x * 100 + 1000});
        expected.push_back({t + 10, 0});
        t += 10;
    }
    EXPECT_EQ(gr.rig.speaker(), expected);
    EXPECT_EQ(gr.rig.m().clock(), t);
    for (auto [x, y] : cleared) EXPECT_EQ(gr.g.kentta[x][y], floor_cell) << x << "," << y;
    for (auto [x, y] : kept) EXPECT_EQ(gr.g.kentta[x][y], wall_cell) << x << "," << y;
    EXPECT_EQ(gr.count_cells(wall_cell, 1, 30), 3) << "no wall block was placed";
    EXPECT_EQ(gr.g.kentta[15][20], apple_cell);
    EXPECT_EQ(gr.g.astep, 0);
    EXPECT_EQ(gr.g.pist, 1);
}

TEST(WallClearing, FifthAppleFromAKeyClears) {
    GameRig gr;
    head_on_apple(gr, mode_normal);
    gr.g.ompist = 1;
    std::vector<std::int16_t> asteps;
    for (int i = 0; i < 5; ++i) {
        gr.game.omenaotettu();
        asteps.push_back(gr.g.astep);
    }
    EXPECT_EQ(asteps, (std::vector<std::int16_t>{2, 4, 8, 16, 2}));
    EXPECT_EQ(gr.count_cells(wall_cell, 3, 30), 0) << "the four blocks placed and the fifth are gone";
}

TEST(WallClearing, TakesThirtyOnceWhateverTheSurplus) {
    GameRig gr;
    head_on_apple(gr, mode_normal);
    fill_with_apples(gr, {{15, 20}, {15, 22}});
    gr.put(20, 20, wall_cell);
    gr.g.astep = 59;
    gr.g.ompist = 2;
    gr.game.omenaotettu();
    EXPECT_EQ(gr.g.astep, 31);
    EXPECT_EQ(gr.g.kentta[20][20], floor_cell);

    // The next apple counts nothing (worth 0) and still clears.
    gr.put(21, 21, wall_cell);
    gr.g.ompist = 0;
    gr.game.omenaotettu();
    EXPECT_EQ(gr.g.astep, 1);
    EXPECT_EQ(gr.g.kentta[21][21], floor_cell);
}

TEST(WallClearing, NothingToClearMakesNoSound) {
    GameRig gr;
    head_on_apple(gr, mode_normal);
    fill_with_apples(gr, {{15, 20}});
    gr.put(2, 7, wall_cell);
    gr.g.astep = 35;
    gr.game.omenaotettu();
    EXPECT_EQ(gr.g.astep, 5);
    EXPECT_EQ(gr.rig.speaker().size(), 3u) << "only the chirp";
    EXPECT_EQ(gr.g.kentta[2][7], wall_cell);
}

TEST(WallClearing, TacticsModesNeitherPlaceNorClear) {
    for (std::int8_t mode : {mode_tactics, mode_tactics2}) {
        GameRig gr;
        head_on_apple(gr, mode);
        gr.put(20, 20, wall_cell);
        gr.g.astep = 40;
        gr.g.ompist = 2;
        gr.game.omenaotettu();
        EXPECT_EQ(gr.g.astep, 42) << int(mode);
        EXPECT_EQ(gr.count_cells(wall_cell, 1, 30), 1) << int(mode);
        EXPECT_EQ(gr.rig.speaker().size(), 3u) << int(mode);
    }
}

TEST(WallBlock, NeverOnTheHeadsLinesAndMostlyAwayFromWalls) {
    GameRig gr;
    int placed = 0;
    int beside_the_border = 0;
    for (int i = 0; i < 300; ++i) {
        int hx = 2 + i % 29;
        int hy = 2 + (i * 7) % 29;
        head_on_apple(gr, mode_normal, hx, hy);
        gr.g.astep = 0;  // apples worth 0: no clearing
        auto before = gr.g.kentta;
        gr.game.omenaotettu();
        int walls = 0;
        int apples = 0;
        for (int x = 1; x <= 30; ++x)
            for (int y = 1; y <= 30; ++y) {
                if (gr.g.kentta[x][y] == before[x][y]) continue;
                ASSERT_EQ(before[x][y], floor_cell) << x << "," << y;
                ASSERT_TRUE(x >= 2 && y >= 2) << x << "," << y;
                if (gr.g.kentta[x][y] == apple_cell) ++apples;
                if (gr.g.kentta[x][y] != wall_cell) continue;
                ++walls;
                EXPECT_NE(x, hx);
                EXPECT_NE(y, hy);
                if (x == 30 || y == 30) ++beside_the_border;
            }
        EXPECT_EQ(apples, 1);
        EXPECT_EQ(walls, 1);
        placed += walls;
    }
    // On an open field only cells by the border have a wall beside them, about
    // 7 in 100; a block with no wall beside it is kept 149 times in 150.
    EXPECT_LT(beside_the_border * 4, placed);
}

// The draws of one apple in normal mode on a nearly full field, followed by
// hand: apple candidates (x, then y) until floor; wall candidates until one is
// floor and off the head's lines; one more draw for a candidate with no wall
// beside it, rejected when that draw is divisible by 150.
TEST(WallBlock, DrawsInTheOrderOfTheRules) {
    int walls_by_the_border = 0;
    for (int trial = 0; trial < 40; ++trial) {
        // a on the head's column; b with no wall beside it; c by the right wall.
        const std::pair<int, int> a{15, 20};
        const std::pair<int, int> b{3 + trial % 11, 3 + (trial * 5) % 11};
        const std::pair<int, int> c{30, 16 + trial % 14};
        GameRig gr;
        head_on_apple(gr, mode_normal);
        fill_with_apples(gr, {a, b, c});
        for (int i = 0; i < trial; ++i) gr.rig.m().rand();
        Random r = gr.rig.m().random();
        auto floor_at = [&](int x, int y) { return gr.g.kentta[x][y] == floor_cell; };
        std::pair<int, int> apple;
        do {
            apple.first = r.next() % 29 + 2;
            apple.second = r.next() % 29 + 2;
        } while (!floor_at(apple.first, apple.second));
        std::pair<int, int> wall;
        for (;;) {
            wall.first = r.next() % 29 + 2;
            wall.second = r.next() % 29 + 2;
            if (!floor_at(wall.first, wall.second) || wall == apple || wall.first == 15 || wall.second == 15) continue;
            if (wall == c || r.next() % 150 != 0) break;
        }
        gr.game.omenaotettu();
        EXPECT_EQ(gr.g.kentta[apple.first][apple.second], apple_cell) << trial;
        EXPECT_EQ(gr.g.kentta[wall.first][wall.second], wall_cell) << trial;
        EXPECT_EQ(gr.rig.m().random().state(), r.state()) << trial;
        walls_by_the_border += wall == c;
    }
    // Both kinds of wall candidate were met.
    EXPECT_GT(walls_by_the_border, 0);
    EXPECT_LT(walls_by_the_border, 40);
}

TEST(NewApple, TacticsOddDrawOffersTheCellBehindTheWorm) {
    // Entry mpit + 2 is (13, 15) for a worm of one cell at (15, 15).
    struct Case {
        std::int8_t mode;
        std::int8_t behind;  // what (13, 15) holds
        bool taken;
    };
    const Case cases[] = {{mode_tactics, floor_cell, true}, {mode_tactics2, floor_cell, true},
                          {mode_tactics, worm_cell, false}, {mode_tactics2, apple_cell, false}};
    for (const Case& c : cases) {
        GameRig gr;
        head_on_apple(gr, c.mode);
        gr.put(13, 15, c.behind);
        make_next_draw(gr, 1);
        Random after_one = gr.rig.m().random();
        after_one.next();
        int apples = gr.count_cells(apple_cell);
        gr.game.omenaotettu();
        if (c.taken) {
            EXPECT_EQ(gr.g.kentta[13][15], apple_cell);
            EXPECT_EQ(gr.rig.m().random().state(), after_one.state()) << "one draw only";
        } else {
            EXPECT_EQ(gr.g.kentta[13][15], c.behind);
            EXPECT_NE(gr.rig.m().random().state(), after_one.state());
        }
        EXPECT_EQ(gr.count_cells(apple_cell), apples + 1);
    }
}

TEST(NewApple, EvenDrawAndNormalModesSearchAtRandom) {
    for (std::int8_t mode : {mode_tactics, mode_normal}) {
        GameRig gr;
        head_on_apple(gr, mode);
        if (mode == mode_tactics) make_next_draw(gr, 0);
        Random r = gr.rig.m().random();
        if (mode == mode_tactics) r.next();
        int x = r.next() % 29 + 2;  // the first of a pair gives x
        int y = r.next() % 29 + 2;
        gr.game.omenaotettu();
        // The open field's first random candidate is floor, so it is taken.
        EXPECT_EQ(gr.g.kentta[x][y], apple_cell) << int(mode);
        EXPECT_EQ(gr.g.kentta[13][15], floor_cell) << int(mode);
    }
}

TEST(NewApple, TacticsAppleCanGoToColumnOne) {
    GameRig gr;
    head_on_apple(gr, mode_tactics);
    fill_with_apples(gr, {});
    gr.g.mx[3] = 1;
    gr.g.my[3] = 10;
    make_next_draw(gr, 1);
    gr.game.omenaotettu();
    EXPECT_EQ(gr.g.kentta[1][10], apple_cell);
}

TEST(NoFloorLeft, NothingMoreIsDrawnAndNothingPlaced) {
    struct Case {
        std::int8_t mode;
        int parity;       // of the tactics draw; -1 for none
        int draws;
        bool behind_taken;  // the history candidate (1, 10) is floor
    };
    const Case cases[] = {
        {mode_normal, -1, 0, false},
        {mode_slow, -1, 0, false},
        {mode_tactics, 0, 1, false},   // even: no history candidate
        {mode_tactics2, 1, 1, true},   // odd: the candidate outside 2..30 is taken
    };
    for (const Case& c : cases) {
        GameRig gr;
        head_on_apple(gr, c.mode);
        fill_with_apples(gr, {});
        gr.g.mx[3] = 1;
        gr.g.my[3] = 10;
        if (c.parity >= 0) make_next_draw(gr, c.parity);
        Random expected = gr.rig.m().random();
        for (int i = 0; i < c.draws; ++i) expected.next();
        auto before = gr.g.kentta;
        gr.game.omenaotettu();
        EXPECT_EQ(gr.rig.m().random().state(), expected.state()) << int(c.mode);
        int changed = 0;
        for (int x = 0; x < 32; ++x)
            for (int y = 0; y < 32; ++y) changed += gr.g.kentta[x][y] != before[x][y];
        EXPECT_EQ(changed, c.behind_taken ? 1 : 0) << int(c.mode);
        EXPECT_EQ(gr.g.kentta[1][10], c.behind_taken ? apple_cell : floor_cell) << int(c.mode);
    }
}

}  // namespace
}  // namespace kuvero
