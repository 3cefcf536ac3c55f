// What the fuzz targets share: a check that stops the run with a message.
// The device that does nothing (console/null_device.hpp) and the sink for
// snapshots (console/text_sink.hpp) are shared with the tests and benchmarks.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace kuvero::fuzz {

[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

}  // namespace kuvero::fuzz

#define FUZZ_CHECK(cond)                          \
    do {                                          \
        if (!(cond)) ::kuvero::fuzz::broken(#cond); \
    } while (0)
