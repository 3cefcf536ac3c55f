// Turns the bytes a terminal sends into the keyboard's DOS codes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.hpp"

namespace kuvero {

class InputDecoder {
public:
    // How long a lone Esc waits for the rest of a sequence, in ms.
    static constexpr double esc_wait_ms = 35;

    // Bytes read from the terminal at `now_ms` (any steady clock, in ms).
    void feed(std::string_view bytes, double now_ms);
    // The keys complete by `now_ms`; a lone Esc older than esc_wait_ms is one.
    std::vector<Key> take(double now_ms);
    // When take() should be called again for a pending lone Esc, if any.
    std::optional<double> deadline() const;

private:
    std::string pending_;
    double pending_since_ = 0;
};

}  // namespace kuvero
