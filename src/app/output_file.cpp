/*
 * Buffers a run's output and writes it to a file descriptor, holding on to the first error until
 * close() reports it. write() fills a fixed block and drain() empties it when it is full, on
 * flush() and on close(). Writing after a failure is allowed and does nothing visible, so callers
 * need only check close().
 */
#include "app/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "console/messages.hpp"

namespace kuvero {

namespace {

// Writes [from, to) to `fd`: 0, or the errno of the write that failed.
int write_all(int fd, const char* from, const char* to) {
    while (from < to) {
        ssize_t n = ::write(fd, from, static_cast<std::size_t>(to - from));
        // A signal that interrupts the write before any byte went out is no failure, so it is
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        from += n;
    }
    return 0;
}

}  // namespace

OutputFile::OutputFile(int fd, std::string name, bool owned)
    : name_(std::move(name)), owned_(owned), fd_(fd), space_(new char[space_size]) {}

void OutputFile::drain() {
    if (error_ == 0) error_ = write_all(fd_, space_.get(), space_.get() + held_);
    // Emptied even after a failure, or the loop in write() would never find room and would not
    // end.
    held_ = 0;
}

void OutputFile::write(std::string_view bytes) {
    if (closed_) return;
    while (!bytes.empty()) {
        if (held_ == space_size) drain();
        const std::size_t n = std::min(bytes.size(), space_size - held_);
        std::memcpy(space_.get() + held_, bytes.data(), n);
        held_ += n;
        bytes.remove_prefix(n);
    }
}

void OutputFile::flush() {
    if (!closed_) drain();
}

OutputFile::~OutputFile() {
    // Closing twice does no harm, but an error first met here is lost, so owners call close()
    // themselves.
    std::string ignored;
    close(ignored);
}

std::unique_ptr<OutputFile> OutputFile::standard_output() {
    return std::unique_ptr<OutputFile>(new OutputFile(STDOUT_FILENO, "standard output", false));
}

std::unique_ptr<OutputFile> OutputFile::create(const std::string& path, std::string& why_not) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        why_not = "cannot write " + printable(path) + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<OutputFile>(new OutputFile(fd, printable(path), true));
}

bool write_standard_output(std::string_view text, std::string& why_not) {
    int error = write_all(STDOUT_FILENO, text.data(), text.data() + text.size());
    if (error == 0) return true;
    why_not = std::string("cannot write standard output: ") + std::strerror(error);
    return false;
}

bool OutputFile::close(std::string& why_not) {
    if (closed_) return true;
    drain();
    closed_ = true;
    int error = error_;
    // The descriptor is closed even after a failed write, and the earlier error is the one
    // reported.
    if (owned_ && ::close(fd_) != 0 && error == 0) error = errno;
    if (error == 0) return true;
    why_not = "cannot write " + name_ + ": " + std::strerror(error);
    return false;
}

}  // namespace kuvero
