// The game in a browser page: draws the screen as a VGA card shows it on
// the page's canvas, takes the keys typed on it, makes real time follow the
// machine clock (standing still while the page is hidden) and plays the
// speaker through the page's audio. Keys come from the page, or from a demo
// replayed at its real speed (the player's Esc then stops it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "console/device.hpp"
#include "demo/demo_file.hpp"
#include "devices/browser/browser_page.hpp"
#include "devices/browser/speaker_track.hpp"
#include "devices/common/key_source.hpp"
#include "devices/common/pacer.hpp"
#include "devices/pixels/text_frame.hpp"

namespace kuvero {

class BrowserDevice : public Device {
public:
    explicit BrowserDevice(BrowserPage& page, const Demo* replay = nullptr);

    KeySource& key_source() { return *keys_; }
    // Called on the main path when the page is hidden: the table is saved
    // then, as a hang-up saves it in a terminal.
    void set_on_hidden(std::function<void()> on_hidden) { on_hidden_ = std::move(on_hidden); }
    // Called on the main path when another tab has stored the table: this
    // one merges it in.
    void set_on_stored_elsewhere(std::function<void()> merge) { on_stored_elsewhere_ = std::move(merge); }
    // Told the picture at each clock time in `times` once it is on the canvas.
    void set_snapshots(std::vector<Millis> times, std::function<void(Millis)> listener);

    void poll(Millis now, const Screen& screen, KeyBuffer& keys) override;
    void wait(Millis now, Millis until, const Screen& screen) override;
    Millis wait_for_key(Millis now, const Screen& screen, KeyBuffer& keys) override;
    void speaker(Millis now, int hz) override;
    void bell(Millis) override {}

    // The program has ended: the screen stands still from here on, so the
    // snapshots still due up to a replay's end show it as it is.
    void finish(const Screen& screen);

private:
    double game_now() { return pacer_.game_time(page_.now_ms()); }
    void service(Millis clock, const Screen& screen);
    void show(const Screen& screen, Millis clock);
    void snap_until(Millis clock, const Screen& screen);
    void stand_still_while_hidden();
    void sleep_until(double deadline, Millis clock_at_start, double start, const Screen& screen);
    double sleep_to_clock(Millis now, Millis target, double start, const Screen& screen);
    void send_samples();

    BrowserPage& page_;
    std::unique_ptr<KeySource> keys_;
    Pacer pacer_;
    TextFrame frame_;
    SpeakerTrack track_;
    std::vector<std::int16_t> samples_;
    std::uint64_t samples_from_ = 0;  // the place of samples_' first
    std::function<void()> on_hidden_;
    std::function<void()> on_stored_elsewhere_;

    std::vector<Millis> snaps_;
    std::size_t next_snap_ = 0;
    std::function<void(Millis)> snapshot_listener_;
};

}  // namespace kuvero
