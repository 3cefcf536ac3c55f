// The next-rank indicator on row 23.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_rig.hpp"

namespace kuvero {
namespace {

using testing::GameRig;

// \x84 is ä in code page 437. The message has 31 characters and fills columns 5 to 35.
const std::string record_message = "---=== Enn\x84tys tulossa ! ===---";

class Indicator : public ::testing::Test {
protected:
    void SetUp() override { gr.setup(mode_tactics2); }

    // The score goes to `pist` and the indicator is asked again.
    void show(std::int16_t pist) {
        gr.g.pist = pist;
        gr.game.haamuraja();
    }
    std::string row() const { return gr.rig.row_text(23, 1, 40); }
    std::string rank_text() const { return gr.rig.row_text(23, 5, 13); }

    GameRig gr;
};

TEST_F(Indicator, GameStartShowsRankNineInYellow) {
    show(0);
    // Rank and score start at column 5 and the name takes columns 14 to 33. A score of 0 beats
    // nothing, so the lowest rank, 9, is the one to pass.
    EXPECT_EQ(row(), "    9. 5     ....................       ");
    for (int col = 5; col <= 8; ++col) EXPECT_EQ(gr.rig.screen().at(col, 23).attr, 0x0E) << col;
    for (int col = 14; col <= 33; ++col) EXPECT_EQ(gr.rig.screen().at(col, 23).attr, 0x0E) << col;
    EXPECT_EQ(gr.g.sijoitus, 9);
}

TEST_F(Indicator, RankToShowIsTheOneAboveTheBestBeaten) {
    struct Case {
        std::int16_t pist;
        std::string rank_text;
        std::int8_t sijoitus;
    };
    // With 31 points the best entry beaten is rank 4, holding 30, so rank 3 is shown. The loop
    // makes a new rig for each case because a sijoitus left from the case before could suppress
    // the drawing.
    const Case cases[] = {
        {5, "9. 5     ", 9},     // equal does not beat
        {6, "8. 10    ", 8},
        {31, "3. 35    ", 3},    // past several entries at once
        {45, "1. 45    ", 1},
        {-30000, "", 1},        // 35536 beats every entry: the record message
    };
    for (const Case& c : cases) {
        GameRig fresh;
        fresh.setup(mode_normal);
        fresh.g.pist = c.pist;
        fresh.game.haamuraja();
        if (c.rank_text.empty()) {
            EXPECT_EQ(fresh.rig.row_text(23, 5, 35), record_message) << c.pist;
            EXPECT_EQ(fresh.g.sijoitus, 0) << "the message leaves sijoitus as it was";
        } else {
            EXPECT_EQ(fresh.rig.row_text(23, 5, 13), c.rank_text) << c.pist;
            EXPECT_EQ(fresh.g.sijoitus, c.sijoitus) << c.pist;
        }
    }
}

TEST_F(Indicator, SameRankAgainDrawsNothing) {
    show(0);
    gr.rig.m().gotoxy(5, 23);
    // The mark tells whether the indicator draws: 3 points still mean rank 9, so it stays.
    // Printing it left the cursor at column 6, so column 5 afterwards is the indicator's own move.
    gr.rig.m().cprintf("#");
    show(3);
    EXPECT_EQ(gr.rig.screen().at(5, 23).ch, '#');
    EXPECT_EQ(gr.rig.screen().cursor_col(), 5) << "the cursor is moved all the same";
    EXPECT_EQ(gr.rig.screen().attribute(), 0x0E);
}

TEST_F(Indicator, RecordMessageIsDrawnOnEveryCall) {
    show(46);
    gr.rig.m().gotoxy(5, 23);
    gr.rig.m().cprintf("#");
    // 46 and 47 both beat the best entry, 45. No rank is remembered for the message, so it is
    // drawn again, over the mark.
    show(47);
    EXPECT_EQ(gr.rig.row_text(23, 5, 35), record_message);
}

TEST_F(Indicator, NamesComeFromTheTable) {
    const char name[] = "Ville Vallaton      ";
    for (int k = 1; k <= 20; ++k) gr.t.listanimi[8][k] = static_cast<std::uint8_t>(name[k - 1]);
    // Ranks 1 to 7 hold 65099 down to 65093. The score counts as unsigned, so -500 stands for
    // 65536 - 500 = 65036.
    for (int r = 1; r <= 7; ++r) gr.t.pisteet[r] = static_cast<std::uint16_t>(65100 - r);
    gr.t.pisteet[8] = 65000;
    show(-1);  // 65535 beats every entry
    EXPECT_EQ(row(), "    ---=== Enn\x84tys tulossa ! ===---     ");
    show(-500);  // 65036 beats 65000 but not 65093
    EXPECT_EQ(gr.rig.row_text(23, 5, 12), "7. 65093");
    EXPECT_EQ(gr.rig.row_text(23, 14, 33), std::string(20, '.'));
    show(-537);  // 64999 beats only rank 9
    EXPECT_EQ(gr.rig.row_text(23, 5, 12), "8. 65000");
    EXPECT_EQ(gr.rig.row_text(23, 14, 33), "Ville Vallaton      ");
}

TEST_F(Indicator, TableOutOfOrderTheSmallestRankBelowTheScoreDecides) {
    // 10 beats the 3 at rank 2 but not the 50 at rank 3. The smallest rank beaten is 2, so the one
    // above it, rank 1, is shown.
    gr.t.pisteet[1] = 100;
    gr.t.pisteet[2] = 3;
    gr.t.pisteet[3] = 50;
    show(10);
    EXPECT_EQ(rank_text(), "1. 100   ");
}

TEST_F(Indicator, FallingScoreLeavesTheEndOfALongerRankText) {
    show(6);
    EXPECT_EQ(rank_text(), "8. 10    ");
    // The four characters of "9. 5" go over the five of "8. 10", and the last 0 stays, which reads
    // as 50.
    show(5);
    EXPECT_EQ(rank_text(), "9. 50    ");
}

TEST_F(Indicator, FallingBackToTheSameRankKeepsTheRecordMessage) {
    show(45);
    ASSERT_EQ(gr.g.sijoitus, 1);
    show(46);
    // sijoitus is still 1 from the first call, since the message does not change it. 45 gives rank
    // 1 again, so nothing is drawn.
    show(45);
    EXPECT_EQ(gr.rig.row_text(23, 5, 35), record_message);
}

TEST_F(Indicator, FallingToAnotherRankDrawsOverTheMessage) {
    show(45);
    show(46);
    show(30);
    // "4. 30" and the name over the message; its characters stay in columns
    // 10 to 13 and 34 to 35.
    EXPECT_EQ(row(), "    4. 30= En....................--     ");
    EXPECT_EQ(gr.g.sijoitus, 4);
}

}  // namespace
}  // namespace kuvero
