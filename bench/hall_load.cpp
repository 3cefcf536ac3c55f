// hall_load: submissions to a hall of fame on this machine, as fast as
// CONCURRENCY clients send them, each a copy of one demo made distinct by a
// comment (so each is replayed and stored, not found as sent before).
//
//   hall_load URL DEMO_FILE COUNT CONCURRENCY [RATE]
//
// With RATE, the submissions are started at that many a second (open
// loop, at most CONCURRENCY at once), so the latency is that of a server
// offered that rate; without, each client sends the next as soon as it has
// its answer (the most the server does). Prints one line: submissions a
// second, the median and 99th-percentile latency in ms, and the answers
// that were not 201 by status (0: no answer).
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::cerr << "usage: hall_load URL DEMO_FILE COUNT CONCURRENCY [RATE]\n";
        return 2;
    }
    const std::string url = argv[1];
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string demo = text.str();
    const auto header_end = demo.find('\n') + 1;
    const int count = std::atoi(argv[3]);
    const int concurrency = std::max(1, std::atoi(argv[4]));
    const double rate = argc == 6 ? std::atof(argv[5]) : 0;
    // Distinct from run to run on one database as well.
    const auto run = std::chrono::system_clock::now().time_since_epoch().count();

    std::atomic<int> next{0};
    std::atomic<int> refused{0};
    std::map<int, int> statuses;
    std::vector<std::string> errors;
    std::mutex mutex;
    std::vector<double> latencies;
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < concurrency; ++c)
        clients.emplace_back([&] {
            httplib::Client client(url);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            client.set_read_timeout(60);
            std::vector<double> mine;
            for (int i = next++; i < count; i = next++) {
                const std::string body = demo.substr(0, header_end) + "# load " + std::to_string(run) + " " +
                                         std::to_string(i) + "\n" + demo.substr(header_end);
                // Open loop: submission i starts at its time, late or not.
                auto t0 = std::chrono::steady_clock::now();
                if (rate > 0) {
                    const auto due = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                   std::chrono::duration<double>(i / rate));
                    std::this_thread::sleep_until(due);
                    t0 = due;
                }
                auto r = client.Post("/api/games", body, "text/plain");
                mine.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
                if (!r || r->status != 201) {
                    ++refused;
                    std::lock_guard lock(mutex);
                    ++statuses[r ? r->status : 0];
                    if (!r && errors.size() < 3)
                        errors.push_back(httplib::to_string(r.error()) + " after " + std::to_string(static_cast<int>(mine.back())) + " ms");
                }
            }
            std::lock_guard lock(mutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    for (auto& t : clients) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double q) {
        return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(q * latencies.size()))];
    };
    std::printf("%.0f submissions/s, p50 %.1f ms, p99 %.1f ms, not accepted %d of %d", count / seconds, at(0.50),
                at(0.99), refused.load(), count);
    for (auto [status, n] : statuses) std::printf(" (%d: %d)", status, n);
    for (const std::string& e : errors) std::printf(" [%s]", e.c_str());
    std::printf("\n");
    return refused > 0 ? 1 : 0;
}
