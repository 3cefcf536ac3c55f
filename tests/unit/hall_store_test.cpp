// The hall's stores: the same cases on an SQLite file and on a PostgreSQL
// cluster the test starts itself; and two stores on one database, as two
// servers would have.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hall/store.hpp"
#include "support/postgres_cluster.hpp"

namespace kuvero::hall {
namespace {

// Built by the first call and shared by the cases after it, as a function-local static is. The
// SQLite cases don't call this, so a run of those alone starts no PostgreSQL.
testing::PostgresCluster& cluster() {
    static testing::PostgresCluster c;
    return c;
}

VerifiedGame game(const std::string& mode, int score, const std::string& name) {
    return {mode, score, name, 100, 2000};
}

// Each case gets a fresh database, and can open it again (a second server).
class StoreTest : public ::testing::TestWithParam<std::string> {
protected:
    // The serial number gives each case of this process its own database. The SQLite directory
    // also carries the process id, since other test processes share the temporary directory; the
    // PostgreSQL name needs the number alone, as the cluster belongs to this process.
    void SetUp() override {
        static int serial = 0;
        ++serial;
        if (GetParam() == "sqlite") {
            dir_ = std::filesystem::temp_directory_path() / ("kuvero-store-" + std::to_string(getpid()) + "-" + std::to_string(serial));
            std::filesystem::create_directories(dir_);
            url_ = "sqlite:" + (dir_ / "hall.db").string();
        } else {
            // A skip here returns from SetUp with store_ still null. The body of the case is then
            // not run, but TearDown is.
            if (!cluster().running()) GTEST_SKIP() << "no PostgreSQL: " << cluster().why_not();
            const std::string db = "case" + std::to_string(serial);
            ASSERT_TRUE(cluster().create_database(db));
            url_ = cluster().url(db);
        }
        store_ = open_store(url_);
    }
    // The store is closed before the directory holding its file is deleted. After a PostgreSQL
    // case dir_ is empty, and the check keeps remove_all away from an empty path.
    void TearDown() override {
        store_.reset();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    std::unique_ptr<Store> store_;
    std::string url_;
    std::filesystem::path dir_;
};

TEST_P(StoreTest, KeepsADemoOnceWithItsGames) {
    const std::string demo = "kuvero-demo 1\n# one\n";
    auto first = store_->add_demo(digest_of(demo), demo, {game("normal", 50, "Ann"), game("slow", 8, "Bo")},
                                  "2026-12-25T08:00:00Z");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].mode, "normal");
    EXPECT_EQ(first[0].score, 50);
    EXPECT_EQ(first[0].name, "Ann");
    EXPECT_EQ(first[0].rank, 1);
    EXPECT_EQ(first[1].mode, "slow");
    EXPECT_EQ(first[0].began, 100u);
    EXPECT_EQ(first[0].entered, 2000u);
    EXPECT_EQ(first[0].when, "2026-12-25T08:00:00Z");

    // The same bytes again: the same games, nothing added.
    auto again = store_->add_demo(digest_of(demo), demo, {game("normal", 50, "Ann"), game("slow", 8, "Bo")}, "later");
    // The second call passes another time, "later", and still gets the first ids, so a demo is
    // known by its bytes and not by when it came.
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].id, first[0].id);
    EXPECT_EQ(again[1].id, first[1].id);
    auto found = store_->find_demo(digest_of(demo));
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)[1].id, first[1].id);
    EXPECT_FALSE(store_->find_demo(digest_of("other")));
    EXPECT_EQ(store_->best("normal", 20).size(), 1u);
}

TEST_P(StoreTest, ListsBestFirstWithTiesByEarlierSubmission) {
    // By score the games come out as 1, 3, 2, 0, 4. The two thirties differ in order of sending,
    // which decides the tie; the 5 falls outside the best three but still has rank 5.
    const int scores[] = {10, 30, 20, 30, 5};
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 5; ++i) {
        const std::string demo = "demo " + std::to_string(i);
        ids.push_back(store_->add_demo(digest_of(demo), demo, {game("tactics", scores[i], "p" + std::to_string(i))},
                                       utc_now())[0].id);
    }
    // A higher score in another mode must not push the tactics games down; with the modes mixed it
    // would take rank 1.
    store_->add_demo(digest_of("x"), "x", {game("normal", 1000, "other mode")}, utc_now());
    auto best = store_->best("tactics", 3);
    ASSERT_EQ(best.size(), 3u);
    EXPECT_EQ(best[0].id, ids[1]);  // 30, first sent
    EXPECT_EQ(best[1].id, ids[3]);  // 30, sent later
    EXPECT_EQ(best[2].id, ids[2]);  // 20
    for (int i = 0; i < 3; ++i) EXPECT_EQ(best[static_cast<std::size_t>(i)].rank, i + 1);
    // A game's own rank says the same.
    EXPECT_EQ(store_->game(ids[3])->rank, 2);
    EXPECT_EQ(store_->game(ids[4])->rank, 5);
    EXPECT_TRUE(store_->best("slow", 20).empty());
}

TEST_P(StoreTest, GivesBackTheDemoByteForByte) {
    // A comment may hold any byte; the demo comes back as it was sent.
    std::string demo = "kuvero-demo 1\n# \xff\xfe bytes \x01\x7f\n";
    // The zero byte is added by itself because a string built from a literal stops at the first
    // zero. Stored as a C string, the demo would lose it and the newline after it.
    demo += std::string(1, '\0') + "\n";
    auto games = store_->add_demo(digest_of(demo), demo, {game("tactics2", 1, "Ac")}, utc_now());
    auto back = store_->demo_of(games[0].id);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, demo);
    EXPECT_FALSE(store_->demo_of(games[0].id + 100));
    EXPECT_FALSE(store_->game(games[0].id + 100));
}

TEST_P(StoreTest, NamesOfAnyTextComeBackTheSame) {
    const std::string name = "<b>&\"'\xe2\x86\x90\xe2\x99\x82";  // <b>&"'←♂
    auto games = store_->add_demo(digest_of("n"), "n", {game("normal", 3, name)}, utc_now());
    EXPECT_EQ(store_->game(games[0].id)->name, name);
}

// Two servers on one database: each sees what the other stored, and a demo
// sent to both at once is kept once.
TEST_P(StoreTest, TwoServersOnOneDatabase) {
    auto second = open_store(url_);
    const std::string demo = "kuvero-demo 1\n# shared\n";
    std::vector<StoredGame> a, b;
    std::thread one([&] { a = store_->add_demo(digest_of(demo), demo, {game("normal", 7, "A")}, utc_now()); });
    std::thread two([&] { b = second->add_demo(digest_of(demo), demo, {game("normal", 7, "A")}, utc_now()); });
    one.join();
    two.join();
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    // Whichever thread stored the demo, the other must get that row's id rather than an error or a
    // second row.
    EXPECT_EQ(a[0].id, b[0].id);

    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            // Odd writers use the second store and even ones the first, so two threads share each
            // store while both stores share the database.
            Store& s = w % 2 ? *second : *store_;
            for (int i = 0; i < 10; ++i) {
                const std::string d = "w" + std::to_string(w) + "-" + std::to_string(i);
                // An exception leaving a thread's function would end the whole program, so a
                // StoreError is counted here and checked after the joins.
                try {
                    // Scores run from 0 to 9, then 100 to 109, and so on up to 309. All differ, so
                    // the best list has one possible order and the two stores can be compared
                    // entry by entry.
                    s.add_demo(digest_of(d), d, {game("slow", w * 100 + i, d)}, utc_now());
                } catch (const StoreError&) {
                    ++failures;
                }
            }
        });
    for (auto& t : writers) t.join();
    EXPECT_EQ(failures, 0);
    auto from_one = store_->best("slow", 100);
    auto from_two = second->best("slow", 100);
    ASSERT_EQ(from_one.size(), 40u);
    ASSERT_EQ(from_two.size(), 40u);
    std::set<std::int64_t> ids;
    for (std::size_t i = 0; i < 40; ++i) {
        EXPECT_EQ(from_one[i].id, from_two[i].id);
        ids.insert(from_one[i].id);
    }
    EXPECT_EQ(ids.size(), 40u);
}

// The values are what SetUp compares with, and the lambda makes them the suffix of the test's
// name, so a filter can pick one store's cases.
INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& param_info) { return param_info.param; });

// A database that will not take the hall's tables is refused with what
// PostgreSQL said, as one line.
TEST(PostgresqlStore, ARefusalIsOneLine) {
    if (!cluster().running()) GTEST_SKIP() << "no PostgreSQL: " << cluster().why_not();
    ASSERT_TRUE(cluster().create_database("guests"));
    ASSERT_TRUE(cluster().create_role("guest"));
    std::string url = cluster().url("guests");
    // The cluster's address logs in as hall. Swapping the five characters hall@ gives the same
    // database under the role guest, whose attempt to make tables is refused.
    url.replace(url.find("hall@"), 5, "guest@");
    try {
        open_store(url);
        FAIL() << "a role that may not make tables opened the store";
    } catch (const StoreError& e) {
        const std::string said = e.what();
        EXPECT_NE(said.find("permission denied"), std::string::npos) << said;
        EXPECT_EQ(said.find_first_of("\n\t\r"), std::string::npos) << said;
        EXPECT_NE(said.back(), ' ') << said;
    }
}

TEST(StoreUrl, RefusesWhatIsNeitherStore) {
    EXPECT_THROW(open_store("mysql://x"), StoreError);
    EXPECT_THROW(open_store("sqlite:/nonexistent-dir/x/y.db"), StoreError);
}

TEST(Digest, IsTheSha256OfTheBytes) {
    // Two well-known digests fix both the algorithm and the form, 64 lower-case hex digits.
    EXPECT_EQ(digest_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace kuvero::hall
