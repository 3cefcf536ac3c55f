// Demo files and their headless replay.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "app/headless_run.hpp"
#include "support/rig.hpp"

namespace kuvero {
namespace {

using testing::Rig;

TEST(DemoFile, ReadsEveryKindOfLine) {
    const std::string table_hex(396, 'a');
    Demo d = parse_demo("kuvero-demo 1\n# a comment\n\n   \ntable " + table_hex + "\r\n0 key 27\n5 key 0 72\n5 snap\n9 end\n");
    ASSERT_TRUE(d.table.has_value());
    EXPECT_EQ(d.table->size(), 198u);
    EXPECT_EQ(d.table->front(), 0xAA);
    ASSERT_EQ(d.events.size(), 4u);
    EXPECT_EQ(d.events[0].key, Key::plain(27));
    EXPECT_EQ(d.events[1].key, Key::extended(72));
    EXPECT_EQ(d.events[1].t, 5u);
    EXPECT_EQ(d.events[2].kind, DemoEvent::Kind::snap);
    EXPECT_EQ(d.events[3].kind, DemoEvent::Kind::end);
    EXPECT_EQ(d.events[3].t, 9u);
}

TEST(DemoFile, MalformedLinesAreRefusedByNumber) {
    const std::pair<std::string, int> cases[] = {
        {"kuvero-demo 2\n0 key 27\n", 1},
        {"\nkuvero-demo 1\n", 1},
        {"", 1},
        {"kuvero-demo 1\nx key 27\n", 2},
        {"kuvero-demo 1\n-1 key 27\n", 2},
        {"kuvero-demo 1\n0 key 27\n5 key 256\n", 3},
        {"kuvero-demo 1\n5 key -1\n", 2},
        {"kuvero-demo 1\n5 key 0\n", 2},
        {"kuvero-demo 1\n5 key 7 9\n", 2},
        {"kuvero-demo 1\n5 key\n", 2},
        {"kuvero-demo 1\n9 snap\n8 key 27\n", 3},
        {"kuvero-demo 1\n5 jump\n", 2},
        {"kuvero-demo 1\n5\n", 2},
        {"kuvero-demo 1\n5 end now\n", 2},
        {"kuvero-demo 1\n# ok\ntable " + std::string(395, '0') + "\n", 3},
        {"kuvero-demo 1\ntable " + std::string(395, '0') + "g\n", 2},
        {"kuvero-demo 1\ntable " + std::string(396, '0') + "\ntable " + std::string(396, '0') + "\n", 3},
    };
    for (const auto& [text, line] : cases) {
        try {
            parse_demo(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const DemoError& e) {
            EXPECT_EQ(e.line(), line) << text;
            EXPECT_EQ(std::string(e.what()).rfind("line " + std::to_string(line) + ": ", 0), 0u) << e.what();
        }
    }
}

TEST(DemoFile, WrittenLinesReadBack) {
    std::vector<unsigned char> table(198, 0x5C);
    std::string text = demo_header(table) + demo_key_line(3, Key::plain(50)) + demo_key_line(7, Key::extended(80)) +
                       demo_end_line(11);
    Demo d = parse_demo(text);
    EXPECT_EQ(*d.table, table);
    ASSERT_EQ(d.events.size(), 3u);
    EXPECT_EQ(d.events[0].key, Key::plain(50));
    EXPECT_EQ(d.events[1].key, Key::extended(80));
    EXPECT_EQ(d.events[2].t, 11u);
}

TEST(Replay, GetchWithNoKeyLeftEndsTheReplay) {
    Rig rig(Rig::keys_at({{20, Key::plain('a')}}));
    EXPECT_EQ(rig.m().getch(), 'a');
    try {
        rig.m().getch();
        ADD_FAILURE() << "getch came back without a key";
    } catch (const Halt& h) {
        EXPECT_EQ(h.reason, Halt::Reason::keys_exhausted);
    }
}

TEST(Replay, EndLineStopsAtItsTime) {
    Demo d = Rig::keys_at({});
    d.events.push_back({500, DemoEvent::Kind::end, {}});
    Rig rig(d);
    try {
        for (int i = 0; i < 1000; ++i) rig.m().delay(7);
        ADD_FAILURE();
    } catch (const Halt& h) {
        EXPECT_EQ(h.reason, Halt::Reason::replay_end);
    }
    // The delay that would pass 500 is not made.
    EXPECT_EQ(rig.m().clock(), 497u);
}

TEST(Replay, WithoutAnEndLineTenMinutesAfterTheLastItem) {
    std::ostringstream out;
    Demo d = parse_demo("kuvero-demo 1\n1000 snap\n");
    HeadlessResult r = run_headless(d, out);
    EXPECT_FALSE(r.program_ended);
    EXPECT_LE(r.clock, 601000u);
    EXPECT_GE(r.clock, 601000u - 40) << "the credits ran until then";
}

TEST(Replay, SnapshotsAtTheirTimes) {
    std::ostringstream out;
    Demo d = parse_demo("kuvero-demo 1\n45 snap\n100 key 27\n150 snap\n200 snap\n300 end\n400 snap\n");
    HeadlessResult r = run_headless(d, out);
    EXPECT_TRUE(r.program_ended);
    std::string text = out.str();
    // Three snapshots (the one after the end line is not printed), 51 lines each.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 * 51);
    EXPECT_EQ(text.rfind("snap 45 40x25 ", 0), 0u);
    EXPECT_NE(text.find("\nsnap 150 80x25 cursor 1,1 attr 07\n"), std::string::npos);
    EXPECT_NE(text.find("\nsnap 200 80x25 cursor 1,1 attr 07\n"), std::string::npos);
    EXPECT_EQ(text.find("snap 400"), std::string::npos);
    // The first snapshot shows the first credits frame on row 1.
    EXPECT_NE(text.find("\n -  Kuvero v.1.2  -  Vapaa ohjelmisto   \n"), std::string::npos);
}

}  // namespace
}  // namespace kuvero
