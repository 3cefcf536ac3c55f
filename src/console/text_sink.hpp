// Where a run's output goes (snapshots, a sound log, a WAV file): bytes,
// passed on unchanged. Not a std::ostream: making the first stream sets up
// the C++ locale, which costs a headless replay more memory than all the
// rest of it.
#pragma once

#include <string>
#include <string_view>

namespace kuvero {

class TextSink {
public:
    virtual ~TextSink() = default;
    virtual void write(std::string_view bytes) = 0;
    // Passes on what is held; a sink that holds nothing has nothing to do.
    virtual void flush() {}
};

// Keeps everything written, for tests and tools that want it as a string.
class StringSink : public TextSink {
public:
    void write(std::string_view bytes) override { text_.append(bytes); }
    const std::string& str() const { return text_; }

private:
    std::string text_;
};

// Keeps nothing: output that nobody reads.
class NullSink : public TextSink {
public:
    void write(std::string_view) override {}
};

}  // namespace kuvero
