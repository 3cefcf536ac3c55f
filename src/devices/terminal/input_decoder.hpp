// Turns the bytes a terminal sends into the keyboard's DOS codes.
//
// Typed characters arrive as UTF-8 and become their code page 437 bytes
// (one without a code page 437 form is dropped). Keys without a character
// arrive as escape sequences in the dialects of xterm, rxvt, screen, tmux
// and the Linux console; each is named (an arrow, F5, keypad 5) and gets
// the codes the PC keyboard gives that key. Escape sequences that mean no
// key (replies, focus reports, anything unknown or broken) are swallowed
// whole. Text between the paste markers comes out marked as pasted.
//
// A paste whose end marker never comes (a terminal that lost it, a program
// that wrote the start marker alone) ends after paste_quiet_ms without
// input: what is typed after that is typed, not pasted.
//
// An escape sequence must be complete within esc_wait_ms of its Esc byte.
// If it is not, what came is settled: Esc alone is the Esc key, Esc O and
// Esc P are Alt+O and Alt+P, and the rest of a sequence is dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/common/typed_key.hpp"

namespace kuvero {

class InputDecoder {
public:
    // How long a lone Esc waits for the rest of a sequence, in ms.
    static constexpr double esc_wait_ms = 35;
    // How long a paste may pause, without its end marker, and still go on.
    static constexpr double paste_quiet_ms = 500;

    // What the decoder is in the middle of skipping when a read ends: a
    // sequence past its bound is no longer kept, but it is still swallowed
    // to its end as its bytes come.
    enum class Skipping : std::uint8_t {
        nothing,
        string,                 // a string sequence, up to BEL or ESC backslash
        control_parameters,     // a control sequence, in its parameter bytes
        control_intermediates,  // a control sequence, in its intermediate bytes
    };

    // Bytes read from the terminal at `now_ms` (any steady clock, in ms).
    void feed(std::string_view bytes, double now_ms);
    // The keys complete by `now_ms`; a lone Esc older than esc_wait_ms is one.
    std::vector<TypedKey> take(double now_ms);
    // When take() should be called again for a pending lone Esc, if any.
    std::optional<double> deadline() const;

    // The terminal's latest answer to a cursor position request (ESC [ 6 n),
    // if one came since the last call: ESC [ row ; col R. An answer from row
    // 1 cannot be told from F3 with a modifier (ESC [ 1 ; m R): ask on
    // another row.
    struct CursorReport {
        int row;
        int col;
        bool operator==(const CursorReport&) const = default;
    };
    std::optional<CursorReport> take_cursor_report();

private:
    // Decodes from the front of pending_; with `settle`, an unfinished tail
    // is settled too. Whether the unfinished part there was before ended.
    bool decode(bool settle);
    bool unfinished() const;
    void settle_if_due(double now_ms);

    std::string pending_;
    double pending_since_ = 0;
    Skipping skipping_ = Skipping::nothing;
    bool in_paste_ = false;
    double last_fed_ = 0;
    std::vector<TypedKey> keys_;
    std::optional<CursorReport> report_;
};

}  // namespace kuvero
