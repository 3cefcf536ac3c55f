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

// The generator's draws from its fixed start, worked out by hand from its rule
// (state = state * 22695477 + 1, the result bits 16..30), and the coordinate
// each gives (draw mod 29, plus 2):
//   draw   1: 346 -> 29      2: 130 -> 16       3: 10982 -> 22    4: 1090 -> 19
//   draw   5: 11656 -> 29    6: 7117 -> 14      7: 17595 -> 23    8: 6415 -> 8
//   draw   9: 22948
//   draw 241: 666 -> 30    242: 32642 -> 19   243: 40 -> 13     244: 2695 -> 29
//   draw 245: 8100 (150 x 54)  246: 17788 -> 13  247: 13855 -> 24  248: 7212
//   draw 249: 15057
// The field of a set-up with no apples and no draw made: walls round floor,
// the head on an apple at (hx, hy), the history behind it running left.
void head_on_apple_from_the_start(GameRig& gr, std::int8_t mode, int hx, int hy) {
    gr.g.moodi = mode;
    gr.game.graffamoodi();
    for (int x = 0; x <= 31; ++x)
        for (int y = 0; y <= 31; ++y) gr.put(x, y, x == 0 || y == 0 || x == 31 || y == 31 ? wall_cell : floor_cell);
    gr.place_worm({{hx, hy}, {hx - 1, hy}, {hx - 2, hy}, {hx - 3, hy}}, 1);
    gr.put(hx, hy, apple_cell);
}

using CellAt = std::pair<int, int>;

struct SearchCase {
    const char* what;
    std::int8_t mode;
    int draws_before;
    CellAt head;
    std::vector<std::pair<CellAt, std::int8_t>> cells;  // put before the apple is eaten
    CellAt apple;
    CellAt wall;                // {0, 0}: the mode places none
    std::vector<CellAt> floor;  // candidates refused, left as floor
    int next_draw;              // what the generator gives after the apple
};

void check_search(const SearchCase& c) {
    GameRig gr;
    head_on_apple_from_the_start(gr, c.mode, c.head.first, c.head.second);
    for (auto [at, value] : c.cells) gr.put(at.first, at.second, value);
    for (int i = 0; i < c.draws_before; ++i) gr.rig.m().rand();
    int walls = gr.count_cells(wall_cell, 2, 30);
    gr.game.omenaotettu();
    EXPECT_EQ(gr.g.kentta[c.apple.first][c.apple.second], apple_cell) << c.what;
    if (c.wall.first != 0) {
        EXPECT_EQ(gr.g.kentta[c.wall.first][c.wall.second], wall_cell) << c.what;
    }
    EXPECT_EQ(gr.count_cells(wall_cell, 2, 30), walls + (c.wall.first != 0 ? 1 : 0)) << c.what;
    for (auto [x, y] : c.floor) EXPECT_EQ(gr.g.kentta[x][y], floor_cell) << c.what << ": " << x << "," << y;
    EXPECT_EQ(gr.rig.m().rand(), c.next_draw) << c.what << ": the draws the search made";
}

// The apple search, then the wall search: x from the first draw of a pair, y
// from the second; a wall candidate with no wall beside it costs one more
// draw and is refused when that draw is a multiple of 150.
TEST(WallBlock, CandidatesInTheOrderOfTheRules) {
    const SearchCase cases[] = {
        // Apple 1, 2; wall 3, 4 with no wall beside it, then 5 (11656, not a
        // multiple of 150): kept.
        {"first candidates taken", mode_normal, 0, {15, 15}, {}, {29, 16}, {22, 19}, {}, 7117},
        // (29, 16) is worm: the apple takes 3, 4; the wall 5, 6, then 7 (17595).
        {"apple candidate not floor", mode_normal, 0, {15, 15}, {{{29, 16}, worm_cell}}, {22, 19}, {29, 14}, {}, 6415},
        // A wall beside (22, 19): kept without a further draw.
        {"wall candidate beside a wall", mode_normal, 0, {15, 15}, {{{23, 19}, wall_cell}}, {29, 16}, {22, 19}, {},
         11656},
        // (22, 19) lies in the head's column, then in its row: refused
        // without a further draw; 5, 6 give (29, 14), then 7.
        {"wall candidate in the head's column", mode_normal, 0, {22, 10}, {}, {29, 16}, {29, 14}, {{22, 19}}, 6415},
        {"wall candidate in the head's row", mode_slow, 0, {10, 19}, {}, {29, 16}, {29, 14}, {{22, 19}}, 6415},
        // Apple 241, 242; wall 243, 244 = (13, 29), no wall beside it, and
        // 245 is 8100 = 150 x 54: refused. 246, 247 = (13, 24), 248 (7212): kept.
        {"refused by a multiple of 150", mode_normal, 240, {15, 15}, {}, {30, 19}, {13, 24}, {{13, 29}}, 15057},
    };
    for (const SearchCase& c : cases) check_search(c);
}

// In the tactics modes one draw first: odd offers history entry mpit + 2,
// here (13, 15); even, or that cell not floor, and the search draws as in
// the other modes. No wall block follows.
TEST(NewApple, CandidatesInTheOrderOfTheDraws) {
    const SearchCase cases[] = {
        // 1 (346) is even: the apple takes 2, 3.
        {"even draw", mode_tactics, 0, {15, 15}, {}, {16, 22}, {}, {{13, 15}}, 1090},
        // 6 (7117) is odd: the cell behind is floor and taken.
        {"odd draw, floor behind", mode_tactics, 5, {15, 15}, {}, {13, 15}, {}, {}, 17595},
        {"odd draw, floor behind, tactics II", mode_tactics2, 5, {15, 15}, {}, {13, 15}, {}, {}, 17595},
        // Worm or apple behind: the apple takes 7, 8.
        {"odd draw, worm behind", mode_tactics, 5, {15, 15}, {{{13, 15}, worm_cell}}, {23, 8}, {}, {}, 22948},
        {"odd draw, apple behind", mode_tactics2, 5, {15, 15}, {{{13, 15}, apple_cell}}, {23, 8}, {}, {}, 22948},
        // Normal mode makes no odd-or-even draw: 1, 2 give the apple.
        {"normal mode", mode_normal, 0, {15, 15}, {}, {29, 16}, {22, 19}, {{13, 15}}, 7117},
    };
    for (const SearchCase& c : cases) check_search(c);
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
