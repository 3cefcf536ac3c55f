/*
 * Moves keys into the keyboard buffer through enter(), from the player or from a demo. LiveKeys
 * passes typed keys from queued_ to the buffer, with held_ between them for overflow during a
 * wait; ReplayKeys takes what its demo has due and watches the player's input only for Esc.
 */
#include "devices/common/key_source.hpp"

#include <algorithm>

namespace kuvero {

bool KeySource::enter(const Key& key, Millis clock, KeyBuffer& keys) const {
    if (!keys.push(key)) return false;
    if (log_) log_(clock, key);
    return true;
}

void LiveKeys::typed(const std::vector<TypedKey>& keys) {
    for (const TypedKey& typed : keys) {
        // More than a look or a wait can take in is lost at once.
        auto same_kind = std::count_if(queued_.begin(), queued_.end(),
                                       [&](const TypedKey& q) { return q.pasted == typed.pasted; });
        // Pasted and typed keys are counted apart, so a long paste cannot crowd out typing: of 25
        // typed keys 20 are queued and 5 lost, whatever was pasted.
        if (static_cast<std::size_t>(same_kind) < longest_entry) queued_.push_back(typed);
    }
}

void LiveKeys::drop_paste() {
    std::erase_if(queued_, [](const TypedKey& k) { return k.pasted; });
}

// A key leaves held_ only once the buffer has taken it, so a full buffer keeps the rest in order.
void LiveKeys::enter_held(Millis clock, KeyBuffer& keys) {
    while (!held_.empty() && enter(held_.front(), clock, keys)) held_.pop_front();
}

// A key typed after keys still held goes behind them, or is lost.
void LiveKeys::enter_typed(const Key& key, Millis clock, KeyBuffer& keys, bool hold_overflow) {
    if (held_.empty() && enter(key, clock, keys)) return;
    // The limit covers buffer and held keys together: with 15 in the buffer and 5 held, the next
    // key is lost.
    if (hold_overflow && static_cast<std::size_t>(keys.size()) + held_.size() < longest_entry) held_.push_back(key);
}

void LiveKeys::look(Millis now, KeyBuffer& keys) {
    // Keys typed after this millisecond's first look stay queued for a later clock.
    if (last_look_ == now) return;
    last_look_ = now;
    drop_paste();
    enter_held(now, keys);
    for (const TypedKey& k : queued_) enter_typed(k.key, now, keys, false);
    queued_.clear();
}

bool LiveKeys::take_waiting(Millis at, KeyBuffer& keys) {
    // Makes a look() at this same clock do nothing, so it neither drops the paste nor enters more
    // keys.
    last_look_ = at;
    enter_held(at, keys);
    while (!queued_.empty()) {
        TypedKey k = queued_.front();
        if (k.pasted) {
            // One pasted key a wait, once all before it is in and taken.
            if (keys.kbhit() || !held_.empty()) break;
            queued_.pop_front();
            enter(k.key, at, keys);
            break;
        }
        queued_.pop_front();
        enter_typed(k.key, at, keys, true);
    }
    return keys.kbhit();
}

void ReplayKeys::typed(const std::vector<TypedKey>& keys) {
    for (const TypedKey& k : keys)
        if (!k.pasted && k.key == Key::plain(27)) stopped_ = true;
}

std::optional<Halt> ReplayKeys::stop() const {
    if (stopped_) return Halt{Halt::Reason::replay_end};
    return std::nullopt;
}

void ReplayKeys::look(Millis now, KeyBuffer& keys) {
    // Tested before the keys are taken, so a key due exactly at the end does not enter.
    if (now >= demo_.end()) throw demo_.end_halt();
    while (std::optional<Key> key = demo_.take_due(now)) enter(*key, now, keys);
}

std::optional<Millis> ReplayKeys::next_key_time(Millis now) const {
    std::optional<Millis> next = demo_.wait_until();
    if (!next) throw Halt{Halt::Reason::keys_exhausted};
    // A key already overdue is due at once: at clock 500, one meant for 480 gives 500.
    return std::max(now, *next);
}

bool ReplayKeys::take_waiting(Millis at, KeyBuffer& keys) {
    while (std::optional<Key> key = demo_.take_due(at)) enter(*key, at, keys);
    return keys.kbhit();
}

}  // namespace kuvero
