// The game in a browser page: draws the screen as a VGA card shows it on
// the page's canvas, takes the keys typed on it, makes real time follow the
// machine clock (standing still while the page is hidden) and plays the
// speaker through the page's audio. Keys come from the page, or from a demo
// replayed at its real speed (the player's Esc then stops it).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "console/device.hpp"
#include "demo/demo_file.hpp"
#include "devices/browser/browser_page.hpp"
#include "devices/browser/speaker_track.hpp"
#include "devices/common/real_time_device.hpp"
#include "devices/pixels/changed_rows.hpp"
#include "devices/pixels/text_frame.hpp"

namespace kuvero {

class BrowserDevice : public RealTimeDevice {
public:
    explicit BrowserDevice(BrowserPage& page, const Demo* replay = nullptr);

    // Called on the main path when the page is hidden: the table is saved
    // then, as a hang-up saves it in a terminal.
    void set_on_hidden(std::function<void()> on_hidden) { on_hidden_ = std::move(on_hidden); }
    // Called on the main path when another tab has stored the table: this
    // one merges it in.
    void set_on_stored_elsewhere(std::function<void()> merge) { on_stored_elsewhere_ = std::move(merge); }

    void speaker(Millis now, int hz) override;

    // The program has ended: the screen stands still from here on, so the
    // snapshots still due up to a replay's end show it as it is.
    void finish(const Screen& screen);
    // The parts of the picture not yet on the canvas go there.
    void present();

private:
    double real_now() const override { return page_.now_ms(); }
    void take_input(const Screen& screen, Millis clock) override;
    void show(const Screen& screen, Millis clock, Moment moment) override;
    void sleep_until(std::optional<double> deadline) override;
    std::optional<double> longest_sleep() const override;
    void delay_begins(Millis now, Millis until) override;
    void key_taken(Millis when) override;

    void stand_still_while_hidden();
    void send_samples();
    void set_typing(bool on);

    BrowserPage& page_;
    TextFrame frame_;
    ChangedRows unshown_;  // changed in frame_ since it was last presented
    SpeakerTrack track_;
    std::vector<std::int16_t> samples_;
    std::uint64_t samples_from_ = 0;  // the place of samples_' first
    std::function<void()> on_hidden_;
    std::function<void()> on_stored_elsewhere_;
    const bool live_;      // the player's keys, not a demo's
    bool typing_ = false;  // the page was told the game waits for typed keys
};

}  // namespace kuvero
