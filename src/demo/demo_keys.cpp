#include "demo/demo_keys.hpp"

#include <algorithm>

namespace kuvero {

DemoKeys::DemoKeys(const Demo& demo) {
    // Room made at once: a long demo's keys are never copied as they grow.
    const auto count = static_cast<std::size_t>(std::count_if(
        demo.events.begin(), demo.events.end(), [](const DemoEvent& e) { return e.kind == DemoEvent::Kind::key; }));
    times_.reserve(count);
    keys_.reserve(count);
    std::optional<Millis> end;
    for (const DemoEvent& e : demo.events) {
        if (e.kind == DemoEvent::Kind::key) {
            times_.push_back(e.t);
            keys_.push_back(e.key);
        }
        if (e.kind == DemoEvent::Kind::end && !end) end = e.t;
    }
    // Without an end line, a demo whose keys have run out would leave the
    // menu waiting for ever: stop a while after its last item instead.
    // Demos built in memory have no limit on their times: the sum is kept
    // from wrapping.
    const Millis last = demo.events.empty() ? 0 : demo.events.back().t;
    end_ = end ? *end : (last > max_millis - idle_limit ? max_millis : last + idle_limit);
}

void DemoKeys::feed(Millis now, KeyBuffer& keys) {
    while (std::optional<Key> key = take_due(now)) keys.push(*key);
}

std::optional<Key> DemoKeys::take_due(Millis now) {
    if (next_ < keys_.size() && times_[next_] <= now) return keys_[next_++];
    return std::nullopt;
}

std::optional<Millis> DemoKeys::next_time() const {
    if (next_ < times_.size()) return times_[next_];
    return std::nullopt;
}

}  // namespace kuvero
