#include "app/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/messages.hpp"

namespace kuvero {

OutputFile::Buffer::Buffer(int fd) : fd_(fd), space_(64 * 1024) { setp(space_.data(), space_.data() + space_.size()); }

namespace {

// Writes [from, to) to `fd`: 0, or the errno of the write that failed.
int write_all(int fd, const char* from, const char* to) {
    while (from < to) {
        ssize_t n = ::write(fd, from, static_cast<std::size_t>(to - from));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        from += n;
    }
    return 0;
}

}  // namespace

bool OutputFile::Buffer::drain() {
    // After a failure the rest is dropped: the run goes on and says at the
    // end what was lost.
    if (error_ == 0) error_ = write_all(fd_, pbase(), pptr());
    setp(space_.data(), space_.data() + space_.size());
    return error_ == 0;
}

OutputFile::Buffer::int_type OutputFile::Buffer::overflow(int_type c) {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int OutputFile::Buffer::sync() { return drain() ? 0 : -1; }

OutputFile::OutputFile(int fd, std::string name, bool owned)
    : name_(std::move(name)), owned_(owned), buffer_(fd), stream_(&buffer_) {}

OutputFile::~OutputFile() {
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
    closed_ = true;
    buffer_.pubsync();
    int error = buffer_.error();
    if (owned_ && ::close(buffer_.fd()) != 0 && error == 0) error = errno;
    if (error == 0) return true;
    why_not = "cannot write " + name_ + ": " + std::strerror(error);
    return false;
}

}  // namespace kuvero
