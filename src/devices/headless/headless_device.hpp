// Replays a demo with no terminal and no sound, as fast as the machine goes,
// printing each snapshot when the clock reaches its time.
#pragma once

#include <cstddef>
#include <functional>

#include "console/device.hpp"
#include "console/text_sink.hpp"
#include "demo/demo_file.hpp"
#include "demo/demo_keys.hpp"

namespace kuvero {

// The screen as text: a header line, 25 lines of glyphs in UTF-8 and 25
// lines of cells as four hex digits each (character byte, attribute byte).
std::string format_snapshot(Millis t, const Screen& screen);

class HeadlessDevice : public Device {
public:
    // Snapshots at the demo's snap lines and, every `snap_every` ms of clock
    // if that is not 0, at its multiples. A demo with no snap line also gets
    // one at each of the program's milestones (a game's end, a name prompt).
    HeadlessDevice(const Demo& demo, TextSink& snapshots, Millis snap_every = 0);

    // Each speaker change, for a sound log or a WAV file.
    void set_speaker_listener(std::function<void(Millis, int)> listener) { speaker_listener_ = std::move(listener); }
    // Each snapshot's screen as well as its text, for pictures.
    void set_snapshot_listener(std::function<void(Millis, const Screen&)> listener) {
        snapshot_listener_ = std::move(listener);
    }
    // The screen as it stands over each span of clock (from, to], for an
    // animation: every span up to where the replay stops, and none twice.
    void set_screen_listener(std::function<void(Millis from, Millis to, const Screen&)> listener) {
        screen_listener_ = std::move(listener);
    }

    void poll(Millis now, const Screen& screen, KeyBuffer& keys) override;
    void wait(Millis now, Millis until, const Screen& screen) override;
    Millis wait_for_key(Millis now, const Screen& screen, KeyBuffer& keys) override;
    void speaker(Millis now, int hz) override;
    void bell(Millis) override {}
    void milestone(Millis now, Milestone what, const Screen& screen) override;

    // The program has ended: the screen stands still from here on, so the
    // snapshots still due up to the end line show it as it is.
    void finish(const Screen& screen);

private:
    void snap_until(Millis t, const Screen& screen);
    void snapshot(Millis t, const Screen& screen);
    void stands(Millis from, Millis to, const Screen& screen);
    void stop_if_past_end(Millis t, const Screen& screen);
    [[noreturn]] void stop(const Screen& screen, Halt::Reason reason);

    DemoKeys keys_;
    std::vector<Millis> snaps_;
    std::size_t next_snap_ = 0;
    Millis snap_every_;
    Millis next_every_;
    bool snap_milestones_;
    Millis latest_ = 0;  // the latest clock the program has reached
    TextSink& out_;
    std::function<void(Millis, int)> speaker_listener_;
    std::function<void(Millis, const Screen&)> snapshot_listener_;
    std::function<void(Millis, Millis, const Screen&)> screen_listener_;
};

}  // namespace kuvero
