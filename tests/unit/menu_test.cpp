// The program's flow: start, the mode menu, the credits scroller, a game and
// what follows it, and the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_rig.hpp"
#include "shell/program.hpp"

namespace kuvero {
namespace {

using testing::Rig;
using testing::StopGame;
using testing::random_after;

// Holds one scripted run of the program: the demo goes into rig, and program works on what rig.m()
// hands out. rig must stay declared before program, since members are built in that order and
// program's constructor already uses rig. Both outlive run, so a test can read the screen, the
// files and the game state as the run left them.
class ProgramRig {
public:
    explicit ProgramRig(Demo demo) : rig(std::move(demo)), program(rig.m()) {}

    // True when the program ended by itself, through Esc at the menu.
    bool run() {
        // StopGame is thrown by the tests' own tick observers to leave a game early; it and Halt
        // both become a plain false here. Any other exception goes on to the test framework.
        try {
            program.main();
            return true;
        } catch (const Halt&) {
        } catch (const StopGame&) {
        }
        return false;
    }

    Rig rig;
    Program program;
};

// The end event is put behind the keys in the list, so callers give a time later than their last
// key. Without an end time the demo holds nothing but the keys.
Demo keys_then_end(const std::vector<std::pair<Millis, Key>>& keys, std::optional<Millis> end = std::nullopt) {
    Demo demo = Rig::keys_at(keys);
    if (end) demo.events.push_back({*end, DemoEvent::Kind::end, {}});
    return demo;
}

// Columns 1..36 of rows 15..19.
const std::string menu_lines[] = {
    std::string(7, ' ') + " Normaali peli: paina jotain ",
    std::string(7, ' ') + "    Hidas peli: paina 0      ",
    std::string(7, ' ') + " Taktiikkapeli: paina +      ",
    "     Taktiikkapeli II: paina -      ",
    std::string(7, ' ') + "       Lopetus: paina esc    ",
};

TEST(Menu, EscFirstSavesTheTableAndLeavesEightyColumns) {
    ProgramRig p(Rig::keys_at({{0, Key::plain(27)}}));
    ASSERT_TRUE(p.run());
    ASSERT_TRUE(p.rig.files().exists("kuvero.hi"));
    // Nine entries of 22 bytes each: 9 * 22 = 198.
    EXPECT_EQ(p.rig.files().get("kuvero.hi").size(), 198u);
    const Screen& s = p.rig.screen();
    EXPECT_EQ(s.cols(), 80);
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) ASSERT_EQ(s.at(col, row), (Cell{' ', 0x07})) << col << "," << row;
    EXPECT_EQ(s.cursor_col(), 1);
    EXPECT_EQ(s.cursor_row(), 1);
    ASSERT_FALSE(p.rig.speaker().empty());
    EXPECT_EQ(p.rig.speaker().front(), (testing::SpeakerChange{0, 0})) << "the speaker is switched off first";
    EXPECT_EQ(p.rig.m().random().state(), random_after(0).state()) << "a waiting key: no credits frame";
}

TEST(Menu, TableAndMenuLinesInLightGreyOnBlack) {
    ProgramRig p(keys_then_end({}, 45));
    ASSERT_FALSE(p.run());
    for (int i = 0; i < 5; ++i) {
        int row = 15 + i;
        EXPECT_EQ(p.rig.row_text(row, 1, 36), menu_lines[i]) << row;
        EXPECT_EQ(p.rig.screen().at(22, row).ch, ':') << row;
        // The text of row 18 starts in column 1, that of the other four rows in column 8; what
        // lies left of it is not the menu's to colour.
        int first = row == 18 ? 1 : 8;
        for (int col = first; col <= 36; ++col) EXPECT_EQ(p.rig.screen().at(col, row).attr, 0x07) << col;
    }
    // Rank r stands on row 4 + r, and the table starts with (10 - r) * 5 points: 45 for rank 1 on
    // row 5, 5 for rank 9 on row 13.
    EXPECT_EQ(p.rig.row_text(5, 1, 33), "    1. 45    ....................");
    EXPECT_EQ(p.rig.row_text(13, 1, 33), "    9. 5     ....................");
}

struct Frame {
    int number;         // frames drawn so far
    std::uint8_t attr;  // of row 1, columns 1..39
    std::string text;   // columns 1..39, empty when not checked
};

// The colours go round in fours (07, 0F, 07, 08) and the text in 73 phases. As 73 is 4 * 18 + 1,
// the last phase is light grey like the first, and the pulse starts again together with the text:
// frame 74 is 07, not 0F.
TEST(Credits, FramesScrollOneCharacterAndPulse) {
    const Frame frames[] = {
        {1, 0x07, " -  Kuvero v.1.2  -  Vapaa ohjelmisto  "},
        {2, 0x0F, "-  Kuvero v.1.2  -  Vapaa ohjelmisto  -"},
        {3, 0x07, ""},
        {4, 0x08, ""},
        {5, 0x07, ""},
        {35, 0x07, "sto  -  Palaute: katso ohjeet (README) "},
        {36, 0x08, "to  -  Palaute: katso ohjeet (README)  "},
        // Phase 73 and then phase 1 again: two light grey frames in a row.
        {73, 0x07, "  -  Kuvero v.1.2  -  Vapaa ohjelmisto "},
        {74, 0x07, " -  Kuvero v.1.2  -  Vapaa ohjelmisto  "},
    };
    for (const Frame& f : frames) {
        // Stopped during the wait of the frame after.
        ProgramRig p(keys_then_end({}, 40 * static_cast<Millis>(f.number) + 1));
        ASSERT_FALSE(p.run());
        if (!f.text.empty()) {
            EXPECT_EQ(p.rig.row_text(1, 1, 39), f.text) << f.number;
        }
        for (int col = 1; col <= 39; ++col) EXPECT_EQ(p.rig.screen().at(col, 1).attr, f.attr) << f.number;
        EXPECT_EQ(p.rig.screen().at(40, 1), (Cell{' ', 0x07})) << "column 40 is never written";
    }
}

TEST(Credits, OneDrawPerFrameAndNoFrameOnceAKeyWaits) {
    // Key time and the frames expected before it is noticed. A frame lasts 40 ms and a waiting key
    // is looked for between frames, so the count is the time over 40, rounded up: 40 gives 1, 41
    // gives 2, 100 gives 3.
    const std::pair<Millis, int> cases[] = {{0, 0}, {1, 1}, {40, 1}, {41, 2}, {80, 2}, {100, 3}};
    for (auto [key_time, frames] : cases) {
        ProgramRig p(Rig::keys_at({{key_time, Key::plain('n')}}));
        std::uint32_t state = 0;
        Millis clock = 0;
        p.program.game.set_tick_observer([&] {
            state = p.rig.m().random().state();
            clock = p.rig.m().clock();
            throw StopGame{};
        });
        p.run();
        // One random number goes to each credits frame and twenty to the game before its first
        // tick, which comes 75 ms after the last frame. A key at 100 therefore means 23 draws and
        // a clock of 195.
        EXPECT_EQ(state, random_after(frames + 20).state()) << key_time;
        EXPECT_EQ(clock, 40u * static_cast<Millis>(frames) + 75) << key_time;
    }
}

TEST(Menu, KeyChoosesTheMode) {
    // Three characters have a mode of their own. The rest stand for everything else that can be
    // typed: letters, another digit, space, Enter, a two-code key and a code above 127.
    const std::pair<Key, std::int8_t> cases[] = {
        {Key::plain('0'), mode_slow},     {Key::plain('+'), mode_tactics}, {Key::plain('-'), mode_tactics2},
        {Key::plain('a'), mode_normal},   {Key::plain('1'), mode_normal},  {Key::plain(' '), mode_normal},
        {Key::plain(13), mode_normal},    {Key::extended(59), mode_normal}, {Key::plain(0xC0), mode_normal},
    };
    for (auto [key, mode] : cases) {
        ProgramRig p(Rig::keys_at({{0, key}}));
        std::int8_t seen = -1;
        p.program.game.set_tick_observer([&] {
            seen = p.program.game_state.moodi;
            throw StopGame{};
        });
        p.run();
        EXPECT_EQ(seen, mode) << int(key.first) << "/" << int(key.second);
    }
}

// One key press has to serve twice, choosing normal at the menu and steering the game's first
// tick. Dropping waiting codes between the menu and the game would break this.
TEST(Menu, ArrowAtTheMenuStartsNormalAndSteersTheFirstTick) {
    ProgramRig p(Rig::keys_at({{0, Key::extended(72)}}));
    std::pair<int, int> head;
    p.program.game.set_tick_observer([&] {
        head = {p.program.game_state.mx[1], p.program.game_state.my[1]};
        throw StopGame{};
    });
    p.run();
    EXPECT_EQ(p.program.game_state.moodi, mode_normal);
    EXPECT_EQ(head, (std::pair{4, 4}));
    EXPECT_EQ(p.program.game_state.ompist, 1);
}

TEST(Menu, KeysDuringTheSweepAreDropped) {
    // First find where the game ends: no key in it, so the worm runs down
    // column 4 into the bottom wall.
    Millis last_tick = 0;
    int ticks = 0;
    {
        ProgramRig p(keys_then_end({{0, Key::plain('n')}}, 100000));
        p.program.game.set_tick_observer([&] {
            last_tick = p.rig.m().clock();
            ++ticks;
        });
        ASSERT_FALSE(p.run());
    }
    // An arrow typed during the sweep: neither of its codes reaches the menu.
    ProgramRig p(Rig::keys_at({{0, Key::plain('n')}, {last_tick + 100, Key::extended(72)}, {last_tick + 5000, Key::plain(27)}}));
    // An arrow that got through to the menu would start a second game and raise this count above
    // the first run's. The Esc comes 5000 ms after the last tick, late enough to miss the sweep
    // and end the program.
    int ticks_now = 0;
    p.program.game.set_tick_observer([&] { ++ticks_now; });
    EXPECT_TRUE(p.run());
    EXPECT_EQ(ticks_now, ticks);
}

// One final score and where it should land. pist is signed while the table compares and stores
// unsigned values, so negative scores rank at the top: -32768 is kept as 32768, and -16383 as
// 65536 - 16383 = 49153.
struct FinalCase {
    char mode_key;
    std::int16_t pist;
    int rank;  // 0 for no entry
    std::uint16_t stored;
};

TEST(Menu, FinalScoreAgainstTheNinthEntry) {
    const FinalCase cases[] = {
        {'n', 5, 0, 0},          // equal to the ninth does not qualify
        {'n', 6, 9, 6},
        {'0', 91, 2, 45},        // slow halves; equal to rank 1 stays above
        {'0', 1, 0, 0},
        {'0', 11, 0, 0},
        {'0', 13, 9, 6},
        {'n', -32768, 1, 32768},
        {'0', -32767, 1, 49153}, // halved toward zero: -16383
        {'+', 40, 3, 40},
    };
    for (const FinalCase& c : cases) {
        std::vector<std::pair<Millis, Key>> keys = {{0, Key::plain(static_cast<std::uint8_t>(c.mode_key))}};
        // Enter closes the name entry. It is sent for a qualifying score alone, because without a
        // name entry it would reach the menu and start another normal game.
        if (c.rank) keys.push_back({100000, Key::plain(13)});
        keys.push_back({100001, Key::plain(27)});
        ProgramRig p(Rig::keys_at(keys));
        // Set again at each tick, so whatever the game itself counts, the worm dies with this
        // score.
        p.program.game.set_tick_observer([&] { p.program.game_state.pist = c.pist; });
        ASSERT_TRUE(p.run()) << c.pist;
        const TableState& t = p.program.table_state;
        if (c.rank == 0) {
            for (int r = 1; r <= 9; ++r) EXPECT_EQ(t.pisteet[r], (10 - r) * 5) << c.pist;
            continue;
        }
        EXPECT_EQ(t.pisteet[c.rank], c.stored) << c.pist;
        // The entry reaches the file at the end.
        const auto& file = p.rig.files().get("kuvero.hi");
        // The score is stored high byte first at the start of its 22-byte entry: 49153 is C001 in
        // hex, giving C0 and then 01.
        EXPECT_EQ(file[22 * (c.rank - 1)], c.stored >> 8) << c.pist;
        EXPECT_EQ(file[22 * (c.rank - 1) + 1], c.stored & 0xFF) << c.pist;
    }
}

// No Enter is sent, so the twentieth letter must end the name entry by itself for the menu to
// appear again.
TEST(Menu, NextMenuIsDrawnOverWhatTheNameEntryLeft) {
    std::vector<std::pair<Millis, Key>> keys = {{0, Key::plain('n')}};
    const std::string name = "ABCDEFGHIJKLMNOPQRST";
    for (std::size_t i = 0; i < name.size(); ++i)
        keys.push_back({100000 + i, Key::plain(static_cast<std::uint8_t>(name[i]))});
    ProgramRig p(keys_then_end(keys, 200000));
    p.program.game.set_tick_observer([&] { p.program.game_state.pist = 100; });
    ASSERT_FALSE(p.run());
    // The name ran from column 23 of row 18 and wrapped after column 40. The menu text covers A to
    // N in columns 23 to 36, leaving OPQR behind it and ST at the start of row 19, where the menu
    // writes from column 8 on.
    EXPECT_EQ(p.rig.row_text(18, 1, 40), menu_lines[3] + "OPQR");
    EXPECT_EQ(p.rig.row_text(19, 1, 7), "ST     ");
    EXPECT_EQ(p.rig.row_text(19, 8, 36), menu_lines[4].substr(7));
    EXPECT_EQ(p.rig.row_text(5, 1, 33), "    1. 100   " + name);
    EXPECT_EQ(p.rig.row_text(6, 1, 33), "    2. 45    ....................");
}

}  // namespace
}  // namespace kuvero
