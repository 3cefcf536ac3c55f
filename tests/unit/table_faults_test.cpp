// Faults at the table file on disk. Each case plays a short game in a child
// process (its own directory, user and limits) on the real DiskFiles, then
// looks at what is left: the old file whole or the new one, never a torn
// one; the program ran to its end; a failed save said so.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console/files.hpp"
#include "console/machine.hpp"
#include "devices/headless/headless_device.hpp"
#include "shell/program.hpp"
#include "table/table.hpp"

namespace kuvero {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

constexpr uid_t nobody = 65534;

// 230 bytes: loading takes the first 198 and saves them, so the old file
// (230 bytes) and the new one (198) can be told apart, and from any mix.
Bytes old_table() {
    Bytes b(230);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i % 22 == 0 ? 0 : 'a' + i % 26);
    return b;
}
Bytes new_table() {
    Bytes b = old_table();
    b.resize(table_file_size);
    return b;
}

Bytes default_table() {
    Bytes b;
    for (int r = 1; r <= table_ranks; ++r) {
        b.push_back(0);
        b.push_back(static_cast<unsigned char>((10 - r) * 5));
        b.insert(b.end(), name_length, '.');
    }
    return b;
}

Bytes read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// What the child saw: the program ended through the menu, the last save failed.
struct Report {
    bool ran = false;  // the child exited normally and reported
    int signal = 0;    // the signal that ended it, if one did
    bool ended = false;
    bool save_failed = false;
    std::string error;
};

struct ChildSetup {
    bool as_nobody = false;
    rlim_t file_size_limit = RLIM_INFINITY;
    std::function<void(DiskFiles&)> prepare;
};

ChildSetup as_nobody() {
    ChildSetup s;
    s.as_nobody = true;
    return s;
}
ChildSetup file_size_limit(rlim_t bytes) {
    ChildSetup s;
    s.file_size_limit = bytes;
    return s;
}
ChildSetup prepared(std::function<void(DiskFiles&)> prepare) {
    ChildSetup s;
    s.prepare = std::move(prepare);
    return s;
}

// A menu key, a game that runs into the bottom wall, Esc at the menu.
std::string play_here(const ChildSetup& setup) {
    DiskFiles files;
    if (setup.prepare) setup.prepare(files);
    Demo demo = parse_demo("kuvero-demo 1\n100 key 120\n6000 key 27\n20000 end\n");
    std::ostringstream snapshots;
    HeadlessDevice device(demo, snapshots);
    Machine machine(device, files);
    auto program = std::make_unique<Program>(machine);
    bool ended = false;
    try {
        program->main();
        ended = true;
    } catch (const Halt&) {
    }
    return std::string(ended ? "1" : "0") + (files.last_save_failed() ? "1" : "0") + files.last_save_error();
}

Report play_in(const fs::path& dir, const ChildSetup& setup = {}) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        ::alarm(20);  // a hang is a failure, not a stuck test
        if (setup.as_nobody && ::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
        }
        if (setup.file_size_limit != RLIM_INFINITY) {
            // Past the limit a write fails with EFBIG instead of a signal.
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{setup.file_size_limit, setup.file_size_limit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(4);
        }
        if (::chdir(dir.c_str()) != 0) ::_exit(5);
        std::string out = play_here(setup);
        ssize_t n = ::write(pipe_fds[1], out.data(), out.size());
        ::_exit(n == static_cast<ssize_t>(out.size()) ? 0 : 6);
    }
    ::close(pipe_fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Report r;
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0 && out.size() >= 2;
    if (r.ran) {
        r.ended = out[0] == '1';
        r.save_failed = out[1] == '1';
        r.error = out.substr(2);
    }
    return r;
}

// A fresh directory that anyone may write, removed afterwards.
class TableFileFaults : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "kuvero-faults-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        ::chmod(dir_.c_str(), 0777);
    }
    void TearDown() override {
        for (auto& m : mounts_) ::umount2(m.c_str(), MNT_DETACH);
        std::error_code ec;
        for (auto& p : fs::recursive_directory_iterator(dir_, ec)) ::chmod(p.path().c_str(), 0777);
        ::chmod(dir_.c_str(), 0777);
        fs::remove_all(dir_, ec);
    }

    fs::path file() const { return dir_ / table_file_name; }
    // Files left beside the table: a save's temporary file that was not cleaned up.
    std::vector<fs::path> leftovers(const fs::path& where) const {
        std::vector<fs::path> out;
        for (auto& e : fs::directory_iterator(where))
            if (e.path().filename().string().rfind(std::string(table_file_name) + ".", 0) == 0) out.push_back(e.path());
        return out;
    }
    static bool root() { return ::geteuid() == 0; }

    fs::path dir_;
    std::vector<fs::path> mounts_;
};

TEST_F(TableFileFaults, ReadOnlyFileIsLeftWholeAndTheFailureReported) {
    write_bytes(file(), old_table());
    ::chmod(file().c_str(), 0444);
    // Permission bits do not stop root: play as nobody instead.
    Report r = play_in(dir_, as_nobody());
    ASSERT_TRUE(r.ran) << "signal " << r.signal;
    EXPECT_TRUE(r.ended);
    EXPECT_TRUE(r.save_failed);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(read_bytes(file()), old_table());
    EXPECT_TRUE(leftovers(dir_).empty());
}

TEST_F(TableFileFaults, ImmutableFileIsLeftWholeEvenForRoot) {
    if (!root()) GTEST_SKIP() << "chattr +i needs root; the read-only case covers other users";
    write_bytes(file(), old_table());
    std::string cmd = "chattr +i '" + file().string() + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "chattr +i is not available on this file system";
    Report r = play_in(dir_);
    std::system(("chattr -i '" + file().string() + "'").c_str());
    ASSERT_TRUE(r.ran) << "signal " << r.signal;
    EXPECT_TRUE(r.ended);
    EXPECT_TRUE(r.save_failed);
    EXPECT_EQ(read_bytes(file()), old_table());
    EXPECT_TRUE(leftovers(dir_).empty());
}

TEST_F(TableFileFaults, ReadOnlyDirectory) {
    fs::path ro = dir_ / "ro";
    fs::create_directory(ro);
    fs::path with_file = dir_ / "ro-with-file";
    fs::create_directory(with_file);
    write_bytes(with_file / table_file_name, old_table());
    ::chmod((with_file / table_file_name).c_str(), 0666);
    ::chmod(ro.c_str(), 0555);
    ::chmod(with_file.c_str(), 0555);

    // No file and none can be made: the save fails and says so.
    Report none = play_in(ro, as_nobody());
    ASSERT_TRUE(none.ran) << "signal " << none.signal;
    EXPECT_TRUE(none.ended);
    EXPECT_TRUE(none.save_failed);
    EXPECT_FALSE(fs::exists(ro / table_file_name));

    // A writable file in it: written in place, whole.
    Report in_place = play_in(with_file, as_nobody());
    ASSERT_TRUE(in_place.ran) << "signal " << in_place.signal;
    EXPECT_TRUE(in_place.ended);
    EXPECT_FALSE(in_place.save_failed) << in_place.error;
    EXPECT_EQ(read_bytes(with_file / table_file_name), new_table());
}

TEST_F(TableFileFaults, DirectoryNamedLikeTheTable) {
    fs::create_directory(file());
    write_bytes(file() / "inside", {1, 2, 3});
    Report r = play_in(dir_);
    ASSERT_TRUE(r.ran) << "signal " << r.signal;
    EXPECT_TRUE(r.ended);
    EXPECT_TRUE(r.save_failed);
    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_EQ(read_bytes(file() / "inside"), (Bytes{1, 2, 3}));
    EXPECT_TRUE(leftovers(dir_).empty());
}

TEST_F(TableFileFaults, DanglingSymlinks) {
    // To a missing file: the table is made where the link points.
    fs::create_symlink("gone.hi", file());
    Report r = play_in(dir_);
    ASSERT_TRUE(r.ran) << "signal " << r.signal;
    EXPECT_TRUE(r.ended);
    EXPECT_FALSE(r.save_failed) << r.error;
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(read_bytes(dir_ / "gone.hi"), default_table());

    // Into a missing directory: nothing can be made; the link stays.
    fs::path other = dir_ / "other";
    fs::create_directory(other);
    fs::create_symlink("no-such-dir/x.hi", other / table_file_name);
    Report lost = play_in(other);
    ASSERT_TRUE(lost.ran) << "signal " << lost.signal;
    EXPECT_TRUE(lost.ended);
    EXPECT_TRUE(lost.save_failed);
    EXPECT_TRUE(fs::is_symlink(other / table_file_name));
    EXPECT_FALSE(fs::exists(other / "no-such-dir"));
}

TEST_F(TableFileFaults, SymlinkToADeviceIsNotWritten) {
    fs::create_symlink("/dev/full", file());
    Report r = play_in(dir_);
    ASSERT_TRUE(r.ran) << "signal " << r.signal;
    EXPECT_TRUE(r.ended);
    EXPECT_TRUE(r.save_failed);
    EXPECT_TRUE(fs::is_symlink(file()));
}

TEST_F(TableFileFaults, PipeNamedLikeTheTableDoesNotHang) {
    ASSERT_EQ(::mkfifo(file().c_str(), 0666), 0);
    Report r = play_in(dir_);
    ASSERT_TRUE(r.ran) << "signal " << r.signal << (r.signal == SIGALRM ? " (hung)" : "");
    EXPECT_TRUE(r.ended);
    EXPECT_TRUE(r.save_failed);
    EXPECT_TRUE(fs::is_fifo(file()));
}

TEST_F(TableFileFaults, FileSizeLimitDuringTheSave) {
    write_bytes(file(), old_table());
    // The new table's write stops part-way at 100 bytes.
    Report r = play_in(dir_, file_size_limit(100));
    ASSERT_TRUE(r.ran) << "signal " << r.signal;
    EXPECT_TRUE(r.ended);
    EXPECT_TRUE(r.save_failed);
    EXPECT_EQ(read_bytes(file()), old_table());
    EXPECT_TRUE(leftovers(dir_).empty());
}

TEST_F(TableFileFaults, DiskFullDuringTheSave) {
    if (!root()) GTEST_SKIP() << "mounting a small tmpfs needs root; the file size limit case covers a failing write";
    fs::path disk = dir_ / "disk";
    fs::create_directory(disk);
    if (::mount("kuvero-test", disk.c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    mounts_.push_back(disk);
    write_bytes(disk / table_file_name, old_table());
    // Fill what is left of the disk.
    {
        int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        std::vector<char> block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        std::vector<char> one(1, 'x');
        while (::write(fd, one.data(), 1) > 0) {
        }
        ::close(fd);
    }
    Report r = play_in(disk);
    ASSERT_TRUE(r.ran) << "signal " << r.signal;
    EXPECT_TRUE(r.ended);
    EXPECT_TRUE(r.save_failed);
    EXPECT_NE(r.error.find("space"), std::string::npos) << r.error;
    EXPECT_EQ(read_bytes(disk / table_file_name), old_table());
    EXPECT_TRUE(leftovers(disk).empty());
}

TEST_F(TableFileFaults, CrashBetweenWritingAndReplacing) {
    write_bytes(file(), old_table());
    // The program dies with the new table written beside the old one.
    Report crashed = play_in(dir_, prepared([](DiskFiles& f) { f.set_before_replace([] { ::raise(SIGKILL); }); }));
    EXPECT_FALSE(crashed.ran);
    EXPECT_EQ(crashed.signal, SIGKILL);
    EXPECT_EQ(read_bytes(file()), old_table());
    auto left = leftovers(dir_);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(read_bytes(left[0]), new_table());

    // The next run reads the old table and saves the new one.
    Report again = play_in(dir_);
    ASSERT_TRUE(again.ran) << "signal " << again.signal;
    EXPECT_TRUE(again.ended);
    EXPECT_FALSE(again.save_failed) << again.error;
    EXPECT_EQ(read_bytes(file()), new_table());
}

}  // namespace
}  // namespace kuvero
