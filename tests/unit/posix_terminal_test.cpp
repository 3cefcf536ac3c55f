// The real terminal, on a pseudo-terminal of the test's own.
#include "devices/terminal/posix_terminal.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace kuvero {
namespace {

// A flood (a paste of a megabyte, written as fast as the terminal takes it)
// is read a bounded slice at a look, so that the game draws its frames in
// between; and none of it is lost on the way.
TEST(PosixTerminal, AFloodIsReadInBoundedSlicesAndWhole) {
    constexpr std::size_t flood = 1 << 20;
    constexpr std::size_t slice = 16 * 1024;
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    winsize size{25, 80, 0, 0};
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(told[0]);
        std::string why_not;
        auto terminal = PosixTerminal::open(why_not);
        if (!terminal) ::_exit(10);
        [[maybe_unused]] ssize_t ready = ::write(told[1], "r", 1);
        std::size_t total = 0, largest = 0;
        const double give_up = terminal->now_ms() + 20000;
        while (total < flood && terminal->now_ms() < give_up) {
            terminal->wait(terminal->now_ms() + 100, true);
            const std::size_t n = terminal->read_input().size();
            largest = std::max(largest, n);
            total += n;
        }
        terminal->restore();
        const std::string report = std::to_string(total) + " " + std::to_string(largest);
        [[maybe_unused]] ssize_t w = ::write(told[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(told[1]);
    char c = 0;
    ASSERT_EQ(::read(told[0], &c, 1), 1) << "the terminal could not be opened on the pty";
    // Write it all, keeping the way out clear of what the program writes.
    const std::string block(4096, 'x');
    std::size_t written = 0;
    while (written < flood) {
        pollfd p[2] = {{master, POLLOUT, 0}, {master, POLLIN, 0}};
        ASSERT_GT(::poll(p, 2, 20000), 0) << "the pty stopped taking input";
        if (p[1].revents & POLLIN) {
            char out[4096];
            [[maybe_unused]] ssize_t r = ::read(master, out, sizeof out);
        }
        if (p[0].revents & POLLOUT) {
            ssize_t n = ::write(master, block.data(), std::min(block.size(), flood - written));
            if (n > 0) written += static_cast<std::size_t>(n);
        }
    }
    std::string report;
    char buf[64];
    for (ssize_t n; (n = ::read(told[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    ::close(told[0]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::size_t total = 0, largest = 0;
    ASSERT_EQ(std::sscanf(report.c_str(), "%zu %zu", &total, &largest), 2) << report;
    EXPECT_EQ(total, flood);
    EXPECT_LE(largest, slice);
    EXPECT_GT(largest, 0u);
}

}  // namespace
}  // namespace kuvero
