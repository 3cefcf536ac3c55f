// The hall's answers, apart from HTTP: a submission replayed, checked and
// stored; the lists; a game and its demo. The server puts them on the wire,
// the fuzz target and the tests call them directly.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "hall/store.hpp"

namespace kuvero::hall {

inline constexpr std::size_t max_demo_bytes = 1024 * 1024;

struct Answer {
    int status = 200;
    std::string body;  // JSON, or the demo's text for a demo
    std::string content_type = "application/json";
    int retry_after = 0;  // seconds, when above 0
};

class Hall {
public:
    Hall(Store& store, std::chrono::milliseconds cpu_limit) : store_(store), cpu_limit_(cpu_limit) {}

    // POST /api/games: 201 with the games, 200 for a demo already here,
    // 400 malformed, 413 too big, 422 no game reached the table or too long.
    Answer submit(std::string_view body);
    // GET /api/hall?mode=M&limit=N
    Answer best(const std::string& mode, const std::string& limit);
    // GET /api/games/ID and /api/games/ID/demo
    Answer game(const std::string& id);
    Answer demo(const std::string& id);

private:
    Store& store_;
    std::chrono::milliseconds cpu_limit_;
};

Answer error_answer(int status, const std::string& message, int retry_after = 0);

// At most `workers` replays at once, and `queue` more waiting for one; the
// rest are turned away.
class ReplayGate {
public:
    ReplayGate(int workers, int queue) : workers_(workers), queue_(queue) {}
    bool enter();
    void leave();
    // Running and waiting.
    int in_line();

private:
    std::mutex mutex_;
    std::condition_variable free_;
    int workers_;
    int queue_;
    int running_ = 0;
    int waiting_ = 0;
};

// Submissions a minute from one address (a bucket that fills at that rate
// and holds that many).
class RateLimit {
public:
    explicit RateLimit(int per_minute) : per_minute_(per_minute) {}
    // 0 when `address` may submit now, else the seconds until it may.
    int check(const std::string& address);

private:
    struct Bucket {
        double tokens = 0;
        std::chrono::steady_clock::time_point at;
    };
    std::mutex mutex_;
    int per_minute_;
    std::map<std::string, Bucket> buckets_;
};

}  // namespace kuvero::hall
