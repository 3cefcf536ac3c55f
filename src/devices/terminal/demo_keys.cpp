#include "devices/terminal/demo_keys.hpp"

#include "devices/headless/headless_device.hpp"

namespace kuvero {

DemoKeys::DemoKeys(const Demo& demo) {
    for (const DemoEvent& e : demo.events) {
        if (e.kind == DemoEvent::Kind::key) keys_.push_back(e);
        if (e.kind == DemoEvent::Kind::end && !end_) end_ = e.t;
    }
    // As in the headless replay: without an end line the menu would wait
    // for ever, so the demo ends a while after its last item.
    if (!end_) end_ = (demo.events.empty() ? 0 : demo.events.back().t) + HeadlessDevice::idle_limit;
}

void DemoKeys::feed(Millis now, KeyBuffer& keys) {
    while (next_ < keys_.size() && keys_[next_].t <= now) keys.push(keys_[next_++].key);
}

std::optional<Millis> DemoKeys::next_time() const {
    if (next_ < keys_.size()) return keys_[next_].t;
    return std::nullopt;
}

}  // namespace kuvero
