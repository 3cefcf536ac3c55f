// The hall's replay of a submitted demo, and its answers: what a game in a
// demo scores, names as they were typed, the bounds, and refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/play.hpp"
#include "console/files.hpp"
#include "console/text_sink.hpp"
#include "devices/headless/headless_device.hpp"
#include "hall/hall.hpp"
#include "hall/verify.hpp"
#include "pilot.hpp"
#include "table/state.hpp"
#include "table/table.hpp"

namespace kuvero::hall {
namespace {

using nlohmann::json;

// Binary mode keeps the bytes as they are in the file, which the comparison with a stored demo
// depends on. A file that can't be opened gives an empty string, and the failure shows up in the
// caller's checks.
std::string read_demo(const std::string& name) {
    std::ifstream in(std::string(KUVERO_DEMOS) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A tactics II game from a zero table that eats one apple, then the name keys.
std::string one_apple_then_name(const std::vector<int>& name_keys) {
    // The recorded name keys, from 5000 ms up to the Esc at 6000, are cut out and the new ones go
    // in at 5000, 5001 and so on, which leaves room for 1000. Both marks must stay in the demo
    // file: without the second, substr throws.
    std::string demo = read_demo("tactics2_name.demo");
    const auto at = demo.find("5000 key 65");
    const auto end = demo.find("6000 key 27");
    std::string keys;
    Millis t = 5000;
    for (int k : name_keys) keys += std::to_string(t++) + " key " + std::to_string(k) + "\n";
    return demo.substr(0, at) + keys + demo.substr(end);
}

constexpr auto cpu = std::chrono::milliseconds(2000);

TEST(Verify, FindsTheGameThatMadeTheTable) {
    Verdict v = verify_demo(read_demo("tactics2_name.demo"), cpu);
    ASSERT_EQ(v.outcome, Verdict::Outcome::games) << v.message;
    ASSERT_EQ(v.games.size(), 1u);
    EXPECT_EQ(v.games[0].mode, "tactics2");
    EXPECT_EQ(v.games[0].score, 1);
    EXPECT_EQ(v.games[0].name, "Ac");  // A, b, Backspace, c
    EXPECT_GT(v.games[0].began, 0u);
    EXPECT_EQ(v.games[0].entered, 5004u);
}

TEST(Verify, GamesThatMissTheTableAreNotListed) {
    for (const char* name : {"normal_game.demo", "esc_first.demo"}) {
        Verdict v = verify_demo(read_demo(name), cpu);
        EXPECT_EQ(v.outcome, Verdict::Outcome::no_game) << name;
        EXPECT_TRUE(v.games.empty());
    }
}

// Games the pilot plays in every mode, from a table of zeros so each one
// makes it: each listed, in order, with the score and the name the game's
// own table keeps for it when the replay saves it.
TEST(Verify, EveryGameOfAPlayedDemoWithItsScore) {
    pilot::Options options;
    options.games = 4;
    options.modes = "x0+-";
    options.game_limit = 60000;
    options.table = std::vector<unsigned char>(table_file_size, 0);
    // A record is two score bytes and then the name. Dots are the fill of a name, so the zero
    // scores get dotted names and not zero bytes.
    for (int r = 0; r < table_ranks; ++r)
        for (int j = 0; j < name_length; ++j) (*options.table)[static_cast<std::size_t>(r * record_size + 2 + j)] = '.';
    pilot::Result run = pilot::fly(options);
    Verdict v = verify_demo(run.demo_text, cpu);
    ASSERT_EQ(v.outcome, Verdict::Outcome::games) << v.message;
    ASSERT_EQ(v.games.size(), run.games.size());

    // The same demo is played again through play() itself, over a table in memory, so the verdict
    // is compared with what the game saves and not with the verifier's own account.
    MemoryFiles files;
    files.set(table_file_name, *options.table);
    NullSink out;
    HeadlessDevice device(run.demo, out);
    play(device, files);
    const std::vector<unsigned char>& saved = files.get(table_file_name);
    const char* modes[] = {"normal", "slow", "tactics", "tactics2"};
    for (std::size_t i = 0; i < v.games.size(); ++i) {
        EXPECT_EQ(v.games[i].mode, modes[i]);
        EXPECT_LT(v.games[i].began, v.games[i].entered);
        if (i > 0) {
            EXPECT_GT(v.games[i].began, v.games[i - 1].entered);
        }
        bool in_table = false;
        // A later game can push an earlier one down, so every rank is searched. The score is
        // stored high byte first: bytes 1 and 44 make 300. The name is compared over its listed
        // length, since dots may follow it; this suits ASCII names, where the code page and UTF-8
        // agree.
        for (int r = 0; r < table_ranks; ++r) {
            const unsigned char* record = &saved[static_cast<std::size_t>(r * record_size)];
            const std::string name(record + 2, record + 2 + v.games[i].name.size());
            in_table |= record[0] * 256 + record[1] == v.games[i].score && name == v.games[i].name;
        }
        EXPECT_TRUE(in_table) << v.games[i].mode << " " << v.games[i].score << " " << v.games[i].name;
    }
}

TEST(Verify, NamesAreTheirGlyphsWithMarkupAsText) {
    // <b>&, Esc and Ctrl+K are name characters; the code page shows them.
    Verdict v = verify_demo(one_apple_then_name({'<', 'b', '>', '&', 27, 11, 13}), cpu);
    ASSERT_EQ(v.outcome, Verdict::Outcome::games) << v.message;
    EXPECT_EQ(v.games[0].name, "<b>&\u2190\u2642");
    // Dots typed at the end are the table's own fill: they go.
    v = verify_demo(one_apple_then_name({'x', '.', '.', 13}), cpu);
    EXPECT_EQ(v.games[0].name, "x");
    // A full name: its twentieth character is the mode's mark, not listed.
    std::vector<int> long_name(21, 'z');
    v = verify_demo(one_apple_then_name(long_name), cpu);
    EXPECT_EQ(v.games[0].name, std::string(19, 'z'));
}

TEST(Verify, TheClockAndTheCpuAreBounded) {
    // Past seven days the parser refuses the demo.
    Verdict v = verify_demo("kuvero-demo 1\n604800001 key 27\n", cpu);
    EXPECT_EQ(v.outcome, Verdict::Outcome::malformed);
    EXPECT_NE(v.message.find("line 2"), std::string::npos) << v.message;
    // Seven days of the credits waiting for a key: stopped at its CPU bound.
    v = verify_demo("kuvero-demo 1\n604800000 key 27\n", std::chrono::milliseconds(30));
    EXPECT_EQ(v.outcome, Verdict::Outcome::too_long);
    EXPECT_TRUE(v.games.empty());
    EXPECT_LT(v.cpu, std::chrono::milliseconds(1000));
}

class HallAnswers : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps apart test processes that run at the same time. Cases of one
        // process use the same path in turn, which works because TearDown removes it.
        dir_ = std::filesystem::temp_directory_path() / ("kuvero-hall-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        store_ = open_sqlite_store((dir_ / "hall.db").string());
        hall_ = std::make_unique<Hall>(*store_, cpu);
    }
    void TearDown() override {
        // The hall was built on *store_, so it goes first; the store then closes its file before
        // the directory is removed.
        hall_.reset();
        store_.reset();
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<Hall> hall_;
};

TEST_F(HallAnswers, AcceptedOnceThenTheSameIds) {
    Answer a = hall_->submit(read_demo("tactics2_name.demo"));
    ASSERT_EQ(a.status, 201) << a.body;
    json j = json::parse(a.body);
    ASSERT_EQ(j["games"].size(), 1u);
    EXPECT_EQ(j["games"][0]["mode"], "tactics2");
    EXPECT_EQ(j["games"][0]["score"], 1);
    EXPECT_EQ(j["games"][0]["name"], "Ac");
    EXPECT_EQ(j["games"][0]["rank"], 1);
    Answer again = hall_->submit(read_demo("tactics2_name.demo"));
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(json::parse(again.body)["games"][0]["id"], j["games"][0]["id"]);

    json list = json::parse(hall_->best("tactics2", "").body);
    EXPECT_EQ(list["mode"], "tactics2");
    ASSERT_EQ(list["entries"].size(), 1u);
    EXPECT_EQ(list["entries"][0]["id"], j["games"][0]["id"]);
    const std::string id = std::to_string(j["games"][0]["id"].get<long>());
    EXPECT_EQ(hall_->demo(id).body, read_demo("tactics2_name.demo"));
    EXPECT_EQ(hall_->demo(id).content_type, "text/plain");
    EXPECT_EQ(json::parse(hall_->game(id).body)["name"], "Ac");
}

TEST_F(HallAnswers, BadBodiesAreRefused) {
    struct Case {
        std::string body;
        int status;
        const char* says;
    };
    std::string invalid_utf8 = "kuvero-demo 1\n100 key \xc3\x28\n";
    // One byte over the limit is enough for 413. The PNG body is given its length, 14, because the
    // zero byte in it would otherwise end the string early. The last body is well formed, with its
    // time exactly at seven days, so it is the CPU bound that refuses it.
    const Case cases[] = {
        {"", 400, "empty"},
        {std::string(max_demo_bytes + 1, 'a'), 413, "1 MiB"},
        {std::string("\x89PNG garbage\x00\xff", 14), 400, "line 1"},
        {invalid_utf8, 400, "line 2"},
        {read_demo("normal_game.demo"), 422, "no game"},
        {"kuvero-demo 1\n604800000 key 27\n", 422, "CPU"},
    };
    // The 30 ms bound lets the last case be refused soon. Both halls use one store, so the check
    // through hall_ at the end would see anything `strict` had kept under normal.
    Hall strict(*store_, std::chrono::milliseconds(30));
    for (const Case& c : cases) {
        Answer a = strict.submit(c.body);
        EXPECT_EQ(a.status, c.status) << c.says;
        std::string message = json::parse(a.body)["error"];
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
    EXPECT_TRUE(json::parse(hall_->best("normal", "").body)["entries"].empty());
}

// The count goes from 1 to 100 and must be a number with nothing after it. An empty mode is
// accepted, but an unknown one is not.
TEST_F(HallAnswers, QueriesOutOfRange) {
    EXPECT_EQ(hall_->best("chess", "").status, 400);
    EXPECT_EQ(hall_->best("normal", "0").status, 400);
    EXPECT_EQ(hall_->best("normal", "101").status, 400);
    EXPECT_EQ(hall_->best("normal", "1x").status, 400);
    EXPECT_EQ(hall_->best("", "100").status, 200);
    EXPECT_EQ(hall_->game("99").status, 404);
    // Twenty nines do not fit in 64 bits. The number is answered like an id that no game has, not
    // as a bad request.
    EXPECT_EQ(hall_->demo("99999999999999999999").status, 404);
}

TEST(Gate, TurnsAwayWhatTheQueueCannotHold) {
    ReplayGate gate(1, 1);
    ASSERT_TRUE(gate.enter());  // running
    // The main thread holds the one running place. It must not ask again until the waiter has the
    // one queue place, or it would take that place itself and wait for a leave() that it alone can
    // make. in_line() counts both places, hence the 2 in the loop.
    std::thread waiter([&] {
        EXPECT_TRUE(gate.enter());  // waits for the first
        gate.leave();
    });
    while (gate.in_line() < 2) std::this_thread::yield();
    EXPECT_FALSE(gate.enter());  // the queue is full
    gate.leave();
    waiter.join();
    EXPECT_TRUE(gate.enter());
    gate.leave();
}

TEST(Rate, ABurstThenTurnedAway) {
    RateLimit rate(3);
    EXPECT_EQ(rate.check("a"), 0);
    EXPECT_EQ(rate.check("a"), 0);
    EXPECT_EQ(rate.check("a"), 0);
    // The fourth check in a row goes past the burst of three and returns a wait instead of 0.
    const int wait = rate.check("a");
    EXPECT_GE(wait, 1);
    EXPECT_LE(wait, 21);
    EXPECT_EQ(rate.check("b"), 0);  // each address its own
    EXPECT_EQ(RateLimit(0).check("a"), 0);
}

}  // namespace
}  // namespace kuvero::hall
