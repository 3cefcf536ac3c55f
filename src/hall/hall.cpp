/*
 * Turns submitted demos and text queries into answers with a status and a body, and limits load
 * with two independent counters. A demo is looked up by its digest first, and only an unknown one
 * goes through verify_demo and into the store. The queries check their text arguments before the
 * store sees them. ReplayGate and RateLimit each guard their state with a mutex; every enter()
 * that returns true needs one leave(), or its place stays taken.
 */
#include "hall/hall.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

namespace kuvero::hall {
namespace {

using nlohmann::json;

// Bytes that are not valid UTF-8, in a name for instance, become replacement characters; the
// library's default would throw here.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

json game_json(const StoredGame& g) {
    return {{"id", g.id}, {"mode", g.mode}, {"score", g.score}, {"name", g.name}, {"when", g.when},
            {"rank", g.rank}, {"began", g.began}, {"ended", g.entered}};
}

Answer games_answer(int status, const std::vector<StoredGame>& games) {
    json list = json::array();
    for (const StoredGame& g : games) list.push_back(game_json(g));
    return {status, dump({{"games", list}})};
}

// Eighteen digits always fit in 64 bits. The whole text must be consumed, so "12x" fails, and zero
// or a negative number fails too.
bool parse_number(const std::string& text, std::int64_t& out) {
    if (text.empty() || text.size() > 18) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out > 0;
}

}  // namespace

Answer error_answer(int status, const std::string& message, int retry_after) {
    return {status, dump({{"error", message}}), "application/json", retry_after};
}

Answer Hall::submit(std::string_view body) {
    if (body.empty()) return error_answer(400, "the body is empty: send a demo file");
    if (body.size() > max_demo_bytes) return error_answer(413, "a demo is at most 1 MiB");
    const std::string digest = digest_of(body);
    // A demo sent again gets its stored games with 200 and is not verified twice; a new one gets
    // 201.
    if (auto known = store_.find_demo(digest)) return games_answer(200, *known);

    Verdict verdict = verify_demo(body, cpu_limit_);
    switch (verdict.outcome) {
    case Verdict::Outcome::malformed:
        return error_answer(400, verdict.message);
    case Verdict::Outcome::no_game:
    case Verdict::Outcome::too_long:
        return error_answer(422, verdict.message);
    case Verdict::Outcome::games:
        break;
    }
    return games_answer(201, store_.add_demo(digest, body, verdict.games, utc_now()));
}

Answer Hall::best(const std::string& mode, const std::string& limit_text) {
    const std::string m = mode.empty() ? "normal" : mode;
    if (mode_from_name(m) < 0) return error_answer(400, "mode must be normal, slow, tactics or tactics2");
    std::int64_t limit = 20;
    // An empty limit keeps the 20 set above; "0", "101" and "ten" are all refused.
    if (!limit_text.empty() && (!parse_number(limit_text, limit) || limit > 100))
        return error_answer(400, "limit must be a number from 1 to 100");
    json entries = json::array();
    for (const StoredGame& g : store_.best(m, static_cast<int>(limit)))
        entries.push_back({{"id", g.id}, {"score", g.score}, {"name", g.name}, {"when", g.when}, {"rank", g.rank}});
    return {200, dump({{"mode", m}, {"entries", entries}})};
}

Answer Hall::game(const std::string& id_text) {
    std::int64_t id = 0;
    if (!parse_number(id_text, id)) return error_answer(404, "no such game");
    auto g = store_.game(id);
    if (!g) return error_answer(404, "no such game");
    return {200, dump(game_json(*g))};
}

Answer Hall::demo(const std::string& id_text) {
    std::int64_t id = 0;
    if (!parse_number(id_text, id)) return error_answer(404, "no such game");
    auto text = store_.demo_of(id);
    if (!text) return error_answer(404, "no such game");
    return {200, std::move(*text), "text/plain"};
}

bool ReplayGate::enter() {
    std::unique_lock lock(mutex_);
    // With 2 workers and a queue of 3, a sixth caller is turned away at once instead of blocking.
    if (running_ + waiting_ >= workers_ + queue_) return false;
    ++waiting_;
    // The condition is tested again after each wake-up, since another caller may have taken the
    // free place first.
    free_.wait(lock, [this] { return running_ < workers_; });
    --waiting_;
    ++running_;
    return true;
}

void ReplayGate::leave() {
    {
        std::lock_guard lock(mutex_);
        --running_;
    }
    free_.notify_one();
}

int ReplayGate::in_line() {
    std::lock_guard lock(mutex_);
    return running_ + waiting_;
}

// A token bucket for each address: it starts full, refills evenly and pays one token a request.
// Returns 0 to let the request pass, otherwise the seconds to wait; a rate of zero or less turns
// the limit off.
int RateLimit::check(const std::string& address) {
    if (per_minute_ <= 0) return 0;
    const auto now = std::chrono::steady_clock::now();
    const double per_second = per_minute_ / 60.0;
    std::lock_guard lock(mutex_);
    // Buckets full again are forgotten, so the map stays as small as the
    // addresses of the last minute.
    if (buckets_.size() > 10000) {
        for (auto it = buckets_.begin(); it != buckets_.end();)
            it = std::chrono::duration<double>(now - it->second.at).count() * per_second + it->second.tokens >= per_minute_
                     ? buckets_.erase(it)
                     : std::next(it);
    }
    auto [it, fresh] = buckets_.try_emplace(address, Bucket{static_cast<double>(per_minute_), now});
    Bucket& b = it->second;
    if (!fresh) {
        // The refill is capped at one minute's worth, so a long silence saves up no larger burst.
        b.tokens = std::min<double>(per_minute_, b.tokens + std::chrono::duration<double>(now - b.at).count() * per_second);
        b.at = now;
    }
    if (b.tokens >= 1) {
        b.tokens -= 1;
        return 0;
    }
    // At 30 a minute, 0.25 tokens lack 0.75, which takes 1.5 seconds; cut to 1 and raised by one,
    // the answer is 2, never 0.
    return static_cast<int>((1 - b.tokens) / per_second) + 1;
}

}  // namespace kuvero::hall
