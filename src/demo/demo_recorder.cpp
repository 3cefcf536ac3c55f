/*
 * Opens the demo's file in create and then writes it line by line, keeping the first error in
 * error_ instead of reporting it at once. The game may go on calling key and the rest after a
 * failure: put does nothing once error_ is set, and finish tells of it. start comes before the
 * other lines, since it empties an overwritten file and writes the header; finish or discard
 * closes the file.
 */
#include "demo/demo_recorder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/messages.hpp"

namespace kuvero {

std::unique_ptr<DemoRecorder> DemoRecorder::create(const std::string& path, bool overwrite, std::string& why_not) {
    // Made only if it is not there, in one step with the check.
    bool made = true;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    int err = errno;
    struct stat st {};
    // A directory gives EEXIST too under O_EXCL. Changed here, the error skips the overwrite
    // branch and the message does not advise --force.
    if (fd < 0 && err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
    if (fd < 0 && err == EEXIST && overwrite) {
        // Not emptied yet: that waits for the game to start.
        made = false;
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
        err = errno;
    }
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "w");
    if (!file) {
        // Saved before close and unlink, which may change errno.
        if (fd >= 0) err = errno;
        if (err == EEXIST)
            why_not = printable(path) + " already exists; use --force to overwrite it";
        else
            why_not = "cannot write " + printable(path) + ": " + std::strerror(err);
        if (fd >= 0) ::close(fd);
        if (made && fd >= 0) ::unlink(path.c_str());
        return nullptr;
    }
    return std::unique_ptr<DemoRecorder>(new DemoRecorder(file, path, made));
}

DemoRecorder::~DemoRecorder() { close(); }

void DemoRecorder::put(const std::string& text) {
    if (!file_ || error_ != 0) return;
    if (std::fputs(text.c_str(), file_) < 0 || std::fflush(file_) != 0) error_ = errno != 0 ? errno : EIO;
}

void DemoRecorder::start(const std::optional<std::vector<unsigned char>>& table) {
    // A pipe or a device has nothing to cut.
    if (file_ && !made_ && ::ftruncate(::fileno(file_), 0) != 0 && errno != EINVAL && error_ == 0) error_ = errno;
    put(demo_header(table));
}

void DemoRecorder::key(Millis t, const Key& key) { put(demo_key_line(t, key)); }

void DemoRecorder::end(Millis t) { put(demo_end_line(t)); }

void DemoRecorder::halt(Millis t) { put(demo_halt_line(t)); }

void DemoRecorder::close() {
    // Makes a second call harmless: the destructor closes again after finish or discard.
    if (!file_) return;
    if (std::fclose(file_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
    file_ = nullptr;
}

void DemoRecorder::discard() {
    close();
    if (made_) std::remove(path_.c_str());
}

bool DemoRecorder::finish(std::string& why_not) {
    // Closed before error_ is looked at, as fclose may be the first to report a failed write.
    close();
    if (error_ == 0) return true;
    why_not = "cannot write all of " + printable(path_) + ": " + std::strerror(error_);
    return false;
}

}  // namespace kuvero
