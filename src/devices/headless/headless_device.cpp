#include "devices/headless/headless_device.hpp"

#include <cstdio>

#include "console/cp437.hpp"
#include "console/hex.hpp"
#include "console/utf8.hpp"

namespace kuvero {

std::string format_snapshot(Millis t, const Screen& screen) {
    char header[96];
    std::snprintf(header, sizeof header, "snap %llu %dx25 cursor %d,%d attr %02x\n",
                  static_cast<unsigned long long>(t), screen.cols(), screen.cursor_col(), screen.cursor_row(),
                  screen.attribute());
    std::string out = header;
    for (int row = 1; row <= Screen::rows; ++row) {
        for (int col = 1; col <= screen.cols(); ++col) append_utf8(out, cp437_to_unicode(screen.at(col, row).ch));
        out += '\n';
    }
    for (int row = 1; row <= Screen::rows; ++row) {
        for (int col = 1; col <= screen.cols(); ++col) {
            const Cell& c = screen.at(col, row);
            if (col > 1) out += ' ';
            append_hex(out, c.ch);
            append_hex(out, c.attr);
        }
        out += '\n';
    }
    return out;
}

HeadlessDevice::HeadlessDevice(const Demo& demo, std::ostream& snapshots) : keys_(demo), out_(snapshots) {
    for (const DemoEvent& e : demo.events)
        if (e.kind == DemoEvent::Kind::snap) snaps_.push_back(e.t);
}

void HeadlessDevice::snap_until(Millis t, const Screen& screen) {
    while (next_snap_ < snaps_.size() && snaps_[next_snap_] <= t && snaps_[next_snap_] <= keys_.end()) {
        const Millis at = snaps_[next_snap_++];
        out_ << format_snapshot(at, screen);
        if (snapshot_listener_) snapshot_listener_(at, screen);
    }
}

void HeadlessDevice::stop(const Screen& screen, Halt::Reason reason) {
    finish(screen);
    throw Halt{reason};
}

void HeadlessDevice::stop_if_past_end(Millis t, const Screen& screen) {
    if (t >= keys_.end()) stop(screen, Halt::Reason::replay_end);
}

void HeadlessDevice::poll(Millis now, const Screen& screen, KeyBuffer& keys) {
    snap_until(now, screen);
    stop_if_past_end(now, screen);
    keys_.feed(now, keys);
}

void HeadlessDevice::wait(Millis, Millis until, const Screen& screen) {
    stop_if_past_end(until, screen);
    snap_until(until, screen);
}

Millis HeadlessDevice::wait_for_key(Millis now, const Screen& screen, KeyBuffer& keys) {
    // Waiting for a key the demo does not have: the screen would stand as it
    // is for ever, so the replay ends here.
    std::optional<Millis> next = keys_.next_time();
    if (!next) stop(screen, Halt::Reason::keys_exhausted);
    Millis t = std::max(now, *next);
    stop_if_past_end(t, screen);
    snap_until(t, screen);
    keys_.feed(t, keys);
    return t;
}

void HeadlessDevice::speaker(Millis now, int hz) {
    if (speaker_listener_) speaker_listener_(now, hz);
}

void HeadlessDevice::finish(const Screen& screen) {
    snap_until(keys_.end(), screen);
    out_.flush();
}

}  // namespace kuvero
