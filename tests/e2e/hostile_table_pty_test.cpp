// The whole program in a pseudo-terminal, with a hostile table in its
// directory: what it writes, from the start until Esc ends it, holds no raw
// control byte of the names.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/hostile_table.hpp"

namespace kuvero {
namespace {

using testing::Bytes;
using testing::check_output;
using testing::hostile_table;

TEST(HostileTable, WholeProgramOnAPty) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("kuvero-hostile-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        Bytes table = hostile_table();
        std::ofstream(dir / table_file_name, std::ios::binary)
            .write(reinterpret_cast<const char*>(table.data()), std::streamsize(table.size()));
    }
    winsize size{25, 80, 0, 0};
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::setenv("TERM", "xterm-256color", 1);
        ::execl(KUVERO_BINARY, KUVERO_BINARY, "--mute", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string out;
    auto start = std::chrono::steady_clock::now();
    bool sent_esc = false;
    int status = 0;
    bool exited = false;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char buf[4096];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) out.append(buf, std::size_t(n));
        }
        // Esc once the names' Esc glyphs are on the menu: by then the game
        // reads its keys, however slowly it started.
        if (!sent_esc && out.find("\u2190") != std::string::npos) {
            ::write(master, "\x1b", 1);
            sent_esc = true;
        }
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
    }
    if (!exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(master);
    fs::remove_all(dir);
    ASSERT_TRUE(sent_esc) << "the menu never showed the names' Esc glyphs";
    ASSERT_TRUE(exited) << "the program did not end on Esc";
    std::u32string text;
    // A bell in a name rings the terminal's bell, and the renderer moves the
    // cursor back by backspaces and carriage returns: the raw controls allowed.
    EXPECT_EQ(check_output(out, text, true, true), "");
    EXPECT_NE(text.find(U'\u2190'), std::u32string::npos) << "the names' Esc glyphs are not shown";
}

}  // namespace
}  // namespace kuvero
