// kuvero-hall: a hall of fame whose every score is the score its demo
// replays to.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "hall/options.hpp"
#include "hall/server.hpp"
#include "hall/store.hpp"

using namespace kuvero::hall;

int main(int argc, char** argv) {
    HallOptions o;
    std::string error = parse_hall_options(std::vector<std::string>(argv + 1, argv + argc), o);
    if (!error.empty()) {
        std::fprintf(stderr, "kuvero-hall: %s\nTry 'kuvero-hall --help'.\n", error.c_str());
        return 2;
    }
    if (o.help || o.version) {
        const std::string text = o.help ? hall_usage_text() : std::string("kuvero-hall ") + KUVERO_VERSION + "\n";
        errno = 0;
        if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "kuvero-hall: cannot write standard output: %s\n", std::strerror(errno));
            return 1;
        }
        return 0;
    }

    // SIGINT and SIGTERM stop the server in good order; every thread made
    // from here on has them blocked, and one thread waits for them.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<Store> store;
    try {
        store = open_store(o.database);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kuvero-hall: %s\n", e.what());
        return 2;
    }
    Server server(*store, o.server);
    std::string why;
    if (!server.bind(why)) {
        std::fprintf(stderr, "kuvero-hall: %s\n", why.c_str());
        return 2;
    }
    std::printf("kuvero-hall: listening on %s:%d\n", o.server.host.c_str(), server.port());
    std::fflush(stdout);

    std::thread watcher([&] {
        int signal_number = 0;
        sigwait(&stopping, &signal_number);
        server.stop();
    });
    server.run();
    // Stopped some other way than by a signal: the watcher is told too
    // (the signal is blocked everywhere but its sigwait).
    kill(getpid(), SIGTERM);
    watcher.join();
    return 0;
}
