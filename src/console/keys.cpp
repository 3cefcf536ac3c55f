/*
 * A ring of keys: head_ is the oldest, and new ones go count_ places after it, wrapping round.
 */
#include "console/keys.hpp"

namespace kuvero {

bool KeyBuffer::push(const Key& key) {
    if (count_ == capacity) return false;
    // With head_ 13 and count_ 4 the slot is 17 % 15 = 2.
    keys_[(head_ + count_) % capacity] = key;
    ++count_;
    if (listener_) listener_(key);
    return true;
}

int KeyBuffer::getch() {
    if (pending_second_) {
        int code = *pending_second_;
        pending_second_.reset();
        return code;
    }
    if (count_ == 0) return 0;
    Key key = keys_[head_];
    head_ = (head_ + 1) % capacity;
    // The slot is free from here on, even while the key's second code still waits in
    // pending_second_.
    --count_;
    if (key.two_codes) {
        pending_second_ = key.second;
        return 0;
    }
    return key.first;
}

void KeyBuffer::clear() {
    head_ = 0;
    count_ = 0;
    pending_second_.reset();
}

}  // namespace kuvero
