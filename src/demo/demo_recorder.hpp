// Writing a game as it is played into a demo file, a line at a time, so a
// game cut short still leaves the demo up to that point.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/keys.hpp"
#include "demo/demo_file.hpp"

namespace kuvero {

class DemoRecorder {
public:
    // Null, with the reason, when the file cannot be made. An existing file
    // is kept, and refused, unless `overwrite`; overwritten, it keeps what it
    // holds until start(), so that a run that cannot start loses nothing.
    static std::unique_ptr<DemoRecorder> create(const std::string& path, bool overwrite, std::string& why_not);
    ~DemoRecorder();
    DemoRecorder(const DemoRecorder&) = delete;
    DemoRecorder& operator=(const DemoRecorder&) = delete;

    // The run has started: the file's old bytes go, the demo's header is written.
    void start(const std::optional<std::vector<unsigned char>>& table);
    void key(Millis t, const Key& key);
    void end(Millis t);
    // The run was halted while a name was being typed: its replay ends as
    // the run did, the name in the table as typed so far.
    void halt(Millis t);
    // Closes the file; false, with the reason, when some line could not be written.
    bool finish(std::string& why_not);
    // The game never started: closes the file and removes it if this
    // recorder made it; a file that was there is left as it was.
    void discard();

private:
    DemoRecorder(std::FILE* file, std::string path, bool made) : file_(file), path_(std::move(path)), made_(made) {}
    void put(const std::string& text);
    void close();

    std::FILE* file_;
    std::string path_;
    bool made_;  // the file was not there before
    int error_ = 0;  // errno of the first write that failed
};

}  // namespace kuvero
