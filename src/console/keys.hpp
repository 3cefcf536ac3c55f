// The keyboard buffer: up to 15 keys, each delivering one code, or two
// (0 and then its scan code) for a key without a character code.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace kuvero {

struct Key {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    bool two_codes = false;

    static Key plain(std::uint8_t code) { return Key{code, 0, false}; }
    static Key extended(std::uint8_t scan) { return Key{0, scan, true}; }
    bool operator==(const Key&) const = default;
};

class KeyBuffer {
public:
    static constexpr int capacity = 15;

    // False, and the key is lost, when the buffer is full.
    bool push(const Key& key);
    // Nonzero while a code waits, the pending second code of a key included.
    bool kbhit() const { return pending_second_.has_value() || count_ > 0; }
    // The next code; the buffer must not be empty.
    int getch();
    int size() const { return count_; }
    void clear();

    // Told of every key that enters the buffer (a test's checks; a
    // recording is told by the device's key source, with the key's time).
    void set_listener(std::function<void(const Key&)> listener) { listener_ = std::move(listener); }

private:
    std::array<Key, capacity> keys_{};
    int head_ = 0;
    int count_ = 0;
    std::optional<std::uint8_t> pending_second_;
    std::function<void(const Key&)> listener_;
};

}  // namespace kuvero
