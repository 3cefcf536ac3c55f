// What the fuzz targets share: a device that does nothing, a sink for
// snapshots, and a check that stops the run with a message.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <streambuf>

#include "console/device.hpp"

namespace kuvero::fuzz {

class NullDevice : public Device {
public:
    void poll(Millis, const Screen&, KeyBuffer&) override {}
    void wait(Millis, Millis, const Screen&) override {}
    Millis wait_for_key(Millis, const Screen&, KeyBuffer&) override { throw Halt{Halt::Reason::keys_exhausted}; }
    void speaker(Millis, int) override {}
    void bell(Millis) override {}
};

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

}  // namespace kuvero::fuzz

#define FUZZ_CHECK(cond)                          \
    do {                                          \
        if (!(cond)) ::kuvero::fuzz::broken(#cond); \
    } while (0)
