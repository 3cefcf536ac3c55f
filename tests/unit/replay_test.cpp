// Demo files and their headless replay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/headless_run.hpp"
#include "app/play.hpp"
#include "demo/demo_keys.hpp"
#include "demo/demo_recorder.hpp"
#include "shell/program.hpp"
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
    StringSink out;
    Demo d = parse_demo("kuvero-demo 1\n1000 snap\n");
    HeadlessResult r = run_headless(d, out);
    EXPECT_FALSE(r.program_ended);
    EXPECT_LE(r.clock, 601000u);
    EXPECT_GE(r.clock, 601000u - 40) << "the credits ran until then";
}

TEST(Replay, SnapshotsAtTheirTimes) {
    StringSink out;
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

TEST(DemoFile, TimesPastTheLimitAreRefused) {
    const std::string past = std::to_string(demo_time_limit + 1);
    const std::string cases[] = {past, "1000000000000000000", "18446744073709551615", "18446744073709551616",
                                 "99999999999999999999999"};
    for (const std::string& t : cases) {
        try {
            parse_demo("kuvero-demo 1\n0 snap\n" + t + " key 27\n");
            ADD_FAILURE() << "accepted " << t;
        } catch (const DemoError& e) {
            EXPECT_EQ(e.line(), 3);
            EXPECT_NE(std::string(e.what()).find("past the last a demo may use"), std::string::npos) << e.what();
        }
    }
    Demo d = parse_demo("kuvero-demo 1\n" + std::to_string(demo_time_limit) + " end\n");
    EXPECT_EQ(d.events.at(0).t, demo_time_limit);
}

TEST(DemoFile, MessagesShowControlBytesEscaped) {
    const std::string cases[] = {"kuvero-demo 1\n\x1b]0;x\x07 key 27\n", "kuvero-demo 1\n5 \x1b[2J\n",
                                 "kuvero-demo 1\n5 key \x1b]52;c;aGk=\x07\n", "kuvero-demo 1\n5 key \x9b" "2J\n"};
    for (const std::string& text : cases) {
        try {
            parse_demo(text);
            ADD_FAILURE() << "accepted";
        } catch (const DemoError& e) {
            std::string what = e.what();
            EXPECT_TRUE(std::none_of(what.begin(), what.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f ||
                                                         static_cast<unsigned char>(c) >= 0x80; }))
                << what;
            EXPECT_TRUE(what.find("\\x1b") != std::string::npos || what.find("\\x9b") != std::string::npos) << what;
        }
    }
}

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// A word of any length is quoted by its start: a message stays one short
// line, whatever the file holds.
TEST(DemoFile, ALongWordIsQuotedByItsStart) {
    struct Case {
        std::string word;
        std::string quoted;  // what the message holds between its quotes
    };
    const std::string esc60(60, '\x1b');
    const std::string esc60_shown = repeat("\\x1b", 60);
    const Case cases[] = {
        {std::string(60, 'k'), std::string(60, 'k')},                    // whole, at the limit
        {std::string(61, 'k'), std::string(60, 'k') + "\xe2\x80\xa6"},  // one past: cut
        {std::string(5'000'000, '\x1b'), esc60_shown + "\xe2\x80\xa6"},
        {esc60, esc60_shown},
        // Characters, not bytes, and never one cut in two.
        {std::string(40, 'a') + repeat("\xc3\xa4", 30), std::string(40, 'a') + repeat("\xc3\xa4", 20) + "\xe2\x80\xa6"},
    };
    for (const Case& c : cases) {
        try {
            parse_demo("kuvero-demo 1\n5 " + c.word + "\n");
            ADD_FAILURE() << "accepted";
        } catch (const DemoError& e) {
            EXPECT_EQ(std::string(e.what()), "line 2: unknown item '" + c.quoted + "'") << c.word.size() << " bytes";
        }
    }
}

// Without an end line a replay stops ten minutes after the last item, and
// for a demo built with a time near the top of the clock that must not wrap
// round to a moment long past.
TEST(DemoKeysEnd, TenMinutesAfterTheLastItemWithoutWrapping) {
    const Millis top = ~Millis{0};
    const std::pair<Millis, Millis> cases[] = {
        {0, DemoKeys::idle_limit},
        {1000, 1000 + DemoKeys::idle_limit},
        {demo_time_limit, demo_time_limit + DemoKeys::idle_limit},
        {top - DemoKeys::idle_limit, top},
        {top - DemoKeys::idle_limit + 1, top},
        {top, top},
    };
    for (const auto& [last, end] : cases) {
        Demo d;
        d.events.push_back({last, DemoEvent::Kind::snap, {}});
        EXPECT_EQ(DemoKeys(d).end(), end) << last;
    }
}

// A recorded game has no snap lines: its replay shows where it ended, once.
TEST(Replay, WithoutSnapLinesTheFinalScreenAtTheLastClock) {
    struct Case {
        std::string demo;
        std::string shape;  // the rest of the header line
        bool program_ended;
    };
    const Case cases[] = {
        // Esc at the menu: the program clears the screen in 80 columns.
        {"kuvero-demo 1\n100 key 27\n", " 80x25 cursor 1,1 attr 07\n", true},
        // The end line stops the credits on the menu.
        {"kuvero-demo 1\n1000 end\n", " 40x25 ", false},
        // An Esc the credits have not looked for yet when the end line comes.
        {"kuvero-demo 1\n50 key 27\n51 end\n", " 40x25 ", false},
    };
    for (const Case& c : cases) {
        StringSink out;
        std::vector<Millis> pictures;  // and the same screen for a picture
        HeadlessResult r = run_headless(parse_demo(c.demo), out, {}, [&](Millis t, const Screen&) {
            pictures.push_back(t);
        });
        EXPECT_EQ(r.program_ended, c.program_ended) << c.demo;
        EXPECT_EQ(pictures, std::vector<Millis>{r.clock}) << c.demo;
        const std::string text = out.str();
        const std::string header = "snap " + std::to_string(r.clock) + c.shape;
        EXPECT_EQ(text.substr(0, header.size()), header) << c.demo;
        // One snapshot: a header line and 50 lines.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 51) << c.demo;
        EXPECT_EQ(text.find("\nsnap "), std::string::npos);
    }
}

// The recorded games of the end-to-end tests, their snap lines left out: the
// pictures are then the field the moment the worm hits (the clock of the
// game's last tick, before the closing sweep), the name prompt (the sweep's
// 200 tones of 2 ms later), and the final screen.
TEST(Replay, WithoutSnapLinesEachGameEndAndNamePrompt) {
    struct Case {
        const char* file;
        bool name_prompt;
    };
    for (const Case& c : {Case{"normal_game", false}, Case{"tactics2_name", true}}) {
        std::ifstream in(std::string(KUVERO_E2E_DEMOS) + "/" + c.file + ".demo");
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        Demo demo = parse_demo(text);
        std::erase_if(demo.events, [](const DemoEvent& e) { return e.kind == DemoEvent::Kind::snap; });

        StringSink out;
        HeadlessDevice device(demo, out);
        std::vector<std::pair<Millis, Screen>> pictures;
        device.set_snapshot_listener([&](Millis t, const Screen& screen) { pictures.emplace_back(t, screen); });
        MemoryFiles files;
        if (demo.table) files.set(table_file_name, *demo.table);
        Machine machine(device, files);
        Program program(machine);
        std::vector<std::pair<Millis, Screen>> ticks;
        program.game.set_tick_observer([&] { ticks.emplace_back(machine.clock(), machine.screen()); });
        program.main();

        ASSERT_FALSE(ticks.empty()) << c.file;
        const auto& [hit, field] = ticks.back();
        ASSERT_EQ(pictures.size(), c.name_prompt ? 2u : 1u) << c.file;
        EXPECT_EQ(pictures[0].first, hit) << c.file;
        EXPECT_EQ(pictures[0].second, field) << c.file << ": not the field as the last tick left it";
        EXPECT_EQ(hit, 2380u) << c.file;  // the key read at 120, the set-up, 30 ticks of 75 ms
        if (c.name_prompt) {
            EXPECT_EQ(pictures[1].first, hit + 200 * 2) << c.file;
            const Screen& prompt = pictures[1].second;
            std::string row;
            for (int col = 1; col <= 22; ++col) row.push_back(static_cast<char>(prompt.at(col, 18).ch));
            EXPECT_EQ(row, "Sait nimesi listalle> ");
            EXPECT_EQ(prompt.cursor_col(), 23);
            EXPECT_EQ(prompt.cursor_row(), 18);
        }
        EXPECT_EQ(out.str().find("snap " + std::to_string(hit) + " 40x25 "), 0u) << c.file;
    }
}

// Every so many ms of clock, merged with the snap lines (one snapshot where
// both fall on one millisecond), and none after the program has ended.
TEST(Replay, SnapshotsEverySoManyMs) {
    struct Case {
        std::string demo;
        Millis every;
        std::vector<Millis> times;
    };
    const Case cases[] = {
        // Esc read at 120, when the third credits frame is done.
        {"kuvero-demo 1\n100 key 27\n400 end\n", 40, {40, 80, 120}},
        {"kuvero-demo 1\n60 snap\n80 snap\n100 key 27\n400 end\n", 40, {40, 60, 80, 120}},
        // Stopped by the end line within a credits frame: the screen stood
        // as it was until then.
        {"kuvero-demo 1\n130 end\n", 25, {25, 50, 75, 100, 125}},
    };
    for (const Case& c : cases) {
        StringSink out;
        HeadlessDevice device(parse_demo(c.demo), out, c.every);
        std::vector<Millis> times;
        device.set_snapshot_listener([&](Millis t, const Screen&) { times.push_back(t); });
        MemoryFiles files;
        Machine machine(device, files);
        Program program(machine);
        try {
            program.main();
            device.finish(machine.screen());
        } catch (const Halt&) {
        }
        EXPECT_EQ(times, c.times) << c.demo;
    }
}

class RecorderFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("kuvero-recorder-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::filesystem::path dir_;
};

TEST_F(RecorderFile, AnExistingFileIsKeptUnlessOverwriteIsAsked) {
    const auto path = dir_ / "game.demo";
    std::ofstream(path) << "an earlier game\n";
    std::string why;
    EXPECT_EQ(DemoRecorder::create(path.string(), false, why), nullptr);
    EXPECT_NE(why.find("--force"), std::string::npos) << why;
    EXPECT_NE(why.find("game.demo"), std::string::npos) << why;
    EXPECT_EQ(read(path), "an earlier game\n");

    auto recorder = DemoRecorder::create(path.string(), true, why);
    ASSERT_NE(recorder, nullptr);
    recorder->start(std::nullopt);
    recorder->key(5, Key::plain(27));
    recorder->end(6);
    EXPECT_TRUE(recorder->finish(why));
    EXPECT_EQ(read(path), "kuvero-demo 1\n5 key 27\n6 end\n");
}

TEST_F(RecorderFile, ANewFileIsMadeAndFailuresSayWhy) {
    std::string why;
    auto fresh = DemoRecorder::create((dir_ / "new.demo").string(), false, why);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->finish(why));
    EXPECT_EQ(read(dir_ / "new.demo"), "");

    // A game that never started leaves no recording behind.
    auto unused = DemoRecorder::create((dir_ / "unused.demo").string(), false, why);
    ASSERT_NE(unused, nullptr);
    unused->start(std::nullopt);
    unused->discard();
    EXPECT_FALSE(std::filesystem::exists(dir_ / "unused.demo"));

    EXPECT_EQ(DemoRecorder::create((dir_ / "no" / "such.demo").string(), false, why), nullptr);
    EXPECT_NE(why.find("No such file or directory"), std::string::npos) << why;

    auto full = DemoRecorder::create("/dev/full", true, why);
    ASSERT_NE(full, nullptr);
    full->start(std::nullopt);
    full->end(1);
    EXPECT_FALSE(full->finish(why));
    EXPECT_NE(why.find("/dev/full: No space left on device"), std::string::npos) << why;
}

TEST_F(RecorderFile, AnOverwrittenRecordingStaysUntilTheGameStarts) {
    const auto path = dir_ / "game.demo";
    std::ofstream(path) << "an earlier game\n";
    std::string why;
    // The front-end could not start: the earlier recording is still there.
    auto unused = DemoRecorder::create(path.string(), true, why);
    ASSERT_NE(unused, nullptr) << why;
    EXPECT_EQ(read(path), "an earlier game\n");
    unused->discard();
    EXPECT_EQ(read(path), "an earlier game\n");

    // Once started, the new recording replaces it.
    auto used = DemoRecorder::create(path.string(), true, why);
    ASSERT_NE(used, nullptr) << why;
    EXPECT_EQ(read(path), "an earlier game\n");
    used->start(std::nullopt);
    used->end(3);
    EXPECT_TRUE(used->finish(why)) << why;
    EXPECT_EQ(read(path), "kuvero-demo 1\n3 end\n");
}

TEST_F(RecorderFile, ADirectoryIsSaidToBeOne) {
    for (bool overwrite : {false, true}) {
        std::string why;
        EXPECT_EQ(DemoRecorder::create(dir_.string(), overwrite, why), nullptr);
        EXPECT_EQ(why, "cannot write " + dir_.string() + ": Is a directory") << (overwrite ? "--force" : "");
        EXPECT_TRUE(std::filesystem::is_directory(dir_));
    }
}

// A table file that never ends: each byte read is counted.
class EndlessTable : public FileSystem {
public:
    class Reader : public File {
    public:
        explicit Reader(std::size_t& count) : count_(count) {}
        int fgetc() override { return count_ < (std::size_t{1} << 24) ? (++count_, 'x') : -1; }
        void fputc(int) override {}
        bool fclose() override { return true; }

    private:
        std::size_t& count_;
    };
    std::unique_ptr<File> open_read(const std::string&) override { return std::make_unique<Reader>(read); }
    std::unique_ptr<File> open_write(const std::string&) override { return nullptr; }
    std::size_t read = 0;
};

// The game's table once loaded, as play() tells it to a recording.
struct Told {
    int times = 0;
    std::optional<Bytes> table;
};

Told table_told(FileSystem& files) {
    const Demo demo = parse_demo("kuvero-demo 1\n10 key 27\n");
    StringSink out;
    HeadlessDevice device(demo, out);
    Told told;
    PlayHooks hooks;
    hooks.table_loaded = [&](const std::optional<Bytes>& table) {
        ++told.times;
        told.table = table;
    };
    play(device, files, hooks);
    return told;
}

TEST(RecordedTable, TheTableAsTheGameLoadedIt) {
    MemoryFiles none;
    Told told = table_told(none);
    EXPECT_EQ(told.times, 1);
    EXPECT_FALSE(told.table) << "no file: the game's defaults, which a replay fills in the same";

    // A short file reads on as -1s (a score of -257, names of 255s): the
    // bytes a save of it writes.
    MemoryFiles short_file;
    short_file.set(table_file_name, {0x00, 0x05, 'A'});
    told = table_told(short_file);
    Bytes padded(table_file_size, 0xFF);
    padded[0] = 0x00;
    padded[1] = 0x05;
    padded[2] = 'A';
    for (int rank = 1; rank < table_ranks; ++rank) padded[static_cast<std::size_t>(22 * rank)] = 0xFE;
    ASSERT_TRUE(told.table);
    EXPECT_EQ(*told.table, padded);

    EndlessTable endless;
    told = table_told(endless);
    ASSERT_TRUE(told.table);
    EXPECT_EQ(*told.table, Bytes(table_file_size, 'x'));
    EXPECT_LE(endless.read, static_cast<std::size_t>(table_file_size) + 1) << "bytes read of a table file";
}

// A table file whose save, as a save on a disk does, finds a table that
// another game kept beside the file when it could not save.
class KeptBeside : public FileSystem {
public:
    KeptBeside(Bytes file, Bytes kept) : file_(std::move(file)), kept_(std::move(kept)) {}

    class Writer : public File {
    public:
        explicit Writer(KeptBeside& files) : files_(files) {}
        int fgetc() override { return -1; }
        void fputc(int byte) override { bytes_.push_back(static_cast<unsigned char>(byte)); }
        bool fclose() override {
            files_.file_ = merge_ ? merge_(files_.file_, {files_.kept_}) : bytes_;
            return true;
        }

    private:
        KeptBeside& files_;
        Bytes bytes_;
    };
    std::unique_ptr<File> open_read(const std::string&) override { return read_from_memory(file_); }
    std::unique_ptr<File> open_write(const std::string&) override { return std::make_unique<Writer>(*this); }

private:
    Bytes file_;
    Bytes kept_;
};

Bytes table_of_scores(std::uint16_t score) {
    Bytes bytes;
    for (int rank = 0; rank < table_ranks; ++rank) {
        bytes.push_back(static_cast<unsigned char>(score >> 8));
        bytes.push_back(static_cast<unsigned char>(score & 0xFF));
        bytes.insert(bytes.end(), name_length, 'k');
    }
    return bytes;
}

std::vector<Millis> entries_made(Device& device, FileSystem& files, std::optional<Bytes>* loaded = nullptr) {
    std::vector<Millis> entries;
    PlayHooks hooks;
    hooks.entry_made = [&](const TableEntryMade& e) { entries.push_back(e.entered); };
    if (loaded) hooks.table_loaded = [&](const std::optional<Bytes>& table) { *loaded = table; };
    play(device, files, hooks);
    return entries;
}

// The entries another game kept beside the file join the table at the
// load's save: a recording that started from the file as it was would
// replay a game that made the table (from scores of 0) where the live one
// did not (against the kept scores of 5), and every key after it would go
// elsewhere. The recording starts from the table the game holds.
TEST(RecordedTable, EntriesKeptBesideTheFileAreInTheRecording) {
    std::ifstream in(std::string(KUVERO_E2E_DEMOS) + "/tactics2_name.demo");
    std::stringstream text;
    text << in.rdbuf();
    const Demo keys = parse_demo(text.str());
    ASSERT_TRUE(keys.table);

    KeptBeside live_files(*keys.table, table_of_scores(5));
    StringSink out;
    HeadlessDevice live(keys, out);
    std::optional<Bytes> recorded;
    const std::vector<Millis> live_entries = entries_made(live, live_files, &recorded);
    EXPECT_TRUE(live_entries.empty()) << "a score of 1 against nine of 5";
    ASSERT_TRUE(recorded);
    EXPECT_EQ(*recorded, table_of_scores(5));

    auto replayed = [&](const Bytes& table) {
        Demo demo = keys;
        demo.table = table;
        MemoryFiles files;
        files.set(table_file_name, table);
        StringSink snapshots;
        HeadlessDevice replay(demo, snapshots);
        return entries_made(replay, files);
    };
    EXPECT_EQ(replayed(*recorded), live_entries);
    EXPECT_NE(replayed(*keys.table), live_entries) << "the file as it was would not tell the kept entries";
}

}  // namespace
}  // namespace kuvero
