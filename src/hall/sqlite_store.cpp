// The embedded store: one SQLite file in write-ahead-log mode, made when it
// is missing. One connection, taken in turn: SQLite writes one transaction
// at a time anyway, and a read takes microseconds.
#include <sqlite3.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

#include "hall/store.hpp"

namespace kuvero::hall {
namespace {

// Run at each open; IF NOT EXISTS leaves tables already there as they are. The UNIQUE digest gives
// the index for looking a demo up by its digest and refuses a second copy. games_by_score has the
// order best() asks for, so its rows need no sorting.
const char* const schema = R"(
CREATE TABLE IF NOT EXISTS demos (
  id INTEGER PRIMARY KEY,
  digest TEXT NOT NULL UNIQUE,
  body BLOB NOT NULL,
  received TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS games (
  id INTEGER PRIMARY KEY,
  demo INTEGER NOT NULL REFERENCES demos(id),
  mode TEXT NOT NULL,
  score INTEGER NOT NULL,
  name TEXT NOT NULL,
  began INTEGER NOT NULL,
  entered INTEGER NOT NULL,
  received TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS games_by_score ON games (mode, score DESC, id);
CREATE INDEX IF NOT EXISTS games_by_demo ON games (demo, id);
)";

// read_game takes these by position, 0 to 6, so a change of order here needs the same change
// there.
const char* const game_columns = "id, mode, score, name, received, began, entered";

// Owns one prepared statement and turns SQLite's error codes into StoreError. It cannot be copied,
// since two copies would finalize the same statement.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail("prepare");
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int i, std::int64_t v) {
        check(sqlite3_bind_int64(stmt_, i, v));
        return *this;
    }
    Statement& bind(int i, std::string_view v) {
        // The length is passed, so the view needs no closing zero. SQLITE_TRANSIENT has SQLite
        // take its own copy, so the bytes may be gone before step().
        check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind_blob(int i, std::string_view v) {
        check(sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // For the next row's values.
    void reset() {
        // A statement that has been stepped refuses new bindings until it is reset. Clearing makes
        // a value that is not bound again NULL, not the last row's.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    // True while there is a row.
    bool step() {
        // An INSERT has no rows and gives SQLITE_DONE at once, so false means finished, not
        // failed; failures throw.
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) fail("step");
        return false;
    }
    std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    // Read as a blob with its length, so zero bytes inside are kept; demo_of reads whole demo
    // bodies this way. SQLite gives a null pointer for NULL and for an empty blob, and both become
    // an empty string.
    std::string text(int col) const {
        const void* p = sqlite3_column_blob(stmt_, col);
        return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) fail("bind");
    }
    [[noreturn]] void fail(const char* what) { throw StoreError(std::string("sqlite ") + what + ": " + sqlite3_errmsg(db_)); }

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Leaves rank at 0 for the caller: best() numbers its rows, the others ask rank_of().
StoredGame read_game(const Statement& s) {
    StoredGame g;
    g.id = s.integer(0);
    g.mode = s.text(1);
    g.score = static_cast<int>(s.integer(2));
    g.name = s.text(3);
    g.when = s.text(4);
    g.began = static_cast<Millis>(s.integer(5));
    g.entered = static_cast<Millis>(s.integer(6));
    return g;
}

// Two locks: mutex_ for the connection, batch_mutex_ for the queue of submissions. They are never
// held together, so they cannot deadlock.
class SqliteStore : public Store {
public:
    explicit SqliteStore(const std::string& path) {
        // NOMUTEX turns off SQLite's own lock on the connection, so every method that uses db_
        // must run with mutex_ held.
        int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK) {
            // A failed open still gives a handle, except when memory runs out. Its message belongs
            // to the handle, so it is copied before the close.
            std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            throw StoreError("cannot open " + path + ": " + why);
        }
        // When another connection holds the file's lock, SQLite retries for up to 5 seconds before
        // it reports busy.
        sqlite3_busy_timeout(db_, 5000);
        try {
            // A transaction is on the disk when its commit returns: synchronous FULL.
            exec("PRAGMA journal_mode=WAL");
            exec("PRAGMA synchronous=FULL");
            exec("PRAGMA foreign_keys=ON");
            exec(schema);
        } catch (...) {
            // The destructor does not run when a constructor throws, so the connection is closed
            // here.
            sqlite3_close(db_);
            throw;
        }
    }
    ~SqliteStore() override { sqlite3_close(db_); }

    std::optional<std::vector<StoredGame>> find_demo(const std::string& digest) override {
        std::lock_guard lock(mutex_);
        Statement s(db_, "SELECT id FROM demos WHERE digest = ?1");
        s.bind(1, digest);
        if (!s.step()) return std::nullopt;
        return games_of(s.integer(0));
    }

    // Submissions that arrive while one commits wait for it, then go in
    // together in the next transaction: one sync of the log for them all,
    // and each answered once that sync is done.
    std::vector<StoredGame> add_demo(const std::string& digest, std::string_view demo,
                                     const std::vector<VerifiedGame>& games, const std::string& when) override {
        // The job lives on this thread's stack and refers to the caller's arguments, while
        // waiting_ and the batch hold bare pointers to it. So this call must not return before
        // done is set.
        Pending job{digest, demo, games, when, 0, nullptr, false};
        std::unique_lock lock(batch_mutex_);
        waiting_.push_back(&job);
        // Whoever finds no commit under way commits for all that wait. If B and C arrive while A
        // commits, both sleep; the first to wake takes B and C in one batch, and the other finds
        // its job done or sleeps again.
        while (!job.done) {
            if (committing_) {
                committed_.wait(lock);
                continue;
            }
            committing_ = true;
            std::vector<Pending*> batch;
            // This thread's own job is not done and no batch is under way, so it is still in
            // waiting_ and goes with this batch.
            batch.swap(waiting_);
            // Unlocked during the commit, so that new submissions can queue up for the next batch.
            lock.unlock();
            commit(batch);
            lock.lock();
            committing_ = false;
            // Set under batch_mutex_. Once that is released, the other threads may return and
            // their jobs be gone, so the batch is not touched after this.
            for (Pending* p : batch) p->done = true;
            committed_.notify_all();
        }
        lock.unlock();
        if (job.error) std::rethrow_exception(job.error);
        std::lock_guard db(mutex_);
        // Read after the commit, so the ranks count the whole batch and whatever else is stored by
        // now.
        return games_of(job.demo_id);
    }

    std::vector<StoredGame> best(const std::string& mode, int limit) override {
        std::lock_guard lock(mutex_);
        Statement s(db_, (std::string("SELECT ") + game_columns +
                          " FROM games WHERE mode = ?1 ORDER BY score DESC, id LIMIT ?2").c_str());
        s.bind(1, mode).bind(2, limit);
        std::vector<StoredGame> out;
        while (s.step()) {
            out.push_back(read_game(s));
            // The row's number is its rank, because this ORDER BY is the order rank_of() counts
            // in; change both or neither.
            out.back().rank = static_cast<std::int64_t>(out.size());
        }
        return out;
    }

    std::optional<StoredGame> game(std::int64_t id) override {
        std::lock_guard lock(mutex_);
        Statement s(db_, (std::string("SELECT ") + game_columns + " FROM games WHERE id = ?1").c_str());
        s.bind(1, id);
        if (!s.step()) return std::nullopt;
        StoredGame g = read_game(s);
        g.rank = rank_of(g);
        return g;
    }

    std::optional<std::string> demo_of(std::int64_t game_id) override {
        std::lock_guard lock(mutex_);
        Statement s(db_, "SELECT d.body FROM games g JOIN demos d ON d.id = g.demo WHERE g.id = ?1");
        s.bind(1, game_id);
        if (!s.step()) return std::nullopt;
        return s.text(0);
    }

private:
    void exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            // SQLite allocated the message, so it is copied and freed before the throw.
            std::string why = error ? error : "unknown error";
            sqlite3_free(error);
            throw StoreError("sqlite: " + why);
        }
    }

    std::vector<StoredGame> games_of(std::int64_t demo_id) {
        Statement s(db_, (std::string("SELECT ") + game_columns + " FROM games WHERE demo = ?1 ORDER BY id").c_str());
        s.bind(1, demo_id);
        std::vector<StoredGame> out;
        while (s.step()) out.push_back(read_game(s));
        for (StoredGame& g : out) g.rank = rank_of(g);
        return out;
    }

    // One more than the number of better games. With scores 50 (id 1), 40 (id 2) and 40 (id 5),
    // the game with id 5 has two ahead of it and ranks 3.
    std::int64_t rank_of(const StoredGame& g) {
        Statement s(db_, "SELECT 1 + COUNT(*) FROM games WHERE mode = ?1 AND (score > ?2 OR (score = ?2 AND id < ?3))");
        s.bind(1, g.mode).bind(2, g.score).bind(3, g.id);
        s.step();
        return s.integer(0);
    }

    struct Pending {
        const std::string& digest;
        std::string_view demo;
        const std::vector<VerifiedGame>& games;
        const std::string& when;
        std::int64_t demo_id = 0;
        std::exception_ptr error;
        bool done = false;
    };

    // One transaction for the batch; a demo already there (or twice in the
    // batch) is kept once. Should it fail, every submission in it fails.
    void commit(const std::vector<Pending*>& batch) {
        std::lock_guard lock(mutex_);
        try {
            // IMMEDIATE takes the write lock now, so no other writer can add a demo between the
            // look-up below and its insert.
            exec("BEGIN IMMEDIATE");
            Statement found(db_, "SELECT id FROM demos WHERE digest = ?1");
            Statement put(db_, "INSERT INTO demos (digest, body, received) VALUES (?1, ?2, ?3)");
            Statement add(db_,
                          "INSERT INTO games (demo, mode, score, name, began, entered, received) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
            for (Pending* p : batch) {
                found.reset();
                found.bind(1, p->digest);
                // The look-up also sees this transaction's own inserts, so the second copy in a
                // batch gets the first one's id, and its games are not added again.
                if (found.step()) {
                    p->demo_id = found.integer(0);
                    continue;
                }
                put.reset();
                put.bind(1, p->digest).bind_blob(2, p->demo).bind(3, p->when);
                put.step();
                // Read before the games go in, since each of their inserts changes it.
                p->demo_id = sqlite3_last_insert_rowid(db_);
                for (const VerifiedGame& g : p->games) {
                    add.reset();
                    add.bind(1, p->demo_id).bind(2, g.mode).bind(3, g.score).bind(4, g.name);
                    add.bind(5, static_cast<std::int64_t>(g.began)).bind(6, static_cast<std::int64_t>(g.entered));
                    add.bind(7, p->when);
                    add.step();
                }
            }
            exec("COMMIT");
        } catch (...) {
            // The result is ignored: if BEGIN itself failed, there is nothing to roll back.
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            // Kept in the jobs, not thrown, so that the committing thread goes on to wake the
            // others and each add_demo rethrows it to its own caller.
            for (Pending* p : batch) p->error = std::current_exception();
        }
    }

    std::mutex mutex_;  // the connection
    sqlite3* db_ = nullptr;
    // Guards waiting_, committing_ and each job's done.
    std::mutex batch_mutex_;
    std::condition_variable committed_;
    std::vector<Pending*> waiting_;
    bool committing_ = false;
};

}  // namespace

std::unique_ptr<Store> open_sqlite_store(const std::string& path) { return std::make_unique<SqliteStore>(path); }

}  // namespace kuvero::hall
