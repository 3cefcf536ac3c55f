// Placeholder: replaced by the real decoder.
#include "devices/terminal/input_decoder.hpp"

namespace kuvero {

void InputDecoder::feed(std::string_view bytes, double now_ms) {
    pending_ += bytes;
    pending_since_ = now_ms;
}

std::vector<Key> InputDecoder::take(double) {
    std::vector<Key> keys;
    for (char c : pending_) keys.push_back(Key::plain(static_cast<std::uint8_t>(c)));
    pending_.clear();
    return keys;
}

std::optional<double> InputDecoder::deadline() const { return std::nullopt; }

}  // namespace kuvero
