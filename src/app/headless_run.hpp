// A demo replayed with no terminal and no sound device.
#pragma once

#include <functional>

#include "console/device.hpp"
#include "console/text_sink.hpp"
#include "demo/demo_file.hpp"

namespace kuvero {

struct HeadlessResult {
    Millis clock = 0;            // where the clock stood at the end
    bool program_ended = false;  // Esc at the menu, rather than the demo running out
};

// Snapshots go to `snapshots`, and their screens to `snapshot` if given;
// every speaker change to `speaker` if given. A demo with no snap line gets
// one snapshot of the screen at the end.
HeadlessResult run_headless(const Demo& demo, TextSink& snapshots,
                            const std::function<void(Millis, int)>& speaker = {},
                            const std::function<void(Millis, const Screen&)>& snapshot = {});

}  // namespace kuvero
