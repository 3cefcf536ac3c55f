#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "console/messages.hpp"
#include "devices/disk/disk_files.hpp"

namespace kuvero {
namespace {

// `what` names a path, which may hold anything: it is shown escaped.
std::string error_text(const std::string& what, int err) { return printable(what) + ": " + std::strerror(err); }

// More than a table ever holds; what lies past it is never merged.
constexpr std::size_t most_read = 64 * 1024;

class DiskReader : public File {
public:
    explicit DiskReader(std::FILE* f) : f_(f) {}
    ~DiskReader() override { fclose(); }
    int fgetc() override {
        if (!f_) return -1;
        int c = std::fgetc(f_);
        return c == EOF ? -1 : c;
    }
    void fputc(int) override {}
    bool fclose() override {
        if (f_) std::fclose(f_);
        f_ = nullptr;
        return true;
    }

private:
    std::FILE* f_;
};

bool write_all(int fd, const Bytes& bytes, off_t at) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// What the file holds (up to most_read), or nothing when it cannot be read.
std::optional<Bytes> read_all(int fd) {
    Bytes bytes(most_read);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

// Names beside the file: its own name, a mark and eight hexadecimal digits.
constexpr std::size_t mark_digits = 8;

std::string marked_name(const std::string& base, std::string_view mark) {
    static std::mt19937 random{std::random_device{}()};
    static constexpr char hex[] = "0123456789abcdef";
    std::string name = base + std::string(mark);
    for (std::size_t i = 0; i < mark_digits; ++i) name.push_back(hex[random() % 16]);
    return name;
}

bool is_marked_name(std::string_view name, const std::string& base, std::string_view mark) {
    if (name.size() != base.size() + mark.size() + mark_digits) return false;
    if (name.substr(0, base.size()) != base || name.substr(base.size(), mark.size()) != mark) return false;
    for (char c : name.substr(base.size() + mark.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The name a new file has between being made whole and replacing the old one.
constexpr std::string_view saving_mark = ".saving-";
// A table kept beside the file by a save that could not have the lock.
constexpr std::string_view kept_mark = ".unsaved-";

// The names in the directory `dir` that `wanted` picks.
template <class Wanted>
std::vector<std::string> names_in(int dir, Wanted wanted) {
    std::vector<std::string> found;
    int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return found;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return found;
    }
    while (const dirent* e = ::readdir(listing))
        if (wanted(std::string_view(e->d_name))) found.emplace_back(e->d_name);
    ::closedir(listing);
    return found;
}

// A file's extended attributes (its ACLs among them), by name; nothing when
// they cannot be read.
using Attributes = std::vector<std::pair<std::string, std::string>>;
std::optional<Attributes> attributes(int fd) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) return Attributes{};
            return std::nullopt;
        }
        std::string names(static_cast<std::size_t>(size), '\0');
        size = ::flistxattr(fd, names.data(), names.size());
        if (size < 0 && errno == ERANGE) continue;  // one was added meanwhile
        if (size < 0) return std::nullopt;
        names.resize(static_cast<std::size_t>(size));
        Attributes all;
        for (std::size_t at = 0; at < names.size();) {
            std::string name = names.c_str() + at;
            at += name.size() + 1;
            ssize_t length = ::fgetxattr(fd, name.c_str(), nullptr, 0);
            if (length < 0) return std::nullopt;
            std::string value(static_cast<std::size_t>(length), '\0');
            length = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
            if (length < 0) return std::nullopt;
            value.resize(static_cast<std::size_t>(length));
            all.emplace_back(std::move(name), std::move(value));
        }
        std::sort(all.begin(), all.end());
        return all;
    }
    return std::nullopt;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// An open descriptor, closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// Catchable signals wait while a new file has a name of its own, so that
// none ends the program between the naming and the rename.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t all;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &old_);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

// The outcome of one way of writing.
enum class Outcome { done, failed, in_place, again };

struct Failure {
    int err = 0;
    std::string text;  // used when err is 0
};

// One save of `name`: the transaction behind DiskWriter::fclose.
class Save {
public:
    Save(DiskFiles& files, std::string name, Bytes bytes, MergeAtSave merge)
        : files_(files), name_(std::move(name)), bytes_(std::move(bytes)), merge_(std::move(merge)) {}

    bool run() {
        for (int attempt = 0; attempt < 8; ++attempt) {
            Outcome o = once();
            if (o == Outcome::done) return true;
            if (o == Outcome::failed) return false;
        }
        failure_ = {EAGAIN, {}};
        return false;
    }

    std::string error() const {
        std::string what = "cannot write " + name_;
        return failure_.err ? error_text(what, failure_.err) : printable(what) + ": " + failure_.text;
    }

private:
    Outcome fail(int err) {
        failure_ = {err, {}};
        return Outcome::failed;
    }
    Outcome fail(std::string text) {
        failure_ = {0, std::move(text)};
        return Outcome::failed;
    }

    Bytes merged(const std::optional<Bytes>& now, const std::vector<Bytes>& kept = {}) {
        return merge_ ? merge_(now, kept) : bytes_;
    }

    // The directory part and the last part of a path, as written.
    static std::pair<std::string, std::string> split(const std::string& path) {
        auto slash = path.rfind('/');
        if (slash == std::string::npos) return {".", path};
        return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
    }

    Outcome once() {
        // The kernel walks the name, following links as it allows.
        Fd found(::open(name_.c_str(), O_PATH | O_CLOEXEC));
        if (!found) {
            if (errno != ENOENT) return fail(errno);
            struct stat link {};
            if (::lstat(name_.c_str(), &link) != 0) {
                if (errno != ENOENT) return fail(errno);
                return create(merged(std::nullopt));
            }
            if (!S_ISLNK(link.st_mode)) return Outcome::again;
            // A link to nothing: the kernel makes its target, then it is
            // saved like any other file.
            Fd made(::open(name_.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666));
            if (!made) return fail(errno);
            return Outcome::again;
        }
        struct stat st {};
        if (::fstat(found.get(), &st) != 0) return fail(errno);
        if (S_ISDIR(st.st_mode)) return fail(EISDIR);
        if (!S_ISREG(st.st_mode)) return fail(std::string("not a regular file"));

        bool readable = true;
        Fd file = reopen(found.get(), st, O_RDWR);
        if (!file && errno == EACCES) {
            readable = false;
            file = reopen(found.get(), st, O_WRONLY);
        }
        if (!file) return fail(errno);
        if (!files_.wait_for_lock(file.get(), LOCK_EX)) return keep_beside(st.st_mode & 0666);
        // Another save may have replaced the file while this one waited.
        struct stat again {};
        if (::stat(name_.c_str(), &again) != 0 || !same_file(again, st)) return Outcome::again;
        if (::fstat(file.get(), &st) != 0) return fail(errno);

        std::optional<Bytes> now = readable ? read_all(file.get()) : std::nullopt;
        std::vector<std::string> kept_names;
        std::vector<Bytes> kept = read_kept(kept_names);
        Bytes bytes = merged(now, kept);
        Outcome o = beside(found.get(), file.get(), st, bytes);
        if (o == Outcome::in_place) o = in_place(file.get(), st, bytes);
        if (o == Outcome::done) remove_kept(kept_names);
        return o;
    }

    // The tables other saves kept beside the file, with their names; only
    // while this save holds the lock.
    std::vector<Bytes> read_kept(std::vector<std::string>& names) {
        std::vector<Bytes> kept;
        Fd dir(::open(split(name_).first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir) return kept;
        const std::string base = split(name_).second;
        for (const std::string& name :
             names_in(dir.get(), [&](std::string_view n) { return is_marked_name(n, base, kept_mark); })) {
            Fd fd(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            struct stat st {};
            if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            if (std::optional<Bytes> bytes = read_all(fd.get())) {
                kept.push_back(std::move(*bytes));
                names.push_back(name);
            }
        }
        return kept;
    }

    // Merged into the file: the tables kept beside it go (where this user may remove them).
    void remove_kept(const std::vector<std::string>& names) {
        if (names.empty()) return;
        Fd dir(::open(split(name_).first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir) return;
        for (const std::string& name : names)
            if (::unlinkat(dir.get(), name.c_str(), 0) == 0 && files_.kept_beside() == where(name))
                files_.kept_beside().clear();
        files_.sync(DiskFiles::Sync::directory, dir.get());
    }

    // `name` in the directory of the file's name, as a message shows it.
    std::string where(const std::string& name) const {
        auto [dir, base] = split(name_);
        return name_.find('/') == std::string::npos ? name : (dir == "/" ? "/" : dir + "/") + name;
    }

    // The lock cannot be had: nothing is written to the file. This run's
    // table goes to a new file beside it instead (replacing the one it kept
    // before), for the next save to merge.
    Outcome keep_beside(mode_t mode) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(files_.lock_patience().count()) / 1000);
        const std::string held = std::string("another game has held its lock for longer than ") + seconds + " s";
        const std::string cannot = held + ", and the table cannot be kept beside it: ";
        Bytes bytes = merged(std::nullopt);
        auto [dir_name, base] = split(name_);
        Fd dir = open_dir(dir_name);
        if (!dir) return fail(cannot + std::strerror(errno));
        // Whole before it has its name: a save that merges it (without
        // waiting for this one) never reads it half written.
        std::string temp;
        Fd fd = new_file(dir.get(), base, (mode | 0600) & 0777, temp);
        if (!fd || !fill(fd.get(), bytes)) {
            int err = errno;
            discard(dir.get(), temp);
            return fail(cannot + std::strerror(err));
        }
        std::string name;
        bool named = false;
        int err = 0;
        for (int i = 0; i < 32 && !named; ++i) {
            name = marked_name(base, kept_mark);
            named = temp.empty() ? link_unnamed(fd.get(), dir.get(), name)
                                 : ::linkat(dir.get(), temp.c_str(), dir.get(), name.c_str(), 0) == 0;
            err = errno;
            if (named || err == EEXIST) continue;
            if (temp.empty()) {
                // Made but not linkable: a named file instead.
                unnamed_links_ = false;
                return keep_beside(mode);
            }
            // A file system without links: the new file renamed.
            named = ::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) == 0;
            err = errno;
            if (named) temp.clear();
            break;
        }
        discard(dir.get(), temp);
        if (!named || !sync_dir(dir.get())) {
            if (named) err = errno;
            if (named) ::unlinkat(dir.get(), name.c_str(), 0);
            return fail(cannot + std::strerror(err));
        }
        std::string& before = files_.kept_beside();
        if (!before.empty()) {
            ::unlink(before.c_str());
        }
        before = where(name);
        return fail(held + "; this game's table is kept in " + printable(before) + " until the next start merges it");
    }

    // The same file opened again, for writing. Through /proc the kernel
    // opens exactly the file it found; without /proc, the name once more.
    Fd reopen(int found, const struct stat& st, int flags) {
        Fd fd(::open(proc_path(found).c_str(), flags | O_NOCTTY | O_CLOEXEC));
        if (fd || errno != ENOENT) return fd;
        fd.reset(::open(name_.c_str(), flags | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        struct stat now {};
        if (fd && (::fstat(fd.get(), &now) != 0 || !same_file(now, st))) {
            fd.reset();
            errno = EAGAIN;
        }
        return fd;
    }

    // The directory that holds the file the kernel found, and its name there.
    bool locate(int found, const struct stat& st, Fd& dir, std::string& base) {
        std::string where;
        char buf[4096];
        ssize_t n = ::readlink(proc_path(found).c_str(), buf, sizeof buf);
        if (n > 0 && static_cast<std::size_t>(n) < sizeof buf && buf[0] == '/') {
            where.assign(buf, static_cast<std::size_t>(n));
        } else {
            // Without /proc only a name that is no link can be placed.
            struct stat link {};
            if (::lstat(name_.c_str(), &link) != 0 || !S_ISREG(link.st_mode) || !same_file(link, st)) return false;
            where = name_;
        }
        auto [dir_name, file_name] = split(where);
        dir = open_dir(dir_name);
        base = file_name;
        struct stat there {};
        return dir && ::fstatat(dir.get(), base.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && same_file(there, st);
    }

    Fd open_dir(const std::string& path) {
        Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        dir_synced_ = static_cast<bool>(dir);
        if (!dir) dir.reset(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        return dir;
    }

    // A new file in `dir`: unnamed where the file system allows, else with a
    // name of its own in `temp`. Invalid when none can be made.
    Fd new_file(int dir, const std::string& base, mode_t mode, std::string& temp) {
        temp.clear();
        if (files_.unnamed_files() && unnamed_links_) {
            Fd fd(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
            if (fd || errno == EACCES || errno == EPERM || errno == EROFS || errno == EDQUOT || errno == ENOSPC)
                return fd;
        }
        for (int i = 0; i < 32; ++i) {
            temp = marked_name(base, saving_mark);
            Fd fd(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
            if (fd || errno != EEXIST) {
                if (!fd) temp.clear();
                return fd;
            }
        }
        temp.clear();
        errno = EEXIST;
        return Fd{};
    }

    // Gives the new file a name in `dir` when it has none yet.
    bool name_it(int fd, int dir, const std::string& base, std::string& temp) {
        if (!temp.empty()) return true;
        for (int i = 0; i < 32; ++i) {
            temp = marked_name(base, saving_mark);
            if (link_unnamed(fd, dir, temp)) return true;
            if (errno != EEXIST) break;
        }
        temp.clear();
        return false;
    }

    static bool link_unnamed(int fd, int dir, const std::string& as) {
        if (::linkat(AT_FDCWD, proc_path(fd).c_str(), dir, as.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno == EEXIST) return false;
        return ::linkat(fd, "", dir, as.c_str(), AT_EMPTY_PATH) == 0;
    }

    void discard(int dir, std::string& temp) {
        if (!temp.empty()) ::unlinkat(dir, temp.c_str(), 0);
        temp.clear();
    }

    // Writes and syncs the new file; false with errno set when that failed.
    bool fill(int fd, const Bytes& bytes) {
        if (!write_all(fd, bytes, 0)) return false;
        return files_.sync(DiskFiles::Sync::file, fd) == 0 || errno == EINVAL;
    }

    // A save killed between naming its new file and the rename leaves that
    // file. While this save holds the lock no other is there, so what is
    // left under such a name is left over, and goes.
    void remove_left_over(int dir, const std::string& base) {
        if (!dir_synced_) return;
        auto left = names_in(dir, [&](std::string_view name) { return is_marked_name(name, base, saving_mark); });
        for (const std::string& name : left) {
            struct stat st {};
            if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                st.st_uid == ::geteuid())
                ::unlinkat(dir, name.c_str(), 0);
        }
    }

    // Names can be added to an append-only directory but never removed or
    // replaced: a new file named there could not replace the old one and
    // would stay for good.
    static bool append_only(int dir) {
#ifdef FS_IOC_GETFLAGS
        int flags = 0;
        return ::ioctl(dir, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
#else
        (void)dir;
        return false;
#endif
    }

    // Makes the new name last; false, with errno set, when that failed.
    bool sync_dir(int dir) {
        return !dir_synced_ || files_.sync(DiskFiles::Sync::directory, dir) == 0 || errno == EINVAL;
    }

    // No file yet: a new one takes the name, unless another save gave the
    // name a file first (then the save begins again, to merge with it).
    Outcome create(const Bytes& bytes) {
        auto [dir_name, base] = split(name_);
        Fd dir = open_dir(dir_name);
        if (!dir) return fail(errno);
        std::string temp;
        Fd fd = new_file(dir.get(), base, 0666, temp);
        if (!fd) return fail(errno);
        if (!fill(fd.get(), bytes)) {
            int err = errno;
            discard(dir.get(), temp);
            return fail(err);
        }
        if (files_.before_replace()) files_.before_replace()();
        bool linked = false;
        int err = 0;
        if (temp.empty()) {
            linked = link_unnamed(fd.get(), dir.get(), base);
            err = errno;
            if (!linked && err != EEXIST) {
                // Made but not linkable (no /proc, no right to link by
                // descriptor): a named file instead.
                unnamed_links_ = false;
                return Outcome::again;
            }
        } else {
            SignalsHeld held;
            linked = ::linkat(dir.get(), temp.c_str(), dir.get(), base.c_str(), 0) == 0;
            err = errno;
            // A file system without links: a rename, which would replace a
            // file made in the meantime.
            if (!linked && err != EEXIST && ::renameat(dir.get(), temp.c_str(), dir.get(), base.c_str()) == 0) {
                linked = true;
                temp.clear();
            }
            discard(dir.get(), temp);
        }
        if (!linked) return err == EEXIST ? Outcome::again : fail(err);
        if (!sync_dir(dir.get())) return fail(errno);
        return Outcome::done;
    }

    // The new file beside the old one, renamed over it. In place instead
    // when the old one is shared in a way a new file would not be (another
    // link to it, attributes or ACLs that cannot be given to the new file
    // exactly), when the new file cannot have its owner, group and mode, or
    // cannot be made, written (a full disk) or put there.
    Outcome beside(int found, int old, const struct stat& st, const Bytes& bytes) {
        if (st.st_nlink > 1) return Outcome::in_place;
        std::optional<Attributes> old_attributes = attributes(old);
        if (!old_attributes) return Outcome::in_place;
        Fd dir;
        std::string base;
        if (!locate(found, st, dir, base) || append_only(dir.get())) return Outcome::in_place;
        remove_left_over(dir.get(), base);
        mode_t mode = st.st_mode & 07777;
        std::string temp;
        Fd fd = new_file(dir.get(), base, mode & 0777, temp);
        if (!fd) return Outcome::in_place;
        struct stat made {};
        bool same = ::fstat(fd.get(), &made) == 0;
        if (same && (made.st_uid != st.st_uid || made.st_gid != st.st_gid))
            same = ::fchown(fd.get(), st.st_uid, st.st_gid) == 0;
        same = same && ::fchmod(fd.get(), mode) == 0;
        for (const auto& [name, value] : *old_attributes)
            same = same && ::fsetxattr(fd.get(), name.c_str(), value.data(), value.size(), 0) == 0;
        same = same && ::fstat(fd.get(), &made) == 0 && made.st_uid == st.st_uid && made.st_gid == st.st_gid &&
               (made.st_mode & 07777) == mode && attributes(fd.get()) == old_attributes;
        if (!same) {
            discard(dir.get(), temp);
            return Outcome::in_place;
        }
        if (!fill(fd.get(), bytes)) {
            int err = errno;
            discard(dir.get(), temp);
            // The old file's own blocks may still hold the new table.
            if (err == ENOSPC || err == EDQUOT) return Outcome::in_place;
            return fail(err);
        }
        if (files_.before_replace()) files_.before_replace()();
        SignalsHeld held;
        if (!name_it(fd.get(), dir.get(), base, temp)) return Outcome::in_place;
        if (::renameat(dir.get(), temp.c_str(), dir.get(), base.c_str()) != 0) {
            int err = errno;
            discard(dir.get(), temp);
            // A shared sticky directory refuses to replace another user's
            // file that this user may still write.
            if (err == EPERM || err == EACCES || err == EBUSY) return Outcome::in_place;
            return fail(err);
        }
        if (!sync_dir(dir.get())) return fail(errno);
        return Outcome::done;
    }

    // Over the old bytes, then cut to length, then synced: a write that
    // stops part-way leaves the old bytes where the new ones did not reach.
    Outcome in_place(int fd, const struct stat& st, const Bytes& bytes) {
        rlimit limit{};
        if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < bytes.size())
            return fail(EFBIG);
        auto size = static_cast<std::size_t>(st.st_size);
        if (size < bytes.size()) {
            // The room for what the file grows by, before a byte is written.
            int err = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) == 0 ? 0 : errno;
            if (err == ENOSPC || err == EDQUOT || err == EFBIG) return fail(err);
        }
        if (!write_all(fd, bytes, 0)) return fail(errno);
        if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return fail(errno);
        if (files_.sync(DiskFiles::Sync::file, fd) != 0 && errno != EINVAL) return fail(errno);
        return Outcome::done;
    }

    DiskFiles& files_;
    std::string name_;
    Bytes bytes_;
    MergeAtSave merge_;
    Failure failure_;
    bool dir_synced_ = false;
    bool unnamed_links_ = true;  // false once an unnamed file could not be linked
};

class DiskWriter : public File {
public:
    DiskWriter(DiskFiles& files, std::string name) : files_(files), name_(std::move(name)) {}
    ~DiskWriter() override { fclose(); }
    int fgetc() override { return -1; }
    void fputc(int byte) override { bytes_.push_back(static_cast<unsigned char>(byte & 0xFF)); }
    bool fclose() override {
        if (closed_) return ok_;
        closed_ = true;
        Save save(files_, name_, std::move(bytes_), std::move(merge_));
        ok_ = save.run();
        files_.note_save(ok_, ok_ ? "" : save.error());
        return ok_;
    }

private:
    DiskFiles& files_;
    std::string name_;
    Bytes bytes_;
    bool closed_ = false;
    bool ok_ = false;
};

}  // namespace

void DiskFiles::note_save(bool ok, const std::string& error) {
    last_save_failed_ = !ok;
    last_save_error_ = error;
}

bool DiskFiles::wait_for_lock(int fd, int how) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto limit = gave_up_ ? std::min(patience_, std::chrono::milliseconds(1000)) : patience_;
    bool told = false;
    auto ends = [&](bool had) {
        if (told && while_waiting_) while_waiting_(false);
        return had;
    };
    for (;;) {
        if (::flock(fd, how | LOCK_NB) == 0) {
            gave_up_ = false;
            return ends(true);
        }
        // A file system without locks: there is nothing to wait for.
        if (errno != EWOULDBLOCK && errno != EINTR) return ends(true);
        const auto waited = Clock::now() - start;
        if (waited >= limit) {
            gave_up_ = true;
            return ends(false);
        }
        if (!told && waited >= std::chrono::seconds(1)) {
            told = true;
            if (waiting_notice_) waiting_notice_();
        }
        if (told && while_waiting_) while_waiting_(true);
        ::usleep(10'000);
    }
}

int DiskFiles::sync(Sync what, int fd) const { return sync_ ? sync_(what, fd) : ::fsync(fd); }

int open_regular_file(const std::string& path) {
    // Without O_NONBLOCK, opening a pipe of that name would wait for ever
    // for someone to write into it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::unique_ptr<File> DiskFiles::open_read(const std::string& name) {
    // Only a regular file holds a table; a directory, pipe or device does not.
    int fd = open_regular_file(name);
    if (fd < 0) return nullptr;
    // A save that writes in place holds the lock until the file is whole;
    // after waiting as long as a save would, the file is read all the same.
    wait_for_lock(fd, LOCK_SH);
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<DiskReader>(f);
}

std::unique_ptr<File> DiskFiles::open_write(const std::string& name) {
    // Whether the file can be written is known only at the save, in
    // fclose, which says why not.
    return std::make_unique<DiskWriter>(*this, name);
}

}  // namespace kuvero
