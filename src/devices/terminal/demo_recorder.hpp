// Writing a game as it is played into a demo file, a line at a time, so a
// game cut short still leaves the demo up to that point.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/files.hpp"
#include "console/keys.hpp"
#include "devices/headless/demo_file.hpp"

namespace kuvero {

// The table as the game will load it from `files`: the 198 bytes a save
// right after the load writes, so a short file comes out padded just as the
// loader pads it. None when there is no table file to load.
std::optional<std::vector<unsigned char>> table_as_loaded(FileSystem& files);

class DemoRecorder {
public:
    // Null, with the reason, when the file cannot be made.
    static std::unique_ptr<DemoRecorder> create(const std::string& path, std::string& why_not);
    ~DemoRecorder();
    DemoRecorder(const DemoRecorder&) = delete;
    DemoRecorder& operator=(const DemoRecorder&) = delete;

    void start(const std::optional<std::vector<unsigned char>>& table);
    void key(Millis t, const Key& key);
    void end(Millis t);
    // False when some line could not be written.
    bool finish();

private:
    DemoRecorder(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
    void put(const std::string& text);

    std::FILE* file_;
    std::string path_;
    bool failed_ = false;
};

}  // namespace kuvero
