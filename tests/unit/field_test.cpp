// The playfield, its drawing and the set-up of a game.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "game_rig.hpp"

namespace kuvero {
namespace {

using testing::GameRig;
using testing::random_after;

// Where the set-up's ten apples fall after `skipped` earlier draws: the
// first draw of each pair gives y, the second x.
std::set<std::pair<int, int>> setup_apples(int skipped) {
    Random r = random_after(skipped);
    std::set<std::pair<int, int>> apples;
    for (int i = 0; i < 10; ++i) {
        int y = r.next() % 29 + 2;
        int x = r.next() % 29 + 2;
        apples.insert({x, y});
    }
    return apples;
}

TEST(Setup, WallsFloorTenApplesAndTheHead) {
    GameRig gr;
    gr.setup(mode_normal);
    // From the generator's fixed start, worked out by hand: the draws 346,
    // 130, 10982, 1090, ... give y = 346 mod 29 + 2 = 29, x = 130 mod 29 + 2
    // = 16, and so on for ten pairs.
    const std::set<std::pair<int, int>> apples = {{16, 29}, {19, 22}, {14, 29}, {8, 23}, {11, 11},
                                                  {2, 16},  {29, 6},  {28, 21}, {14, 20}, {22, 19}};
    for (int x = 0; x < 32; ++x)
        for (int y = 0; y < 32; ++y) {
            std::int8_t want = floor_cell;
            if (x == 0 || y == 0 || x == 31 || y == 31)
                want = wall_cell;
            else if (x == 4 && y == 5)
                want = worm_cell;
            else if (apples.count({x, y}))
                want = apple_cell;
            EXPECT_EQ(gr.g.kentta[x][y], want) << x << "," << y;
        }
    EXPECT_EQ(gr.g.mpit, 1);
    EXPECT_EQ(gr.g.suunta, 1);
    const std::pair<int, int> history[] = {{4, 5}, {5, 5}, {6, 5}};
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(gr.g.mx[k], history[k - 1].first) << k;
        EXPECT_EQ(gr.g.my[k], history[k - 1].second) << k;
    }
}

TEST(Setup, TakesExactlyTwentyDraws) {
    GameRig gr;
    gr.setup(mode_slow);
    EXPECT_EQ(gr.rig.m().random().state(), random_after(20).state());
}

TEST(Setup, ScreenShowsEveryFieldCellAsHalfBlocks) {
    GameRig gr;
    gr.setup(mode_normal);
    for (int x = 0; x < 32; ++x)
        for (int k = 0; k < 16; ++k) {
            const Cell& c = gr.rig.screen().at(x + 3, k + 4);
            EXPECT_EQ(c.ch, 0xDC);
            int upper = gr.g.kentta[x][2 * k] & 7;
            int lower = gr.g.kentta[x][2 * k + 1];
            EXPECT_EQ(c.attr, upper << 4 | lower) << x << "," << k;
        }
    // Nothing else is drawn: the worm's start is column 7, row 6, lower half.
    EXPECT_EQ(gr.rig.screen().at(7, 6).attr & 0x0F, worm_cell);
    EXPECT_EQ(gr.rig.row_text(2), std::string(40, ' '));
    EXPECT_EQ(gr.rig.row_text(23), std::string(40, ' '));
    EXPECT_EQ(gr.rig.screen().at(2, 4).ch, ' ');
    EXPECT_EQ(gr.rig.screen().at(35, 19).ch, ' ');
}

TEST(Setup, AppleOnTheStartCellIsCoveredAndErasedByTheFirstTick) {
    // 1588 earlier draws make the set-up's last apple fall on (4, 5).
    ASSERT_TRUE(setup_apples(1588).count({4, 5}));
    GameRig gr;
    for (int i = 0; i < 1588; ++i) gr.rig.m().rand();
    gr.setup(mode_normal);
    EXPECT_EQ(gr.g.kentta[4][5], worm_cell);
    int apples = gr.count_cells(apple_cell);
    EXPECT_EQ(apples, 9) << "ten apples on ten cells, one of them under the head";
    gr.play(1);
    EXPECT_EQ(gr.g.kentta[4][5], floor_cell);
    EXPECT_EQ(gr.count_cells(apple_cell), apples);
}

TEST(Setup, TwoApplesMayFallOnOneCell) {
    // After 154 earlier draws the 7th and the 10th apple both fall on (7, 22),
    // worked out by hand: draws 167 and 168 are 14172 and 121, draws 173 and
    // 174 are 11562 and 30774, and each pair gives y = 22, x = 7.
    GameRig gr;
    for (int i = 0; i < 154; ++i) gr.rig.m().rand();
    gr.setup(mode_normal);
    EXPECT_EQ(gr.g.kentta[7][22], apple_cell);
    EXPECT_EQ(gr.count_cells(apple_cell), 9);
}

TEST(Setup, ApplesOnTheUndrawnHistoryCellsStayApples) {
    // With 447 and 498 earlier draws an apple falls on (5, 5) and (6, 5).
    for (auto [skip, x] : {std::pair{447, 5}, std::pair{498, 6}}) {
        ASSERT_TRUE(setup_apples(skip).count({x, 5}));
        GameRig gr;
        for (int i = 0; i < skip; ++i) gr.rig.m().rand();
        gr.setup(mode_normal);
        EXPECT_EQ(gr.g.kentta[x][5], apple_cell) << x;
        // The first tick erases only the head's cell.
        gr.play(1);
        EXPECT_EQ(gr.g.kentta[x][5], apple_cell) << x;
    }
}

struct DrawCase {
    int x, y;
    std::int8_t value;
    int col, row;
    std::uint8_t attr;
};

TEST(Piirra, EvenCellIsTheUpperHalfAndOddTheLower) {
    const DrawCase cases[] = {
        {5, 10, apple_cell, 8, 9, 0x41},   // apple above floor: red upper half
        {5, 11, apple_cell, 8, 9, 0x4C},   // then apple below too: light red lower half
        {5, 11, floor_cell, 8, 9, 0x41},
        {0, 0, floor_cell, 3, 4, 0x17},    // (0, 0) is the upper half of column 3, row 4
        {31, 31, worm_cell, 34, 19, 0x76}, // (31, 31) the lower half of column 34, row 19
        {20, 6, fatal_cell, 23, 7, 0x71},  // 15 in an upper half shows as 7
        {20, 7, fatal_cell, 23, 7, 0x7F},
    };
    GameRig gr;
    gr.setup(mode_normal);
    gr.clear_apples();
    for (const DrawCase& c : cases) {
        gr.put(c.x, c.y, c.value);
        EXPECT_EQ(gr.g.kentta[c.x][c.y], c.value);
        const Cell& cell = gr.rig.screen().at(c.col, c.row);
        EXPECT_EQ(cell.ch, 0xDC);
        EXPECT_EQ(cell.attr, c.attr) << c.x << "," << c.y;
    }
}

TEST(Graffamoodi, BlankFortyColumnsInNormalColours) {
    GameRig gr;
    gr.rig.m().textbackground(2);
    gr.rig.m().cprintf("x");
    gr.game.graffamoodi();
    EXPECT_EQ(gr.rig.screen().cols(), 40);
    EXPECT_EQ(gr.rig.screen().attribute(), 0x07);
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 40; ++col) ASSERT_EQ(gr.rig.screen().at(col, row), (Cell{' ', 0x07}));
    EXPECT_EQ(gr.rig.screen().cursor_col(), 1);
    EXPECT_EQ(gr.rig.screen().cursor_row(), 1);
}

}  // namespace
}  // namespace kuvero
