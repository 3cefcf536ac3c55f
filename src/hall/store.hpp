// Where a hall keeps its games: one SQLite file, or a PostgreSQL database
// that several servers share. Every call is safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hall/verify.hpp"

namespace kuvero::hall {

struct StoredGame {
    std::int64_t id = 0;
    std::string mode;
    int score = 0;
    std::string name;
    std::string when;  // when it was received, UTC, as 2026-12-25T08:30:00Z
    std::int64_t rank = 0;  // among its mode's games: best first, ties by earlier submission
    Millis began = 0;
    Millis entered = 0;
};

// A store that cannot do what was asked (a lost database, a full disk).
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Store {
public:
    virtual ~Store() = default;

    // The games of a demo already received, by the digest of its bytes.
    virtual std::optional<std::vector<StoredGame>> find_demo(const std::string& digest) = 0;
    // Keeps the demo and its games, committed before it returns; a demo
    // already there (the same digest) is kept once, and its games given back.
    virtual std::vector<StoredGame> add_demo(const std::string& digest, std::string_view demo,
                                             const std::vector<VerifiedGame>& games, const std::string& when) = 0;
    // The best `limit` games of a mode, best first.
    virtual std::vector<StoredGame> best(const std::string& mode, int limit) = 0;
    virtual std::optional<StoredGame> game(std::int64_t id) = 0;
    // The demo a game came in.
    virtual std::optional<std::string> demo_of(std::int64_t game_id) = 0;
};

// "sqlite:PATH" or "postgresql://..." (also "postgres://..."); throws StoreError.
std::unique_ptr<Store> open_store(const std::string& url);
std::unique_ptr<Store> open_sqlite_store(const std::string& path);
std::unique_ptr<Store> open_postgresql_store(const std::string& conninfo, int connections);

// The SHA-256 of `bytes`, in hex.
std::string digest_of(std::string_view bytes);
// The time now, UTC, as 2026-12-25T08:30:00Z.
std::string utc_now();

}  // namespace kuvero::hall
