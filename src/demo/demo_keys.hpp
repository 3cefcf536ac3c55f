// The keys of a demo, handed to the keyboard buffer when the clock reaches
// their times, and the clock time at which its replay ends.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "console/keys.hpp"
#include "demo/demo_file.hpp"

namespace kuvero {

class DemoKeys {
public:
    // How long a demo with no end line runs on after its last item.
    static constexpr Millis idle_limit = 10 * 60 * 1000;
    static constexpr Millis max_millis = std::numeric_limits<Millis>::max();

    explicit DemoKeys(const Demo& demo);

    // Keys due by `now` go into `keys`; one that finds the buffer full is lost.
    void feed(Millis now, KeyBuffer& keys);
    // The next key, taken off the demo, if its time has come by `now`.
    std::optional<Key> take_due(Millis now);
    std::optional<Millis> next_time() const;
    // When the replay ends, unless the program ends first.
    Millis end() const { return end_; }

private:
    // The keys and their times, apart: 11 bytes a key, where an event takes
    // 16 (its kind, and the padding after its key).
    std::vector<Millis> times_;
    std::vector<Key> keys_;
    std::size_t next_ = 0;
    Millis end_ = 0;
};

}  // namespace kuvero
