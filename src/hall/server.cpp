#include "hall/server.hpp"

#include <httplib.h>

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/messages.hpp"

namespace kuvero::hall {
namespace {

void send(httplib::Response& res, const Answer& a) {
    res.status = a.status;
    // Any page may read the hall; nothing in it is private. What it gives
    // is data, never a page: browsers are told not to guess otherwise.
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Content-Security-Policy", "default-src 'none'; sandbox");
    res.set_header("Cache-Control", "no-store");
    if (a.retry_after > 0) res.set_header("Retry-After", std::to_string(a.retry_after));
    res.set_content(a.body, a.content_type.c_str());
}

// Where a request comes from: its peer, or behind a reverse proxy on this
// machine the address that proxy put last in X-Forwarded-For (the one it
// saw; what the client wrote before it proves nothing).
std::string client_address(const httplib::Request& req, bool behind_proxy) {
    const bool local = req.remote_addr == "127.0.0.1" || req.remote_addr == "::1" || req.remote_addr == "::ffff:127.0.0.1";
    if (!behind_proxy || !local || !req.has_header("X-Forwarded-For")) return req.remote_addr;
    std::string chain = req.get_header_value("X-Forwarded-For");
    const auto comma = chain.rfind(',');
    std::string last = comma == std::string::npos ? chain : chain.substr(comma + 1);
    const auto first = last.find_first_not_of(' ');
    return first == std::string::npos ? req.remote_addr : last.substr(first, last.find_last_not_of(' ') - first + 1);
}

template <class F>
Answer guarded(F&& f) {
    try {
        return f();
    } catch (const StoreError& e) {
        std::fprintf(stderr, "kuvero-hall: %s\n", e.what());
        return error_answer(503, "the hall's database is not answering; try again soon", 5);
    }
}

}  // namespace

Server::Server(Store& store, const ServerSettings& settings)
    : settings_(settings),
      hall_(store, settings.cpu_limit),
      gate_(settings.workers, settings.queue),
      rate_(settings.rate_per_minute),
      http_(std::make_unique<httplib::Server>()) {
    // Enough threads for every replay and every waiting submission, and
    // some more for the lists and the demos.
    const int threads = settings.workers + settings.queue + 16;
    http_->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    // Each answer goes out whole at once, not held for the client's ACK
    // of its headers (40 ms of delayed ACK each time).
    http_->set_tcp_nodelay(true);
    http_->set_read_timeout(5);
    http_->set_write_timeout(5);
    http_->set_keep_alive_timeout(5);
    http_->set_keep_alive_max_count(100);
    http_->set_payload_max_length(max_demo_bytes + 1);
    // The listening socket, kept to give it a longer queue of connections
    // once bound (the library's is 5: a burst of clients past it waits for
    // SYN retries, or is dropped).
    http_->set_socket_options([this](socket_t fd) {
        const int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening_ = fd;
    });
    routes();
}

Server::~Server() = default;

void Server::routes() {
    http_->Post("/api/games", [this](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& read) {
        const std::string declared = req.get_header_value("Content-Length");
        if (declared.size() > 9 || (!declared.empty() && std::strtoull(declared.c_str(), nullptr, 10) > max_demo_bytes)) {
            res.set_header("Connection", "close");
            return send(res, error_answer(413, "a demo is at most 1 MiB"));
        }
        if (int wait = rate_.check(client_address(req, settings_.behind_proxy)); wait > 0)
            return send(res, error_answer(429, "too many submissions from this address; try again later", wait));

        // The whole body within its time: a client that sends it a byte at
        // a time is cut off.
        const auto deadline = std::chrono::steady_clock::now() + settings_.body_time;
        std::string body;
        bool too_big = false;
        bool too_slow = false;
        read([&](const char* data, std::size_t length) {
            if (body.size() + length > max_demo_bytes) return !(too_big = true);
            if (std::chrono::steady_clock::now() > deadline) return !(too_slow = true);
            body.append(data, length);
            return true;
        });
        if (too_big || too_slow) {
            res.set_header("Connection", "close");
            return send(res, too_big ? error_answer(413, "a demo is at most 1 MiB")
                                     : error_answer(408, "the body took too long to arrive"));
        }
        if (!gate_.enter()) return send(res, error_answer(503, "the hall is busy; try again soon", 1));
        Answer a = guarded([&] { return hall_.submit(body); });
        gate_.leave();
        send(res, a);
    });
    http_->Get("/api/hall", [this](const httplib::Request& req, httplib::Response& res) {
        send(res, guarded([&] { return hall_.best(req.get_param_value("mode"), req.get_param_value("limit")); }));
    });
    http_->Get(R"(/api/games/([0-9]+))", [this](const httplib::Request& req, httplib::Response& res) {
        send(res, guarded([&] { return hall_.game(req.matches[1]); }));
    });
    http_->Get(R"(/api/games/([0-9]+)/demo)", [this](const httplib::Request& req, httplib::Response& res) {
        send(res, guarded([&] { return hall_.demo(req.matches[1]); }));
    });
    // An address of the API asked with the method it does not take: 405,
    // and which one it takes.
    const auto takes_only = [](const char* method) {
        return [method](const httplib::Request&, httplib::Response& res) {
            res.set_header("Allow", method);
            send(res, error_answer(405, std::string("this address takes ") + method + " only"));
        };
    };
    http_->Get("/api/games", takes_only("POST"));
    http_->Post("/api/hall", takes_only("GET"));
    http_->Post(R"(/api/games/([0-9]+)(/demo)?)", takes_only("GET"));
    http_->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) {
            const char* what = res.status == 404   ? "no such address"
                               : res.status == 413 ? "a demo is at most 1 MiB"
                                                   : "the request was not understood";
            send(res, error_answer(res.status, what));
        }
    });
}

namespace {

// Why listening on `host` failed: a name that does not resolve, or the
// reason the socket's bind gave.
std::string listen_failure(const std::string& host, int error) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (const int looked_up = ::getaddrinfo(host.c_str(), nullptr, &hints, &found); looked_up != 0)
        return ::gai_strerror(looked_up);
    ::freeaddrinfo(found);
    return error != 0 ? std::strerror(error) : "the address cannot be bound";
}

}  // namespace

bool Server::bind(std::string& why_not) {
    errno = 0;
    bool bound = false;
    if (settings_.port == 0) {
        port_ = http_->bind_to_any_port(settings_.host.c_str());
        bound = port_ > 0;
    } else if (http_->bind_to_port(settings_.host.c_str(), settings_.port)) {
        port_ = settings_.port;
        bound = true;
    }
    if (bound) {
        if (listening_ >= 0) ::listen(listening_, SOMAXCONN);
        return true;
    }
    const int error = errno;
    why_not = "cannot listen on " + printable(settings_.host) + ":" + std::to_string(settings_.port) + ": " +
              listen_failure(settings_.host, error);
    return false;
}

void Server::run() { http_->listen_after_bind(); }

void Server::stop() { http_->stop(); }

}  // namespace kuvero::hall
