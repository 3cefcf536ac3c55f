/*
 * Turns the argument list of kuvero-hall into settings, or into one line saying what is wrong with
 * it. Arguments written as --name=value are first split in two, so a single loop handles both
 * spellings. The loop writes into the caller's options as it goes and returns at the first
 * mistake, so after an error they may be half filled and main exits without using them. Defaults
 * that depend on the machine or on other options are worked out around the loop: the workers
 * before it, the queue after it.
 */
#include "hall/options.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <thread>

#include "console/messages.hpp"

namespace kuvero::hall {
namespace {

// The whole text must be a decimal number: "80x", "+80", " 80" and an empty string all fail. A
// number that parses but is out of range has already been written to out when false comes back, so
// callers must not use out after a failure.
bool number(const std::string& text, int low, int high, int& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty() && out >= low && out <= high;
}

// An option listed here also needs a branch in parse_hall_options, or its value is swallowed
// without effect; one that has a branch but is missing here is refused as unknown.
const char* const with_value[] = {"--listen", "--database", "--workers",     "--queue",
                                  "--rate",   "--cpu-ms",   "--body-seconds"};

bool takes_value(const std::string& option) {
    return std::find(std::begin(with_value), std::end(with_value), option) != std::end(with_value);
}

// --name=value, as GNU programs take it, is --name value.
std::vector<std::string> split_values(const std::vector<std::string>& given) {
    std::vector<std::string> args;
    for (const std::string& a : given) {
        const std::size_t equals = a.find('=');
        // An option without a value is left in one piece, so --help=1 ends up refused as an
        // unknown option.
        if (equals != std::string::npos && takes_value(a.substr(0, equals))) {
            args.push_back(a.substr(0, equals));
            args.push_back(a.substr(equals + 1));
        } else {
            args.push_back(a);
        }
    }
    return args;
}

}  // namespace

std::string parse_hall_options(const std::vector<std::string>& given, HallOptions& o) {
    const std::vector<std::string> args = split_values(given);
    // hardware_concurrency may return 0 when the count is not known; there is at least one worker
    // all the same.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    o.server.workers = cores;
    // -1 means that --queue was not given, since 0 is a valid length.
    int queue = -1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            // The loop goes on after --help, so a mistake later on the line is still reported, and
            // main looks at the error before the help.
            o.help = true;
            continue;
        }
        if (a == "--version" || a == "-V") {
            o.version = true;
            continue;
        }
        if (a == "--behind-proxy") {
            o.server.behind_proxy = true;
            continue;
        }
        // Past this point the argument is one that takes a value; rfind at position 0 tests for a
        // leading '-'.
        if (!takes_value(a))
            return (a.rfind('-', 0) == 0 ? "unknown option '" : "unknown argument '") + printable(a) + "'";
        if (i + 1 >= args.size()) return a + " needs a value";
        const std::string& v = args[++i];
        int n = 0;
        if (a == "--listen") {
            // The last colon parts host from port, so "[::1]:8080" gives "[::1]" and 8080, and the
            // brackets are then taken off to leave "::1".
            const auto colon = v.rfind(':');
            if (colon == std::string::npos || colon == 0 || !number(v.substr(colon + 1), 0, 65535, n))
                return "--listen needs HOST:PORT, not '" + printable(v) + "'";
            o.server.host = v.substr(0, colon);
            if (o.server.host.size() > 2 && o.server.host.front() == '[' && o.server.host.back() == ']')
                o.server.host = o.server.host.substr(1, o.server.host.size() - 2);
            o.server.port = n;
        } else if (a == "--database") {
            o.database = v;
        } else if (a == "--workers") {
            if (!number(v, 1, 1024, o.server.workers)) return "--workers needs a number from 1 to 1024";
        } else if (a == "--queue") {
            if (!number(v, 0, 100000, queue)) return "--queue needs a number from 0 to 100000";
        } else if (a == "--rate") {
            if (!number(v, 0, 1000000, o.server.rate_per_minute)) return "--rate needs a number (0 for no limit)";
        } else if (a == "--cpu-ms") {
            if (!number(v, 1, 600000, n)) return "--cpu-ms needs a number from 1 to 600000";
            o.server.cpu_limit = std::chrono::milliseconds(n);
        } else if (a == "--body-seconds") {
            if (!number(v, 1, 3600, n)) return "--body-seconds needs a number from 1 to 3600";
            o.server.body_time = std::chrono::seconds(n);
        }
    }
    // Done after the loop so that the order of --workers and --queue does not matter: --workers 3
    // alone gives a queue of 12.
    o.server.queue = queue >= 0 ? queue : 4 * o.server.workers;
    return {};
}

// The defaults and limits named here are plain text, so a change to the real ones has to be
// repeated by hand.
std::string hall_usage_text() {
    return "Usage: kuvero-hall [OPTION]...\n"
           "A hall of fame for the game: each submitted demo is replayed by the game's own\n"
           "rules, and every game in it whose name went into the table is listed with the\n"
           "score the replay gives it.\n"
           "\n"
           "  --listen HOST:PORT   where to listen (default 127.0.0.1:8080; port 0: any)\n"
           "  --database URL       sqlite:PATH (the default, sqlite:kuvero-hall.db, made\n"
           "                       when missing) or postgresql://USER@HOST/DB?...\n"
           "  --workers N          replays at once (default: the number of cores)\n"
           "  --queue N            submissions that may wait for a replay (default 4 per\n"
           "                       worker); more are answered 503 with Retry-After\n"
           "  --rate N             submissions a minute from one address (default 30; 0:\n"
           "                       no limit)\n"
           "  --cpu-ms N           CPU time one replay may take (default 2000)\n"
           "  --body-seconds N     time a client has to send a whole body (default 10)\n"
           "  --behind-proxy       a reverse proxy on this machine forwards the requests:\n"
           "                       the rate limit counts the address it adds to\n"
           "                       X-Forwarded-For\n"
           "  --help               show this help and exit\n"
           "  --version            show the version and exit\n"
           "\n"
           "API: POST /api/games (a demo file, at most 1 MiB), GET /api/hall?mode=M&limit=N,\n"
           "GET /api/games/ID, GET /api/games/ID/demo. See kuvero-hall(8).\n";
}

}  // namespace kuvero::hall
