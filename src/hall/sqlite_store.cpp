// The embedded store: one SQLite file in write-ahead-log mode, made when it
// is missing. One connection, taken in turn: SQLite writes one transaction
// at a time anyway, and a read takes microseconds.
#include <sqlite3.h>

#include <mutex>

#include "hall/store.hpp"

namespace kuvero::hall {
namespace {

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

const char* const game_columns = "id, mode, score, name, received, began, entered";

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
        check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind_blob(int i, std::string_view v) {
        check(sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // For the next row's values.
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    // True while there is a row.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) fail("step");
        return false;
    }
    std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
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

class SqliteStore : public Store {
public:
    explicit SqliteStore(const std::string& path) {
        int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK) {
            std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            throw StoreError("cannot open " + path + ": " + why);
        }
        sqlite3_busy_timeout(db_, 5000);
        try {
            // A transaction is on the disk when its commit returns: synchronous FULL.
            exec("PRAGMA journal_mode=WAL");
            exec("PRAGMA synchronous=FULL");
            exec("PRAGMA foreign_keys=ON");
            exec(schema);
        } catch (...) {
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

    std::vector<StoredGame> add_demo(const std::string& digest, std::string_view demo,
                                     const std::vector<VerifiedGame>& games, const std::string& when) override {
        std::lock_guard lock(mutex_);
        exec("BEGIN IMMEDIATE");
        try {
            Statement found(db_, "SELECT id FROM demos WHERE digest = ?1");
            found.bind(1, digest);
            if (found.step()) {
                const std::int64_t id = found.integer(0);
                exec("COMMIT");
                return games_of(id);
            }
            Statement put(db_, "INSERT INTO demos (digest, body, received) VALUES (?1, ?2, ?3)");
            put.bind(1, digest).bind_blob(2, demo).bind(3, when);
            put.step();
            const std::int64_t demo_id = sqlite3_last_insert_rowid(db_);
            Statement add(db_,
                          "INSERT INTO games (demo, mode, score, name, began, entered, received) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
            for (const VerifiedGame& g : games) {
                add.reset();
                add.bind(1, demo_id).bind(2, g.mode).bind(3, g.score).bind(4, g.name);
                add.bind(5, static_cast<std::int64_t>(g.began)).bind(6, static_cast<std::int64_t>(g.entered)).bind(7, when);
                add.step();
            }
            exec("COMMIT");
            return games_of(demo_id);
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    std::vector<StoredGame> best(const std::string& mode, int limit) override {
        std::lock_guard lock(mutex_);
        Statement s(db_, (std::string("SELECT ") + game_columns +
                          " FROM games WHERE mode = ?1 ORDER BY score DESC, id LIMIT ?2").c_str());
        s.bind(1, mode).bind(2, limit);
        std::vector<StoredGame> out;
        while (s.step()) {
            out.push_back(read_game(s));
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

    std::int64_t rank_of(const StoredGame& g) {
        Statement s(db_, "SELECT 1 + COUNT(*) FROM games WHERE mode = ?1 AND (score > ?2 OR (score = ?2 AND id < ?3))");
        s.bind(1, g.mode).bind(2, g.score).bind(3, g.id);
        s.step();
        return s.integer(0);
    }

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<Store> open_sqlite_store(const std::string& path) { return std::make_unique<SqliteStore>(path); }

}  // namespace kuvero::hall
