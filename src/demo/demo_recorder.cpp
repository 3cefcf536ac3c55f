#include "demo/demo_recorder.hpp"

#include <cerrno>
#include <cstring>

#include "console/messages.hpp"

namespace kuvero {

std::unique_ptr<DemoRecorder> DemoRecorder::create(const std::string& path, bool overwrite, std::string& why_not) {
    // "x": made only if it is not there, in one step with the check.
    std::FILE* file = std::fopen(path.c_str(), overwrite ? "we" : "wxe");
    if (!file) {
        if (errno == EEXIST)
            why_not = printable(path) + " already exists; use --force to overwrite it";
        else
            why_not = "cannot write " + printable(path) + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<DemoRecorder>(new DemoRecorder(file, path));
}

DemoRecorder::~DemoRecorder() { close(); }

void DemoRecorder::put(const std::string& text) {
    if (!file_ || error_ != 0) return;
    if (std::fputs(text.c_str(), file_) < 0 || std::fflush(file_) != 0) error_ = errno != 0 ? errno : EIO;
}

void DemoRecorder::start(const std::optional<std::vector<unsigned char>>& table) { put(demo_header(table)); }

void DemoRecorder::key(Millis t, const Key& key) { put(demo_key_line(t, key)); }

void DemoRecorder::end(Millis t) { put(demo_end_line(t)); }

void DemoRecorder::close() {
    if (!file_) return;
    if (std::fclose(file_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
    file_ = nullptr;
}

void DemoRecorder::discard() {
    close();
    std::remove(path_.c_str());
}

bool DemoRecorder::finish(std::string& why_not) {
    close();
    if (error_ == 0) return true;
    why_not = "cannot write all of " + printable(path_) + ": " + std::strerror(error_);
    return false;
}

}  // namespace kuvero
