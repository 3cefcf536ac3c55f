// An output stream that keeps nothing, for snapshots that nobody reads.
#pragma once

#include <ostream>
#include <streambuf>

namespace kuvero::testing {

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

class NullStream : private NullBuffer, public std::ostream {
public:
    NullStream() : std::ostream(static_cast<NullBuffer*>(this)) {}
};

}  // namespace kuvero::testing
