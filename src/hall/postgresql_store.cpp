// The store several servers share: PostgreSQL through libpq. A pool of
// connections; one that is lost (a restarted database, a dropped link) is
// made again, and the call tried again for a while before it gives up. A
// submission tried again is safe: a demo is kept once, by its digest.
#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "hall/store.hpp"

namespace kuvero::hall {
namespace {

// Run at each start against a primary, so every statement must do no harm when its table or index
// is already there; the SET keeps the notices about that quiet. The UNIQUE digest is what ON
// CONFLICT in add_demo relies on, and games_by_score has the order that best and rank_of use.
const char* const schema = R"(
SET client_min_messages TO warning;
CREATE TABLE IF NOT EXISTS demos (
  id BIGSERIAL PRIMARY KEY,
  digest TEXT NOT NULL UNIQUE,
  body BYTEA NOT NULL,
  received TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS games (
  id BIGSERIAL PRIMARY KEY,
  demo BIGINT NOT NULL REFERENCES demos(id),
  mode TEXT NOT NULL,
  score INTEGER NOT NULL,
  name TEXT NOT NULL,
  began BIGINT NOT NULL,
  entered BIGINT NOT NULL,
  received TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS games_by_score ON games (mode, score DESC, id);
CREATE INDEX IF NOT EXISTS games_by_demo ON games (demo, id);
)";

// read_game picks these up by position, so the order here and the column numbers there must change
// together.
const char* const game_columns = "id, mode, score, name, received, began, entered";

// How long a call keeps trying to reach a database that has gone away.
constexpr auto reconnect_time = std::chrono::seconds(20);

// The connection broke: worth making again and trying once more.
struct Lost {
    // Ends up in the StoreError that with_connection throws once it stops trying.
    std::string why;
};

// What libpq says, as one line: it ends its messages with a newline and may
// add a hint on a line of its own.
std::string said(const PGconn* conn) {
    std::string line;
    for (const char* c = PQerrorMessage(conn); *c != '\0'; ++c) {
        // A run of line breaks and tabs becomes one space: "failed\n\tIs it up?\n" gives "failed
        // Is it up?".
        const bool blank = *c == '\n' || *c == '\t' || *c == '\r';
        if (!blank)
            line += *c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// Owns one libpq result and clears it once, hence no copies. PQclear and PQresultStatus accept
// null, so a null result may be wrapped too.
class Result {
public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    int rows() const { return PQntuples(r_); }
    PGresult* raw() const { return r_; }
    // An SQL NULL would read as an empty string here and make integer() throw; the columns of both
    // tables are all NOT NULL.
    std::string text(int row, int col) const {
        return std::string(PQgetvalue(r_, row, col), static_cast<std::size_t>(PQgetlength(r_, row, col)));
    }
    std::int64_t integer(int row, int col) const { return std::stoll(text(row, col)); }

private:
    PGresult* r_;
};

// Owns one libpq connection and sorts failures in two: Lost when the link is gone, which
// with_connection answers by connecting again, and StoreError when the database refused a
// statement, which goes up to the caller.
class Connection {
public:
    explicit Connection(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
        if (PQstatus(conn_) != CONNECTION_OK) {
            // The message belongs to the connection, so it is copied before PQfinish. A failed
            // connection must be finished too, and the destructor does not run when the
            // constructor throws.
            Lost lost{said(conn_)};
            PQfinish(conn_);
            throw lost;
        }
    }
    ~Connection() { PQfinish(conn_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Tells what libpq last noticed and sends nothing: a link that dropped while idle looks whole
    // until the next statement fails on it.
    bool broken() const { return PQstatus(conn_) != CONNECTION_OK; }

    // Several statements, no parameters.
    void script(const char* sql) {
        // PQexec takes several statements in one string, which PQexecParams in run does not. It
        // stops at the first that fails, so the one result it returns speaks for them all.
        Result r(PQexec(conn_, sql));
        if (PQresultStatus(r.raw()) == PGRES_COMMAND_OK) return;
        const std::string why = said(conn_);
        if (broken()) throw Lost{why};
        throw StoreError("postgresql: " + why);
    }

    // Text parameters; a parameter marked binary goes as bytes (the demo).
    std::unique_ptr<Result> run(const char* sql, const std::vector<std::string>& params = {}, int binary_param = -1) {
        // These arrays point into params, which outlives the call. libpq ignores the lengths of
        // text parameters and reads them up to their NUL; the length counts for the binary one,
        // which may hold zero bytes.
        std::vector<const char*> values;
        std::vector<int> lengths;
        std::vector<int> formats;
        for (std::size_t i = 0; i < params.size(); ++i) {
            values.push_back(params[i].data());
            lengths.push_back(static_cast<int>(params[i].size()));
            formats.push_back(static_cast<int>(i) == binary_param ? 1 : 0);
        }
        // The null types leave the server to infer each parameter's type, and the last 0 asks for
        // results as text, which is why demo_of has to decode the body.
        PGresult* r = PQexecParams(conn_, sql, static_cast<int>(params.size()), nullptr, values.data(), lengths.data(),
                                   formats.data(), 0);
        // Wrapped before the status is looked at, so the result is cleared on the throwing paths
        // as well.
        auto result = std::make_unique<Result>(r);
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
        const std::string why = said(conn_);
        if (broken() || r == nullptr) throw Lost{why};
        throw StoreError("postgresql: " + why);
    }

private:
    PGconn* conn_;
};

// Leaves rank to the caller, as it is not stored but worked out at each reading.
StoredGame read_game(const Result& r, int row) {
    StoredGame g;
    g.id = r.integer(row, 0);
    g.mode = r.text(row, 1);
    g.score = static_cast<int>(r.integer(row, 2));
    g.name = r.text(row, 3);
    g.when = r.text(row, 4);
    g.began = static_cast<Millis>(r.integer(row, 5));
    g.entered = static_cast<Millis>(r.integer(row, 6));
    return g;
}

// One more than the number of games ahead in the same mode; on equal scores the lower id is ahead.
// With 900 (id 4), 700 (id 2) and 700 (id 9), id 9 has two ahead and ranks 3. The order must stay
// that of best, or the two would give a game different ranks.
std::int64_t rank_of(Connection& c, const StoredGame& g) {
    auto r = c.run("SELECT 1 + COUNT(*) FROM games WHERE mode = $1 AND (score > $2 OR (score = $2 AND id < $3))",
                   {g.mode, std::to_string(g.score), std::to_string(g.id)});
    return r->integer(0, 0);
}

std::vector<StoredGame> games_of(Connection& c, const std::string& demo_id) {
    auto r = c.run((std::string("SELECT ") + game_columns + " FROM games WHERE demo = $1 ORDER BY id").c_str(), {demo_id});
    std::vector<StoredGame> out;
    for (int i = 0; i < r->rows(); ++i) out.push_back(read_game(*r, i));
    for (StoredGame& g : out) g.rank = rank_of(c, g);
    return out;
}

// A pool with a fixed number of slots. Each slot is either an open connection in idle_, a place
// counted in free_slots_, or in use by a call, and each call goes through with_connection, which
// hands its slot back on success and on failure.
class PostgresqlStore : public Store {
public:
    PostgresqlStore(const std::string& conninfo, int connections) : conninfo_(conninfo), free_slots_(connections) {
        // Several servers may start at once on one database: the schema is
        // made under a lock they share.
        with_connection([](Connection& c) {
            // A replica (a hot standby) serves the lists; its primary made the schema.
            if (c.run("SELECT pg_is_in_recovery()")->text(0, 0) == "t") return 0;
            c.run("BEGIN");
            // Held until the transaction ends, so it has to come after BEGIN; a server that waited
            // here then finds the tables made.
            c.run("SELECT pg_advisory_xact_lock(5868723)");
            c.script(schema);
            c.run("COMMIT");
            // with_connection keeps what the function returns in a variable, so even this one must
            // return something.
            return 0;
        });
    }

    std::optional<std::vector<StoredGame>> find_demo(const std::string& digest) override {
        return with_connection([&](Connection& c) -> std::optional<std::vector<StoredGame>> {
            auto r = c.run("SELECT id FROM demos WHERE digest = $1", {digest});
            // No value means an unknown demo; a known demo without games would give an empty list
            // instead.
            if (r->rows() == 0) return std::nullopt;
            return games_of(c, r->text(0, 0));
        });
    }

    std::vector<StoredGame> add_demo(const std::string& digest, std::string_view demo,
                                     const std::vector<VerifiedGame>& games, const std::string& when) override {
        const std::string body(demo);
        return with_connection([&](Connection& c) {
            // The demo and its games go in together or not at all, so a lost link cannot leave a
            // demo without its games.
            c.run("BEGIN");
            try {
                auto put = c.run("INSERT INTO demos (digest, body, received) VALUES ($1, $2, $3) "
                                 "ON CONFLICT (digest) DO NOTHING RETURNING id",
                                 {digest, body, when}, 1);
                // On a digest already stored, DO NOTHING returns no row, and the games are not
                // added a second time.
                if (put->rows() == 1) {
                    const std::string demo_id = put->text(0, 0);
                    for (const VerifiedGame& g : games)
                        c.run("INSERT INTO games (demo, mode, score, name, began, entered, received) "
                              "VALUES ($1, $2, $3, $4, $5, $6, $7)",
                              {demo_id, g.mode, std::to_string(g.score), g.name, std::to_string(g.began),
                               std::to_string(g.entered), when});
                }
                c.run("COMMIT");
            } catch (const StoreError&) {
                // The connection goes back to the pool after a StoreError, so the failed
                // transaction must be closed first. Lost passes by this handler: its connection is
                // dropped, and the transaction with it.
                c.run("ROLLBACK");
                throw;
            }
            // Looked up by digest because the insert gives no id for a demo that was there before,
            // including one committed by an earlier try whose answer was lost.
            auto r = c.run("SELECT id FROM demos WHERE digest = $1", {digest});
            if (r->rows() == 0) throw StoreError("postgresql: a committed demo is not there");
            return games_of(c, r->text(0, 0));
        });
    }

    std::vector<StoredGame> best(const std::string& mode, int limit) override {
        return with_connection([&](Connection& c) {
            auto r = c.run((std::string("SELECT ") + game_columns +
                            " FROM games WHERE mode = $1 ORDER BY score DESC, id LIMIT $2").c_str(),
                           {mode, std::to_string(limit)});
            std::vector<StoredGame> out;
            for (int i = 0; i < r->rows(); ++i) {
                out.push_back(read_game(*r, i));
                // The list starts at the top of the mode in ranking order, so the position is the
                // rank and no rank_of query is needed.
                out.back().rank = i + 1;
            }
            return out;
        });
    }

    std::optional<StoredGame> game(std::int64_t id) override {
        return with_connection([&](Connection& c) -> std::optional<StoredGame> {
            auto r = c.run((std::string("SELECT ") + game_columns + " FROM games WHERE id = $1").c_str(),
                           {std::to_string(id)});
            if (r->rows() == 0) return std::nullopt;
            StoredGame g = read_game(*r, 0);
            g.rank = rank_of(c, g);
            return g;
        });
    }

    std::optional<std::string> demo_of(std::int64_t game_id) override {
        return with_connection([&](Connection& c) -> std::optional<std::string> {
            auto r = c.run("SELECT d.body FROM games g JOIN demos d ON d.id = g.demo WHERE g.id = $1",
                           {std::to_string(game_id)});
            if (r->rows() == 0) return std::nullopt;
            return unescape_bytea(r->text(0, 0));
        });
    }

private:
    static std::string unescape_bytea(const std::string& text) {
        std::size_t length = 0;
        // The text is the server's escaped form of the bytes. libpq allocates the decoded buffer,
        // to be freed with PQfreemem, and gives its length apart since a demo may contain zero
        // bytes.
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text.c_str()), &length);
        if (!bytes) throw StoreError("postgresql: cannot read a demo's bytes");
        std::string out(reinterpret_cast<const char*>(bytes), length);
        PQfreemem(bytes);
        return out;
    }

    // Runs f on a connection of the pool, and again from its start on a new one each time it
    // throws Lost. So f must bear being repeated, even when its earlier run did commit.
    template <class F>
    std::invoke_result_t<F&, Connection&> with_connection(F&& f) {
        std::unique_ptr<Connection> c = take();
        // Counted from when a slot is in hand; time spent waiting in take is not part of it.
        const auto give_up = std::chrono::steady_clock::now() + reconnect_time;
        auto pause = std::chrono::milliseconds(50);
        for (;;) {
            try {
                if (!c || c->broken()) {
                    // The old connection is closed before the new one opens, so a slot does not
                    // hold two at once.
                    c.reset();
                    c = std::make_unique<Connection>(conninfo_);
                }
                auto result = f(*c);
                give_back(std::move(c));
                return result;
            } catch (const Lost& lost) {
                c.reset();
                // Gives up when the next pause would end past the limit. The pauses run 50, 100,
                // 200, 400 and 800 ms, then 1000 ms each.
                if (std::chrono::steady_clock::now() + pause > give_up) {
                    // Returns the slot without a connection; otherwise each outage would shrink
                    // the pool until take waited for good.
                    give_back(nullptr);
                    throw StoreError("postgresql: " + lost.why);
                }
                std::this_thread::sleep_for(pause);
                pause = std::min(pause * 2, std::chrono::milliseconds(1000));
            } catch (...) {
                // Mostly a StoreError: the link still works and is kept for the next call.
                give_back(std::move(c));
                throw;
            }
        }
    }

    // A connection of the pool, or an empty slot to make one in.
    std::unique_ptr<Connection> take() {
        // Waits without a time limit, so a slow database holds callers here until another call
        // gives its slot back.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !idle_.empty() || free_slots_ > 0; });
        if (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            return c;
        }
        --free_slots_;
        // Null tells with_connection to connect by itself, outside the lock, so a slow connect
        // does not hold up the other calls.
        return nullptr;
    }

    void give_back(std::unique_ptr<Connection> c) {
        {
            std::lock_guard lock(mutex_);
            if (c)
                idle_.push_back(std::move(c));
            else
                ++free_slots_;
        }
        // One slot came back, so waking one waiter is enough.
        changed_.notify_one();
    }

    std::string conninfo_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_, as is free_slots_.
    std::vector<std::unique_ptr<Connection>> idle_;
    int free_slots_;
};

}  // namespace

// Connects and makes the schema before returning, so a database that cannot be reached shows at
// the start, after the usual retries. connections must be at least 1, or the first take would wait
// forever.
std::unique_ptr<Store> open_postgresql_store(const std::string& conninfo, int connections) {
    try {
        return std::make_unique<PostgresqlStore>(conninfo, connections);
    } catch (const Lost& lost) {
        throw StoreError("cannot reach the database: " + lost.why);
    }
}

}  // namespace kuvero::hall
