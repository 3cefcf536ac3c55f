// The hall on HTTP (cpp-httplib): the API's routes, and the bounds that
// keep one client from holding the server.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "hall/hall.hpp"

namespace httplib {
class Server;
}

namespace kuvero::hall {

struct ServerSettings {
    std::string host = "127.0.0.1";
    int port = 8080;                             // 0: any free port
    int workers = 1;                             // replays at once
    int queue = 0;                               // submissions waiting for a replay; more get 503
    int rate_per_minute = 30;                    // submissions from one address; 0 for no limit
    std::chrono::milliseconds cpu_limit{2000};   // of one replay
    std::chrono::seconds body_time{10};          // to send a whole request body
    bool behind_proxy = false;  // a submission's address is the one the proxy on this machine adds to X-Forwarded-For
};

class Server {
public:
    Server(Store& store, const ServerSettings& settings);
    ~Server();

    // Binds the address; false, with why, when it cannot.
    bool bind(std::string& why_not);
    int port() const { return port_; }
    // Serves until stop(), from any thread or a signal's watcher.
    void run();
    void stop();

private:
    void routes();

    ServerSettings settings_;
    Hall hall_;
    ReplayGate gate_;
    RateLimit rate_;
    std::unique_ptr<httplib::Server> http_;
    int port_ = 0;
    int listening_ = -1;
};

}  // namespace kuvero::hall
