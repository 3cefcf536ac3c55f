// A machine for tests: keys scripted at clock times, speaker changes kept,
// files in memory.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "console/machine.hpp"
#include "devices/headless/headless_device.hpp"

namespace kuvero::testing {

// Runs a Machine on a headless device that plays a scripted demo, with files in memory. A test
// passes the demo, often from keys_at, to the constructor, drives m(), then reads back the screen,
// speaker changes or snapshots.
struct SpeakerChange {
    Millis t;
    int hz;
    bool operator==(const SpeakerChange&) const = default;
};

class Rig {
public:
    explicit Rig(Demo demo = {}) : demo_(std::move(demo)), device_(demo_, snapshots_), machine_(device_, files_) {
        // The listener holds this Rig's address, so a Rig must stay where it was built.
        device_.set_speaker_listener([this](Millis t, int hz) { speaker_.push_back({t, hz}); });
    }

    static Demo keys_at(const std::vector<std::pair<Millis, Key>>& keys) {
        Demo demo;
        for (const auto& [t, key] : keys) demo.events.push_back({t, DemoEvent::Kind::key, key});
        return demo;
    }

    Machine& m() { return machine_; }
    const Screen& screen() const { return machine_.screen(); }
    MemoryFiles& files() { return files_; }
    const std::vector<SpeakerChange>& speaker() const { return speaker_; }
    std::string snapshots() const { return snapshots_.str(); }

    // The text of one screen row, cells as raw bytes.
    std::string row_text(int row, int from = 1, int to = 0) const {
        // Both ends are included, so 18 to 23 gives six characters; 0 means the last column.
        if (to == 0) to = screen().cols();
        std::string s;
        for (int col = from; col <= to; ++col) s.push_back(static_cast<char>(screen().at(col, row).ch));
        return s;
    }

private:
    // Members are built in this order: device_ needs demo_ and snapshots_ first, machine_ needs
    // device_ and files_.
    Demo demo_;
    StringSink snapshots_;
    HeadlessDevice device_;
    MemoryFiles files_;
    Machine machine_;
    std::vector<SpeakerChange> speaker_;
};

}  // namespace kuvero::testing
