/*
 * Reads and saves whole files through POSIX calls. A reader passes bytes on from stdio; a writer
 * only collects them in memory, and they reach the disk when it is closed. Normally they go into a
 * new file beside the target, which is then renamed over it, so whoever opens the target finds the
 * old contents or the new, not a half-written mixture. A save that fails, whether at opening or at
 * closing, leaves its message in DiskFiles through note_save.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/files.hpp"
#include "console/messages.hpp"

namespace kuvero {
namespace {

// `what` names a path, which may hold anything: it is shown escaped.
std::string error_text(const std::string& what, int err) { return printable(what) + ": " + std::strerror(err); }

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

// write may take fewer bytes than asked, so the loop goes on from `done` until all are out. On
// false, errno holds the cause for the caller to report.
bool write_all(int fd, const std::vector<unsigned char>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal arrived before anything was written: the same bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of nothing sets no errno, so one is supplied for the message.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The path a save really replaces: a symbolic link is followed to its
// target (which need not exist yet), so the link itself survives.
std::string follow_links(std::string path) {
    // The bound ends a ring of links, which would otherwise be followed for ever.
    for (int hops = 0; hops < 16; ++hops) {
        char buf[4096];
        ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
        // readlink fails on whatever is not a link, a missing file included: the path found so far
        // is the answer.
        if (n < 0) break;
        std::string target(buf, static_cast<std::size_t>(n));
        auto slash = path.rfind('/');
        // A relative target counts from the directory of the link: for a/b linking to c the path
        // becomes a/c.
        if (target.front() != '/' && slash != std::string::npos) target = path.substr(0, slash + 1) + target;
        path = target;
    }
    return path;
}

class DiskWriter : public File {
public:
    DiskWriter(DiskFiles& files, std::string target, std::string temp, int fd, mode_t mode)
        : files_(files), target_(std::move(target)), temp_(std::move(temp)), fd_(fd), mode_(mode) {}
    // A writer dropped without fclose still saves here; after an fclose this does nothing, as fd_
    // is then -1.
    ~DiskWriter() override { fclose(); }
    int fgetc() override { return -1; }
    void fputc(int byte) override { bytes_.push_back(static_cast<unsigned char>(byte & 0xFF)); }
    bool fclose() override {
        if (fd_ < 0) return ok_;
        ok_ = finish();
        return ok_;
    }

private:
    // The steps run in this order so that the rename comes last, once the new file is complete,
    // has its mode and is synced. The first failure keeps its errno in `err`, since later calls
    // may overwrite it, and the temporary file is removed.
    bool finish() {
        bool in_place = temp_.empty();
        const std::string& path = in_place ? target_ : temp_;
        bool ok = write_all(fd_, bytes_);
        int err = errno;
        // mkstemp makes the file readable by its owner alone, so the intended mode must be set
        // before it takes the target's place.
        if (ok && !in_place && ::fchmod(fd_, mode_) != 0) ok = false, err = errno;
        // EINVAL means that this kind of file cannot be synced, which does not spoil the save.
        if (ok && ::fsync(fd_) != 0 && errno != EINVAL) ok = false, err = errno;
        if (::close(fd_) != 0 && ok) ok = false, err = errno;
        fd_ = -1;
        if (ok && !in_place && files_.before_replace()) files_.before_replace()();
        if (ok && !in_place && ::rename(temp_.c_str(), target_.c_str()) != 0) ok = false, err = errno;
        if (!ok && !in_place) ::unlink(temp_.c_str());
        files_.note_save(ok, ok ? "" : error_text("cannot write " + (in_place ? path : target_), err));
        return ok;
    }

    DiskFiles& files_;
    std::string target_;
    std::string temp_;  // empty when writing in place
    int fd_;
    mode_t mode_;
    bool ok_ = false;
    std::vector<unsigned char> bytes_;
};

}  // namespace

void DiskFiles::note_save(bool ok, const std::string& error) {
    last_save_failed_ = !ok;
    last_save_error_ = error;
}

std::unique_ptr<File> DiskFiles::open_read(const std::string& name) {
    // Without O_NONBLOCK, opening a pipe of that name would wait for ever
    // for someone to write into it.
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Only a regular file holds a table; a directory, pipe or device does not.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<DiskReader>(f);
}

std::unique_ptr<File> DiskFiles::open_write(const std::string& name) {
    std::string target = follow_links(name);
    struct stat st {};
    bool exists = ::stat(target.c_str(), &st) == 0;
    // A rename needs rights on the directory only, so without the access check a read-only file
    // would be replaced all the same.
    if (exists && (!S_ISREG(st.st_mode) || ::access(target.c_str(), W_OK) != 0)) {
        note_save(false, error_text("cannot write " + name, S_ISREG(st.st_mode) ? EACCES : EISDIR));
        return nullptr;
    }
    mode_t mode = 0;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is put back at once. With mask 022 a new
        // file gets 0666 & ~022 = 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // In the target's own directory, because rename cannot cross file systems. mkstemp fills in
    // the X's within this string.
    std::string temp = target + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd >= 0) return std::make_unique<DiskWriter>(*this, target, temp, fd, mode);
    // No new file can be made beside it: write in place as a last resort.
    fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        note_save(false, error_text("cannot write " + name, errno));
        return nullptr;
    }
    return std::make_unique<DiskWriter>(*this, target, std::string{}, fd, mode);
}

}  // namespace kuvero
