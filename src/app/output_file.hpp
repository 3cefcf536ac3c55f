// A file a run writes as it goes (snapshots on standard output, a sound log,
// a WAV file), which remembers why a write failed, so that a run never
// reports a lost write as success.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "console/text_sink.hpp"

namespace kuvero {

class OutputFile : public TextSink {
public:
    // Standard output, which is left open at the end.
    static std::unique_ptr<OutputFile> standard_output();
    // `path`, made or emptied; null, with the reason in `why_not`, when it cannot be.
    static std::unique_ptr<OutputFile> create(const std::string& path, std::string& why_not);

    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::string_view bytes) override;
    void flush() override;
    // Writes out what is held and closes the file; false, with the reason in
    // `why_not`, when something was not written.
    bool close(std::string& why_not);

private:
    OutputFile(int fd, std::string name, bool owned);
    // Writes out what is held, unless a write has failed already: after a
    // failure the rest is dropped, the run goes on and says at the end what
    // was lost.
    void drain();

    std::string name_;
    bool owned_;
    bool closed_ = false;
    int fd_;
    int error_ = 0;  // errno of the first failed write
    // Not cleared when made: a short run's output never touches most of it.
    static constexpr std::size_t space_size = 64 * 1024;
    std::unique_ptr<char[]> space_;
    std::size_t held_ = 0;
};

// Writes all of `text` to standard output at once, through no stream (a
// stream's set-up would more than double the browser's program, which has
// only --help and --version to print); false, with the reason in
// `why_not`, when some of it was not written.
bool write_standard_output(std::string_view text, std::string& why_not);

}  // namespace kuvero
