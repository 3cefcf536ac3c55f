// Faults at the table file on disk. Each case plays a short game in a child
// process (its own directory, user and limits) on the real DiskFiles, then
// looks at what is left: the old file whole or the new one, never a torn
// one; the program ran to its end; a failed save said so.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "console/files.hpp"
#include "devices/disk/disk_files.hpp"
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

Bytes short_table() {
    Bytes b = old_table();
    b.resize(5 * 22);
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
    bool as_user = false;  // play as uid/gid instead of the test's own user
    uid_t uid = 0;
    gid_t gid = 0;
    rlim_t file_size_limit = RLIM_INFINITY;
    std::function<void(DiskFiles&)> prepare;
};

ChildSetup as_user(uid_t uid, gid_t gid) {
    ChildSetup s;
    s.as_user = true;
    s.uid = uid;
    s.gid = gid;
    return s;
}
ChildSetup as_nobody() { return as_user(nobody, nobody); }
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
    StringSink snapshots;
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

// In a forked child: its user, limits and directory as the setup asks.
void enter_child(const fs::path& dir, const ChildSetup& setup) {
    ::alarm(20);  // a hang is a failure, not a stuck test
    if (setup.as_user && ::geteuid() == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(setup.gid) != 0 || ::setuid(setup.uid) != 0) ::_exit(3);
    }
    ::umask(022);
    if (setup.file_size_limit != RLIM_INFINITY) {
        // Past the limit a write fails with EFBIG instead of a signal.
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{setup.file_size_limit, setup.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(4);
    }
    if (::chdir(dir.c_str()) != 0) ::_exit(5);
}

// A child that plays in `dir` and writes what it saw to `out`.
pid_t spawn_play(const fs::path& dir, const ChildSetup& setup, int out, int other_end) {
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (other_end >= 0) ::close(other_end);
    enter_child(dir, setup);
    std::string said = play_here(setup);
    ssize_t n = ::write(out, said.data(), said.size());
    ::_exit(n == static_cast<ssize_t>(said.size()) ? 0 : 6);
}

Report play_in(const fs::path& dir, const ChildSetup& setup = {}) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    pid_t pid = spawn_play(dir, setup, pipe_fds[1], pipe_fds[0]);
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

// Fills what is left of the file system that holds `dir`.
void fill_the_disk(const fs::path& dir) {
    int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    std::vector<char> block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

// Games that loaded the table in `dir` save at one moment. Each child loads
// it, and once all have, `win` makes its entry and it saves; `between` runs
// after all have loaded and before they go on. Each child's exit status.
using Win = std::function<void(int player, DiskFiles&, HighScores&, TableState&)>;
std::vector<int> save_together(const fs::path& dir, int players, const std::function<std::string(int)>& demo_of,
                               const Win& win, const std::function<void()>& between = {}) {
    int loaded[2], go[2];
    if (::pipe(loaded) != 0 || ::pipe(go) != 0) return {};
    std::vector<pid_t> pids;
    for (int i = 0; i < players; ++i) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(loaded[0]);
            ::close(go[1]);
            enter_child(dir, {});
            Demo demo = parse_demo(demo_of(i));
            StringSink snapshots;
            HeadlessDevice device(demo, snapshots);
            DiskFiles files;
            Machine machine(device, files);
            TableState t;
            HighScores table(machine, t);
            table.lataalista();
            char c = 'l';
            if (::write(loaded[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(7);
            win(i, files, table, t);
            table.talletalista();
            ::_exit(files.last_save_failed() ? 8 : 0);
        }
        pids.push_back(pid);
    }
    ::close(loaded[1]);
    ::close(go[0]);
    char c;
    for (int i = 0; i < players; ++i)
        if (::read(loaded[0], &c, 1) != 1) break;
    if (between) between();
    std::string all(static_cast<std::size_t>(players), 'g');
    ssize_t written = ::write(go[1], all.data(), all.size());
    ::close(loaded[0]);
    ::close(go[1]);
    std::vector<int> statuses;
    for (pid_t pid : pids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        statuses.push_back(written == players ? status : -1);
    }
    return statuses;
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

TEST_F(TableFileFaults, AppendOnlyDirectoryIsWrittenInPlace) {
    if (!root()) GTEST_SKIP() << "chattr +a needs root";
    write_bytes(file(), old_table());
    std::string cmd = "chattr +a '" + dir_.string() + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "chattr +a is not available on this file system";
    // A name made there could never be removed again.
    Report r = play_in(dir_);
    auto left = leftovers(dir_);
    std::system(("chattr -a '" + dir_.string() + "'").c_str());
    ASSERT_TRUE(r.ran) << "signal " << r.signal;
    EXPECT_TRUE(r.ended);
    EXPECT_FALSE(r.save_failed) << r.error;
    EXPECT_EQ(read_bytes(file()), new_table());
    EXPECT_TRUE(left.empty()) << left.size() << " files left for good";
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

// A disk with no block left: the new file beside the old one cannot be
// written, but the old file's own blocks still take the new table.
TEST_F(TableFileFaults, DiskFullDuringTheSave) {
    if (!root()) GTEST_SKIP() << "mounting a small tmpfs needs root; the file size limit case covers a failing write";
    struct Case {
        const char* what;
        std::optional<Bytes> old;  // none: no file before the game
        bool fails;
        std::optional<Bytes> after;  // none: no file, or one that starts with the old
    };
    const Case cases[] = {
        {"a table to replace: written in place", old_table(), false, new_table()},
        {"a short table: its block holds the new one", short_table(), false, std::nullopt},
        {"an empty file has no block to write in", Bytes{}, true, Bytes{}},
        {"no table yet: nothing can be made", std::nullopt, true, std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        fs::path disk = dir_ / ("disk-" + std::to_string(n++));
        fs::create_directory(disk);
        if (::mount("kuvero-test", disk.c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        mounts_.push_back(disk);
        if (c.old) write_bytes(disk / table_file_name, *c.old);
        fill_the_disk(disk);
        Report r = play_in(disk);
        ASSERT_TRUE(r.ran) << c.what << ": signal " << r.signal;
        EXPECT_TRUE(r.ended) << c.what;
        EXPECT_EQ(r.save_failed, c.fails) << c.what << ": " << r.error;
        if (c.fails) {
            EXPECT_NE(r.error.find("No space left on device"), std::string::npos) << c.what << ": " << r.error;
        }
        if (c.after) {
            EXPECT_EQ(read_bytes(disk / table_file_name), *c.after) << c.what;
        } else if (c.old) {
            // Five records read; the rest of the new table is what reads past the end make.
            Bytes now = read_bytes(disk / table_file_name);
            EXPECT_EQ(now.size(), new_table().size()) << c.what;
            now.resize(c.old->size());
            EXPECT_EQ(now, *c.old) << c.what;
        } else {
            EXPECT_FALSE(fs::exists(disk / table_file_name)) << c.what;
        }
        EXPECT_TRUE(leftovers(disk).empty()) << c.what;
    }
}

TEST_F(TableFileFaults, CrashBetweenWritingAndReplacing) {
    // An unnamed new file dies with the program; one that needed a name
    // (file systems without unnamed files) is removed by the next save.
    for (bool unnamed : {true, false}) {
        auto how = [unnamed](DiskFiles& f) { f.set_unnamed_files(unnamed); };
        write_bytes(file(), old_table());
        // The program dies with the new table written beside the old one.
        Report crashed = play_in(dir_, prepared([how](DiskFiles& f) {
                                     how(f);
                                     f.set_before_replace([] { ::raise(SIGKILL); });
                                 }));
        EXPECT_FALSE(crashed.ran);
        EXPECT_EQ(crashed.signal, SIGKILL);
        EXPECT_EQ(read_bytes(file()), old_table());
        auto left = leftovers(dir_);
        if (unnamed) {
            EXPECT_TRUE(left.empty()) << left.size() << " files left beside the table";
        } else {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(read_bytes(left[0]), new_table());
        }

        // The next run reads the old table and saves the new one.
        Report again = play_in(dir_, prepared(how));
        ASSERT_TRUE(again.ran) << "signal " << again.signal;
        EXPECT_TRUE(again.ended);
        EXPECT_FALSE(again.save_failed) << again.error;
        EXPECT_EQ(read_bytes(file()), new_table());
        EXPECT_TRUE(leftovers(dir_).empty()) << (unnamed ? "unnamed" : "named");
    }
}

TEST_F(TableFileFaults, NamedNewFilesWhereUnnamedOnesCannotBeMade) {
    // As on a file system without unnamed files: the new file has a name
    // from the start, and none is left when the save ends, done or failed.
    struct Case {
        const char* what;
        std::optional<Bytes> old;  // none: no file before the game
        rlim_t limit;
        bool fails;
        Bytes after;
    };
    const Case cases[] = {
        {"the first table", std::nullopt, RLIM_INFINITY, false, default_table()},
        {"a table replaced", old_table(), RLIM_INFINITY, false, new_table()},
        {"the write stops at 100 bytes", old_table(), 100, true, old_table()},
    };
    int n = 0;
    for (const Case& c : cases) {
        fs::path d = dir_ / ("named-" + std::to_string(n++));
        fs::create_directory(d);
        if (c.old) write_bytes(d / table_file_name, *c.old);
        ChildSetup setup = prepared([](DiskFiles& f) { f.set_unnamed_files(false); });
        setup.file_size_limit = c.limit;
        Report r = play_in(d, setup);
        ASSERT_TRUE(r.ran) << c.what << ": signal " << r.signal;
        EXPECT_TRUE(r.ended) << c.what;
        EXPECT_EQ(r.save_failed, c.fails) << c.what << ": " << r.error;
        EXPECT_EQ(read_bytes(d / table_file_name), c.after) << c.what;
        EXPECT_TRUE(leftovers(d).empty()) << c.what;
    }
}

// Another program holds the table's lock for a while: the game waits for it,
// says so once a second has gone, and saves with the lock.
TEST_F(TableFileFaults, LockHeldAWhileIsWaitedFor) {
    write_bytes(file(), old_table());
    int fd = ::open(file().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    pid_t holder = ::fork();
    if (holder == 0) {
        ::usleep(2'500'000);
        ::_exit(0);  // the lock goes with the last descriptor
    }
    ::close(fd);
    fs::path told = dir_ / "told";
    fs::path went_on = dir_ / "went-on";
    Report r = play_in(dir_, prepared([told, went_on](DiskFiles& f) {
                           f.set_waiting_notice([told] { std::ofstream(told, std::ios::app) << "waiting\n"; });
                           f.set_while_waiting(
                               [went_on](bool still) { std::ofstream(went_on, std::ios::app) << (still ? '+' : '.'); });
                       }));
    ::waitpid(holder, nullptr, 0);
    // Told as the wait went on, after the notice, and once as it ended.
    const Bytes goes = read_bytes(went_on);
    ASSERT_GE(goes.size(), 50u);
    EXPECT_EQ(std::count(goes.begin(), goes.end(), '.'), 1);
    EXPECT_EQ(goes.back(), '.');
    ASSERT_TRUE(r.ran) << "signal " << r.signal << (r.signal == SIGALRM ? " (hung)" : "");
    EXPECT_TRUE(r.ended);
    EXPECT_FALSE(r.save_failed) << r.error;
    EXPECT_EQ(read_bytes(file()), new_table());
    EXPECT_EQ(read_bytes(told), Bytes({'w', 'a', 'i', 't', 'i', 'n', 'g', '\n'})) << "told once, for the first look";
    EXPECT_TRUE(leftovers(dir_).empty());
}

// The lock is held for longer than anyone would wait: nothing is written
// without it. The table goes to a file beside, named in the message, which
// the next start merges and removes.
TEST_F(TableFileFaults, LockHeldForEverKeepsTheTableBesideForTheNextStart) {
    // The file kept beside is made unnamed and named when whole, or (where
    // unnamed files cannot be made) under a name of its own first.
    for (bool unnamed : {true, false}) {
        const std::string how = unnamed ? "unnamed" : "named";
        fs::path d = dir_ / how;
        fs::create_directory(d);
        write_bytes(d / table_file_name, old_table());
        int fd = ::open((d / table_file_name).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        // Each wait of more than a second tells; only the first is that long.
        fs::path told = dir_ / ("told-" + how);
        auto patient = prepared([told, unnamed](DiskFiles& f) {
            f.set_unnamed_files(unnamed);
            f.set_lock_patience(std::chrono::milliseconds(1500));
            f.set_waiting_notice([told] { std::ofstream(told, std::ios::app) << "waiting\n"; });
        });
        Report r = play_in(d, patient);
        ASSERT_TRUE(r.ran) << how << ": signal " << r.signal << (r.signal == SIGALRM ? " (hung)" : "");
        EXPECT_TRUE(r.ended) << how;
        EXPECT_TRUE(r.save_failed) << how;
        EXPECT_EQ(read_bytes(told).size(), 8u) << how << ": later saves waited the whole time again";
        EXPECT_EQ(read_bytes(d / table_file_name), old_table()) << how << ": written without the lock";
        auto kept = leftovers(d);
        ASSERT_EQ(kept.size(), 1u) << how;
        EXPECT_NE(r.error.find(kept[0].filename().string()), std::string::npos) << r.error;
        EXPECT_NE(r.error.find("next start"), std::string::npos) << r.error;
        EXPECT_EQ(read_bytes(kept[0]), new_table()) << how;

        // Kept beside the table, an entry won meanwhile comes back at the next start.
        Bytes won = new_table();
        won[0] = 0x12;
        write_bytes(kept[0], won);
        ::close(fd);
        Report next = play_in(d, patient);
        ASSERT_TRUE(next.ran) << how << ": signal " << next.signal;
        EXPECT_FALSE(next.save_failed) << next.error;
        Bytes merged = read_bytes(d / table_file_name);
        ASSERT_EQ(merged.size(), won.size()) << how;
        EXPECT_EQ(Bytes(merged.begin(), merged.begin() + 22), Bytes(won.begin(), won.begin() + 22)) << how;
        const Bytes was_first = new_table();
        EXPECT_EQ(Bytes(merged.begin() + 22, merged.begin() + 44), Bytes(was_first.begin(), was_first.begin() + 22))
            << how << ": the old first entry, now second";
        EXPECT_TRUE(leftovers(d).empty()) << how;
    }
}

// Two games save at once while a third program holds the lock, or while one
// game's sync takes long (a busy or network disk): neither entry is lost.
// KUVERO_LOCK_TRIALS=N sets the trials of each (default 3).
TEST_F(TableFileFaults, SavesTogetherWhileTheLockIsBusyLoseNothing) {
    int trials = 3;
    if (const char* n = std::getenv("KUVERO_LOCK_TRIALS")) trials = std::max(1, std::atoi(n));
    struct Way {
        const char* what;
        bool held;       // a third program holds the lock as the games save
        bool slow_sync;  // the first game's sync of its new table takes long
    };
    const Way ways[] = {{"a third program holds the lock 1.2 s", true, false},
                        {"the first game's sync takes 1.2 s", false, true}};
    for (const Way& way : ways) {
        int lost = 0;
        for (int trial = 0; trial < trials; ++trial) {
            write_bytes(file(), default_table());
            int holder_fd = -1;
            auto statuses = save_together(
                dir_, 2, [](int) { return std::string("kuvero-demo 1\n60000 end\n"); },
                [&way](int i, DiskFiles& files, HighScores&, TableState& t) {
                    if (way.slow_sync && i == 0)
                        files.set_sync([](DiskFiles::Sync, int fd) {
                            ::usleep(1'200'000);
                            return ::fsync(fd);
                        });
                    if (way.slow_sync && i == 1) ::usleep(100'000);  // the slow one takes the lock first
                    t.pisteet[1] = static_cast<std::uint16_t>(100 + i);
                    t.listanimi[1][1] = static_cast<std::uint8_t>('A' + i);
                },
                [&] {
                    if (!way.held) return;
                    holder_fd = ::open(file().c_str(), O_RDONLY);
                    if (::flock(holder_fd, LOCK_EX) != 0) ADD_FAILURE() << "cannot lock the table";
                    std::thread([holder_fd] {
                        ::usleep(1'200'000);
                        ::close(holder_fd);
                    }).detach();
                });
            ASSERT_EQ(statuses.size(), 2u);
            Bytes now = read_bytes(file());
            for (int i = 0; i < 2; ++i) {
                bool found = false;
                for (std::size_t at = 0; at + 3 <= now.size() && !found; at += 22)
                    found = now[at] == 0 && now[at + 1] == 100 + i && now[at + 2] == 'A' + i;
                if (!found) ++lost;
            }
        }
        std::cout << "[ figures  ] " << way.what << ": " << trials << " trials of two games saving together, " << lost
                  << " of " << 2 * trials << " entries lost\n";
        EXPECT_EQ(lost, 0) << way.what;
    }
}

struct Owner {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    bool operator==(const Owner&) const = default;
};

Owner owner_of(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return {};
    return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

std::ostream& operator<<(std::ostream& out, const Owner& o) {
    return out << o.uid << ":" << o.gid << " " << std::oct << o.mode << std::dec;
}

// Users made for these tests: ids nobody else on the machine uses.
constexpr uid_t alice = 23401;
constexpr uid_t bob = 23402;
constexpr gid_t games = 23400;

// Whether the kernel lets `uid` open `path` for writing (nothing is written).
bool kernel_opens_for_writing(uid_t uid, gid_t gid, const fs::path& path) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(3);
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        ::_exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether the kernel follows the link `path` for `uid` (to a file or to nothing).
bool kernel_follows(uid_t uid, gid_t gid, const fs::path& path) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(3);
        int fd = ::open(path.c_str(), O_PATH);
        ::_exit(fd >= 0 || errno == ENOENT ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int sysctl_value(const char* path) {
    std::ifstream in(path);
    int v = -1;
    in >> v;
    return v;
}

TEST_F(TableFileFaults, InPlaceSaveThatCannotFinishKeepsTheOldTable) {
    // No new file can be made in a read-only directory, so the save writes
    // over the old bytes; a write cut short must leave the old table.
    struct Case {
        const char* what;
        Bytes old;
        rlim_t limit;
    };
    const Case cases[] = {
        {"no byte may be written", old_table(), 0},
        {"the write stops at 100 bytes", old_table(), 100},
        {"a short file, the write stops at 100 bytes", Bytes(10, 7), 100},
    };
    int n = 0;
    for (const Case& c : cases) {
        fs::path d = dir_ / ("ro-" + std::to_string(n++));
        fs::create_directory(d);
        write_bytes(d / table_file_name, c.old);
        ::chmod((d / table_file_name).c_str(), 0666);
        ::chmod(d.c_str(), 0555);
        ChildSetup setup = as_nobody();
        setup.file_size_limit = c.limit;
        Report r = play_in(d, setup);
        ASSERT_TRUE(r.ran) << c.what << ": signal " << r.signal;
        EXPECT_TRUE(r.ended) << c.what;
        EXPECT_TRUE(r.save_failed) << c.what;
        EXPECT_EQ(read_bytes(d / table_file_name), c.old) << c.what;
    }
}

TEST_F(TableFileFaults, SaveKeepsOwnerGroupAndMode) {
    if (!root()) GTEST_SKIP() << "files of other users can be made only as root";
    struct Case {
        const char* what;
        mode_t dir_mode;
        Owner file;  // mode 0: no file before the game
        bool as_player;
        uid_t player;
    };
    const Case cases[] = {
        {"root plays in alice's directory", 0755, {alice, alice, 0644}, false, 0},
        {"root plays; a group and a mode of its own", 0755, {alice, games, 0640}, false, 0},
        {"bob plays on alice's 0666 file", 0777, {alice, alice, 0666}, true, bob},
        {"alice plays on her file of a group she is not in", 0777, {alice, games, 0664}, true, alice},
        {"alice plays on her own 0600 file", 0777, {alice, alice, 0600}, true, alice},
        {"bob plays on alice's 0666 file in a shared sticky directory", 01777, {alice, alice, 0666}, true, bob},
        {"alice plays on her own file in a shared sticky directory", 01777, {alice, alice, 0644}, true, alice},
        {"bob makes the first table: his, by his umask", 0777, {bob, bob, 0}, true, bob},
    };
    int n = 0;
    for (const Case& c : cases) {
        fs::path d = dir_ / ("d-" + std::to_string(n++));
        fs::create_directory(d);
        // A shared sticky directory belongs to root; the others to alice.
        if (!(c.dir_mode & S_ISVTX)) {
            ASSERT_EQ(::chown(d.c_str(), alice, alice), 0);
        }
        ASSERT_EQ(::chmod(d.c_str(), c.dir_mode), 0);
        Bytes expected = default_table();
        if (c.file.mode != 0) {
            write_bytes(d / table_file_name, old_table());
            ASSERT_EQ(::chown((d / table_file_name).c_str(), c.file.uid, c.file.gid), 0);
            ASSERT_EQ(::chmod((d / table_file_name).c_str(), c.file.mode), 0);
            expected = new_table();
        }
        Report r = play_in(d, c.as_player ? as_user(c.player, c.player) : ChildSetup{});
        ASSERT_TRUE(r.ran) << c.what << ": signal " << r.signal;
        EXPECT_TRUE(r.ended) << c.what;
        EXPECT_FALSE(r.save_failed) << c.what << ": " << r.error;
        EXPECT_EQ(read_bytes(d / table_file_name), expected) << c.what;
        Owner want = c.file.mode != 0 ? c.file : Owner{c.player, c.player, 0644};
        EXPECT_EQ(owner_of(d / table_file_name), want) << c.what;
        EXPECT_TRUE(leftovers(d).empty()) << c.what;
    }
}

TEST_F(TableFileFaults, LinkInASharedDirectoryIsFollowedOnlyWhereTheKernelWould) {
    if (!root()) GTEST_SKIP() << "links and files of other users can be made only as root";
    // Alice's own table, outside the shared directory; in it, a link to it.
    fs::path home = dir_ / "alice";
    fs::create_directory(home);
    ASSERT_EQ(::chown(home.c_str(), alice, alice), 0);
    fs::path shared = dir_ / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    fs::path target = home / "real.hi";
    fs::path link = shared / table_file_name;
    const bool protected_links = sysctl_value("/proc/sys/fs/protected_symlinks") == 1;
    if (!protected_links)
        std::cout << "[ note     ] fs.protected_symlinks is not 1: the kernel follows every link here, so this "
                     "run checks only that the save goes where the kernel's open goes\n";

    struct Case {
        const char* what;
        uid_t link_owner;
        bool target_exists;
    };
    const Case cases[] = {
        {"bob planted the link", bob, true},
        {"alice made the link herself", alice, true},
        {"bob planted a link to a file alice does not have yet", bob, false},
        {"alice made a link to a file she does not have yet", alice, false},
    };
    for (const Case& c : cases) {
        fs::remove(link);
        fs::remove(target);
        if (c.target_exists) {
            write_bytes(target, old_table());
            ASSERT_EQ(::chown(target.c_str(), alice, alice), 0);
            ::chmod(target.c_str(), 0644);
        }
        fs::create_symlink(target, link);
        ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner), 0);

        bool kernel_allows = c.target_exists ? kernel_opens_for_writing(alice, alice, link)
                                             : kernel_follows(alice, alice, link);
        if (protected_links && c.link_owner == bob) {
            EXPECT_FALSE(kernel_allows) << c.what;
        }
        Report r = play_in(shared, as_user(alice, alice));
        ASSERT_TRUE(r.ran) << c.what << ": signal " << r.signal;
        EXPECT_TRUE(r.ended) << c.what;
        EXPECT_EQ(r.save_failed, !kernel_allows) << c.what << ": " << r.error;
        if (c.target_exists) {
            EXPECT_EQ(read_bytes(target), kernel_allows ? new_table() : old_table()) << c.what;
        } else if (kernel_allows) {
            EXPECT_EQ(read_bytes(target), default_table()) << c.what;
        } else {
            EXPECT_FALSE(fs::exists(target)) << c.what;
        }
        EXPECT_TRUE(fs::is_symlink(link)) << c.what;
        EXPECT_TRUE(leftovers(shared).empty()) << c.what;
        EXPECT_TRUE(leftovers(home).empty()) << c.what;
    }
}

// A POSIX ACL as the kernel keeps it in system.posix_acl_access: the owner
// and `user` may read and write, the group and the others read.
std::string acl_granting(uid_t user) {
    std::string acl;
    auto put = [&acl](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) acl.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
    };
    const std::uint32_t none = 0xFFFFFFFF;
    put(2, 4);  // the format's version
    const std::uint32_t entries[][3] = {{0x01, 6, none}, {0x02, 6, user}, {0x04, 4, none}, {0x10, 6, none}, {0x20, 4, none}};
    for (const auto& e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
    }
    return acl;
}

std::optional<std::string> xattr_of(const fs::path& p, const char* name) {
    char value[256];
    ssize_t n = ::getxattr(p.c_str(), name, value, sizeof value);
    if (n < 0) return std::nullopt;
    return std::string(value, static_cast<std::size_t>(n));
}

ino_t inode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A table shared by a second link, an ACL or attributes of its own stays
// shared the same way after a save.
TEST_F(TableFileFaults, SharedTablesStayShared) {
    {
        fs::path other = dir_ / "shared.hi";
        write_bytes(file(), old_table());
        fs::create_hard_link(file(), other);
        Report r = play_in(dir_);
        ASSERT_TRUE(r.ran) << "signal " << r.signal;
        EXPECT_FALSE(r.save_failed) << r.error;
        EXPECT_EQ(read_bytes(file()), new_table());
        EXPECT_EQ(read_bytes(other), new_table()) << "the second link was split off";
        EXPECT_EQ(inode_of(file()), inode_of(other));
        EXPECT_TRUE(leftovers(dir_).empty());
        fs::remove(other);
    }
    {
        fs::path d = dir_ / "attributes";
        fs::create_directory(d);
        write_bytes(d / table_file_name, old_table());
        if (::setxattr((d / table_file_name).c_str(), "user.kuvero-test", "kept", 4, 0) != 0)
            std::cout << "[ note     ] no user attributes here: " << std::strerror(errno) << "\n";
        else {
            Report r = play_in(d);
            ASSERT_TRUE(r.ran) << "signal " << r.signal;
            EXPECT_FALSE(r.save_failed) << r.error;
            EXPECT_EQ(read_bytes(d / table_file_name), new_table());
            EXPECT_EQ(xattr_of(d / table_file_name, "user.kuvero-test"), std::optional<std::string>("kept"));
        }
    }
    if (!root()) GTEST_SKIP() << "a table of one user shared with another by an ACL needs root to set up";
    // Alice shares her table with bob by an ACL; her directory is hers alone.
    fs::path d = dir_ / "acl";
    fs::create_directory(d);
    ASSERT_EQ(::chown(d.c_str(), alice, alice), 0);
    ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
    fs::path table = d / table_file_name;
    write_bytes(table, old_table());
    ASSERT_EQ(::chown(table.c_str(), alice, alice), 0);
    const std::string acl = acl_granting(bob);
    if (::setxattr(table.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
    Report hers = play_in(d, as_user(alice, alice));
    ASSERT_TRUE(hers.ran) << "signal " << hers.signal;
    EXPECT_FALSE(hers.save_failed) << hers.error;
    EXPECT_EQ(read_bytes(table), new_table());
    EXPECT_EQ(xattr_of(table, "system.posix_acl_access"), std::optional<std::string>(acl)) << "the ACL was dropped";
    // Bob's next save still reaches the table.
    write_bytes(table, old_table());
    Report his = play_in(d, as_user(bob, bob));
    ASSERT_TRUE(his.ran) << "signal " << his.signal;
    EXPECT_FALSE(his.save_failed) << his.error;
    EXPECT_EQ(read_bytes(table), new_table());
}

// The sync of the directory after the rename is what makes the new name
// last; when it fails, the save says so.
TEST_F(TableFileFaults, DirectorySyncThatFailsIsReported) {
    for (bool first : {false, true}) {
        fs::path d = dir_ / (first ? "first" : "replaced");
        fs::create_directory(d);
        if (!first) write_bytes(d / table_file_name, old_table());
        Report r = play_in(d, prepared([](DiskFiles& f) {
                               f.set_sync([](DiskFiles::Sync what, int fd) {
                                   if (what == DiskFiles::Sync::file) return ::fsync(fd);
                                   errno = EIO;
                                   return -1;
                               });
                           }));
        ASSERT_TRUE(r.ran) << "signal " << r.signal;
        EXPECT_TRUE(r.ended);
        EXPECT_TRUE(r.save_failed) << (first ? "the first table" : "a table replaced");
        EXPECT_NE(r.error.find("Input/output error"), std::string::npos) << r.error;
    }
}

TEST_F(TableFileFaults, WhatIsNotAFileIsReportedAsSuch) {
    struct Case {
        const char* what;
        std::function<bool(const fs::path&)> make;  // false: cannot be made here
        const char* said;
    };
    const Case cases[] = {
        {"a pipe", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0666) == 0; }, "not a regular file"},
        {"a link to /dev/null",
         [](const fs::path& p) { return ::symlink("/dev/null", p.c_str()) == 0; },
         "not a regular file"},
        {"a device",
         [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0; },
         "not a regular file"},
        {"a directory", [](const fs::path& p) { return ::mkdir(p.c_str(), 0777) == 0; }, "Is a directory"},
    };
    int n = 0;
    for (const Case& c : cases) {
        fs::path d = dir_ / ("d-" + std::to_string(n++));
        fs::create_directory(d);
        if (!c.make(d / table_file_name)) {
            std::cout << "[ note     ] " << c.what << " cannot be made here: " << std::strerror(errno) << "\n";
            continue;
        }
        Report r = play_in(d);
        ASSERT_TRUE(r.ran) << c.what << ": signal " << r.signal;
        EXPECT_TRUE(r.ended) << c.what;
        EXPECT_TRUE(r.save_failed) << c.what;
        EXPECT_NE(r.error.find(c.said), std::string::npos) << c.what << ": " << r.error;
        EXPECT_EQ(r.error.find(c.said == std::string("Is a directory") ? "regular" : "directory"), std::string::npos)
            << c.what << ": " << r.error;
    }
}

// Games that loaded the same table save at the same moment: every entry made
// survives, ranked by the insertion rule.
TEST_F(TableFileFaults, GamesSavingTogetherKeepEveryEntry) {
    constexpr int players = 8;
    constexpr int rounds = 5;
    for (int round = 0; round < rounds; ++round) {
        write_bytes(file(), default_table());
        // The player's name is one letter and Enter.
        auto statuses = save_together(
            dir_, players,
            [](int i) { return "kuvero-demo 1\n1 key " + std::to_string('A' + i) + "\n2 key 13\n60000 end\n"; },
            [](int i, DiskFiles&, HighScores& table, TableState&) {
                table.listamuuttuu(static_cast<std::int16_t>(100 + i), mode_normal);
            });
        ASSERT_EQ(statuses.size(), static_cast<std::size_t>(players));
        for (int status : statuses)
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ": status " << status;
        Bytes expected;
        for (int i = players - 1; i >= 0; --i) {
            expected.push_back(0);
            expected.push_back(static_cast<unsigned char>(100 + i));
            expected.push_back(static_cast<unsigned char>('A' + i));
            expected.insert(expected.end(), name_length - 1, '.');
        }
        expected.push_back(0);
        expected.push_back(45);
        expected.insert(expected.end(), name_length, '.');
        ASSERT_EQ(read_bytes(file()), expected) << "round " << round;
        EXPECT_TRUE(leftovers(dir_).empty());
    }
}

// Kills at any moment of a run: the table is the old one or the new one,
// whole. A kill can land between the naming of the new file and the rename
// (two system calls); the file it leaves is gone after the next run.
// KUVERO_KILLS=N sets the kills for each way of saving (default 200).
TEST_F(TableFileFaults, KillsLoseNothingAndLeaveNothingBehind) {
    int kills = 200;
    if (const char* n = std::getenv("KUVERO_KILLS")) kills = std::max(1, std::atoi(n));
    struct Way {
        const char* what;
        bool read_only_dir;
        bool unnamed;
    };
    const Way ways[] = {
        {"an unnamed new file beside the old", false, true},
        {"a named new file beside the old", false, false},
        {"in place", true, true},
    };
    std::mt19937 random(12345);
    int n = 0;
    for (const Way& way : ways) {
        fs::path d = dir_ / ("way-" + std::to_string(n++));
        fs::create_directory(d);
        ChildSetup setup = way.read_only_dir ? as_nobody() : ChildSetup{};
        bool unnamed = way.unnamed;
        setup.prepare = [unnamed](DiskFiles& f) { f.set_unnamed_files(unnamed); };
        auto reset = [&] {
            ::chmod(d.c_str(), 0777);
            write_bytes(d / table_file_name, old_table());
            ::chmod((d / table_file_name).c_str(), 0666);
            if (way.read_only_dir) ::chmod(d.c_str(), 0555);
        };
        // How long a whole run takes, to spread the kills over it.
        reset();
        auto start = std::chrono::steady_clock::now();
        Report whole = play_in(d, setup);
        auto run_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        ASSERT_TRUE(whole.ran && !whole.save_failed) << way.what << ": " << whole.error;
        ASSERT_EQ(read_bytes(d / table_file_name), new_table()) << way.what;

        int torn = 0, saw_old = 0, saw_new = 0, named_left = 0, left_after_next = 0, next_failed = 0;
        for (int k = 0; k < kills; ++k) {
            reset();
            int null_fd = ::open("/dev/null", O_WRONLY);
            pid_t pid = spawn_play(d, setup, null_fd, -1);
            ::close(null_fd);
            std::uniform_int_distribution<long> when(0, std::max<long>(1, run_us.count()));
            ::usleep(static_cast<useconds_t>(when(random)));
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
            Bytes now = read_bytes(d / table_file_name);
            if (now == old_table())
                ++saw_old;
            else if (now == new_table())
                ++saw_new;
            else
                ++torn;
            if (leftovers(d).empty()) continue;
            ++named_left;
            Report next = play_in(d, setup);
            if (!next.ran || next.save_failed || read_bytes(d / table_file_name) != new_table()) ++next_failed;
            ::chmod(d.c_str(), 0777);
            for (const fs::path& p : leftovers(d)) {
                ++left_after_next;
                fs::remove(p);
            }
        }
        std::cout << "[ killed   ] " << way.what << ": " << kills << " kills over runs of " << run_us.count()
                  << " us: " << saw_old << " left the old table, " << saw_new << " the new one, " << torn
                  << " neither; " << named_left << " left a named file, " << left_after_next
                  << " still there after the next run\n";
        EXPECT_EQ(torn, 0) << way.what;
        EXPECT_EQ(left_after_next, 0) << way.what;
        EXPECT_EQ(next_failed, 0) << way.what;
    }
}

}  // namespace
}  // namespace kuvero
