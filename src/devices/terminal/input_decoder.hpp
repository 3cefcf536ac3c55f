// Turns the bytes a terminal sends into the keyboard's DOS codes.
//
// Typed characters arrive as UTF-8 and become their code page 437 bytes
// (one without a code page 437 form is dropped). Keys without a character
// arrive as escape sequences in the dialects of xterm, rxvt, screen, tmux
// and the Linux console, and become two-code keys: 0 and the PC scan code.
// Escape sequences that mean no key (replies, focus and paste markers,
// anything unknown or broken) are swallowed whole.
//
// An escape sequence must be complete within esc_wait_ms of its Esc byte.
// If it is not, what came is settled: Esc alone is the Esc key, Esc O and
// Esc P are Alt+O and Alt+P, and the rest of a sequence is dropped.
#pragma once

#include <cstddef>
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
    // Decodes from the front of pending_; with `settle`, an unfinished tail
    // is settled too. Returns where in pending_ the unfinished part began,
    // -1 when it began before.
    std::ptrdiff_t decode(bool settle);
    bool unfinished() const;
    void settle_if_due(double now_ms);

    std::string pending_;
    double pending_since_ = 0;
    bool skipping_string_ = false;
    int skipping_control_ = 0;  // an overlong control sequence goes on: 1 in its parameters, 2 after
    std::vector<Key> keys_;
};

}  // namespace kuvero
