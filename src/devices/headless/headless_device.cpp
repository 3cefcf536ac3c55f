#include "devices/headless/headless_device.hpp"

#include <algorithm>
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

HeadlessDevice::HeadlessDevice(const Demo& demo, TextSink& snapshots, Millis snap_every)
    : keys_(demo), snap_every_(snap_every), next_every_(snap_every), out_(snapshots) {
    for (const DemoEvent& e : demo.events)
        if (e.kind == DemoEvent::Kind::snap) snaps_.push_back(e.t);
    snap_milestones_ = snaps_.empty();
}

void HeadlessDevice::snapshot(Millis t, const Screen& screen) {
    out_.write(format_snapshot(t, screen));
    if (snapshot_listener_) snapshot_listener_(t, screen);
}

// Snap lines and the multiples of snap_every in order of time, one snapshot
// where both fall on the same millisecond; the multiples stop at the latest
// clock the program reached, as the screen stands still after its end.
void HeadlessDevice::snap_until(Millis t, const Screen& screen) {
    const Millis last = std::min(t, keys_.end());
    for (;;) {
        const Millis line = next_snap_ < snaps_.size() ? snaps_[next_snap_] : DemoKeys::max_millis;
        const Millis every = snap_every_ && next_every_ <= latest_ ? next_every_ : DemoKeys::max_millis;
        const Millis at = std::min(line, every);
        if (at > last) return;
        if (line == at) ++next_snap_;
        if (every == at) next_every_ += snap_every_;
        snapshot(at, screen);
    }
}

void HeadlessDevice::stands(Millis from, Millis to, const Screen& screen) {
    to = std::min(to, keys_.end());
    if (screen_listener_ && to > from) screen_listener_(from, to, screen);
}

void HeadlessDevice::milestone(Millis now, Milestone, const Screen& screen) {
    if (snap_milestones_) snapshot(now, screen);
}

void HeadlessDevice::stop(const Screen& screen, Halt::Reason reason) {
    // Stopped by the end line: the screen stood as it is until then.
    if (reason == Halt::Reason::replay_end) latest_ = std::max(latest_, keys_.end());
    finish(screen);
    throw Halt{reason};
}

void HeadlessDevice::stop_if_past_end(Millis t, const Screen& screen) {
    if (t >= keys_.end()) stop(screen, Halt::Reason::replay_end);
}

void HeadlessDevice::poll(Millis now, const Screen& screen, KeyBuffer& keys) {
    latest_ = std::max(latest_, now);
    snap_until(now, screen);
    stop_if_past_end(now, screen);
    keys_.feed(now, keys);
}

void HeadlessDevice::wait(Millis now, Millis until, const Screen& screen) {
    stands(now, until, screen);
    stop_if_past_end(until, screen);
    latest_ = until;
    snap_until(until, screen);
}

Millis HeadlessDevice::wait_for_key(Millis now, const Screen& screen, KeyBuffer& keys) {
    // Waiting for a key the demo does not have: the screen would stand as it
    // is for ever, so the replay ends here.
    std::optional<Millis> next = keys_.next_time();
    if (!next) stop(screen, Halt::Reason::keys_exhausted);
    Millis t = std::max(now, *next);
    stands(now, t, screen);
    stop_if_past_end(t, screen);
    latest_ = t;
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
