#include "devices/terminal/input_decoder.hpp"

#include <cstddef>

#include "console/cp437.hpp"
#include "console/utf8.hpp"
#include "devices/keyboard/pc_keys.hpp"

namespace kuvero {
namespace {

using Skipping = InputDecoder::Skipping;

constexpr char esc = 0x1B;
constexpr char bel = 0x07;

// Longest escape sequences kept whole; beyond them the bytes are dropped.
constexpr std::size_t max_control_sequence = 64;
constexpr std::size_t max_string_sequence = 512;

// What the bytes at the front of the input did.
enum class Took : std::uint8_t {
    key,           // made a key
    dropped,       // made none: a reply, a report, an unknown or broken sequence, a character with no code page 437 form
    incomplete,    // began something that needs more bytes; nothing is taken yet
    overlong,      // began a sequence past its bound: the bytes so far are dropped, the rest is skipped as it comes
    paste_begins,  // the marker before pasted text
    paste_ends,    // the marker after it
    cursor_report, // the terminal's answer to where its cursor is
};

struct Step {
    Took took = Took::incomplete;
    std::size_t used = 0;
    Key key{};
    Skipping skip = Skipping::nothing;  // what is left to skip, for an overlong sequence
    InputDecoder::CursorReport report{0, 0};
};

Step incomplete() { return {}; }
Step dropped(std::size_t used) { return {Took::dropped, used}; }
Step with_key(std::size_t used, Key key) { return {Took::key, used, key}; }
Step key_or_dropped(std::size_t used, std::optional<Key> key) { return key ? with_key(used, *key) : dropped(used); }
Step overlong(std::size_t used, Skipping rest) { return {Took::overlong, used, {}, rest}; }
// An unfinished sequence: wait for more, or when settling drop what came.
Step more_or_drop(std::string_view s, bool settle) { return settle ? dropped(s.size()) : incomplete(); }

bool is_final(char c) { return c >= 0x40 && c <= 0x7E; }
bool is_parameter(char c) { return c >= 0x30 && c <= 0x3F; }
bool is_intermediate(char c) { return c >= 0x20 && c <= 0x2F; }

// The codes of a named key, as the PC keyboard gives them. Modifiers that
// terminals report with the grey keys are not passed on: the game steers by
// the plain arrows, whatever else is held.
Key pc(NamedKey key, Modifiers mods = {}) { return *named_key(key, mods, false); }
// A keypad key with NumLock on: its character.
Key keypad(NamedKey key) { return *named_key(key, {}, true); }

NamedKey offset(NamedKey first, int n) { return static_cast<NamedKey>(static_cast<int>(first) + n); }

Key plain_byte(unsigned char b) {
    switch (b) {
    case 0: return *ctrl_key('2');  // NUL: Ctrl+@ or Ctrl+Space on xterm, VTE, tmux and the Linux console
    case 8:                         // BS: Backspace where a terminal is set to send ^H (PuTTY, some rxvt setups), and Ctrl+H
    case 127: return pc(NamedKey::backspace);  // DEL: Backspace on xterm, VTE, Konsole, tmux and the Linux console
    case 9: return pc(NamedKey::tab);
    case 10:                                   // LF: Ctrl+J, and Enter where a terminal or a paste sends a newline
    case 13: return pc(NamedKey::enter);       // CR: Enter on every terminal
    default: return Key::plain(b);             // characters, and Ctrl with a letter (1-26)
    }
}

// Esc and a byte: Alt with that key, as xterm (metaSendsEscape), VTE,
// Konsole, rxvt, tmux and the Linux console send it.
std::optional<Key> alt_byte(char c) {
    switch (c) {
    case 8:
    case 127: return pc(NamedKey::backspace, {.alt = true});
    case 10:
    case 13: return pc(NamedKey::enter, {.alt = true});
    case 9: return pc(NamedKey::tab, {.alt = true});
    default: break;
    }
    if (std::optional<Key> alt = alt_key(c)) return alt;
    // Shifted punctuation has no Alt code of its own: the character stands.
    if (c > 0x20 && c < 0x7F) return Key::plain(static_cast<std::uint8_t>(c));
    return std::nullopt;
}

// The final bytes that CSI and SS3 share: cursor keys, Home, End, F1-F4.
std::optional<Key> cursor_key(char final) {
    switch (final) {
    case 'A': return pc(NamedKey::up);  // A-D: the arrows on every terminal
    case 'B': return pc(NamedKey::down);
    case 'C': return pc(NamedKey::right);
    case 'D': return pc(NamedKey::left);
    case 'a': return pc(NamedKey::up);  // a-d: rxvt's arrows with Shift (CSI) or Ctrl (SS3)
    case 'b': return pc(NamedKey::down);
    case 'c': return pc(NamedKey::right);
    case 'd': return pc(NamedKey::left);
    case 'E':                                 // keypad 5 without NumLock: xterm, VTE, Konsole
    case 'G': return pc(NamedKey::keypad_5);  // and the Linux console and screen
    case 'H': return pc(NamedKey::home);      // H, F: Home and End on xterm, VTE and Konsole
    case 'F': return pc(NamedKey::end);
    case 'P':  // P-S: F1-F4 on xterm, VTE, Konsole and tmux
    case 'Q':
    case 'R':
    case 'S': return pc(offset(NamedKey::f1, final - 'P'));
    case 'Z': return pc(NamedKey::tab, {.shift = true});  // Shift+Tab on xterm, VTE, rxvt, tmux, the Linux console
    default: return std::nullopt;
    }
}

// ESC [ n ~, the VT220's numbered keys that every terminal sends for the
// block of six and F5-F12; rxvt also ends them with ^ (Ctrl), $ (Shift) and
// @ (both).
std::optional<Key> numbered_key(int n) {
    switch (n) {
    case 1:                                // Home on the Linux console, screen and tmux
    case 7: return pc(NamedKey::home);     // and on rxvt
    case 2: return pc(NamedKey::insert);
    case 3: return pc(NamedKey::del);
    case 4:                                // End on the Linux console, screen and tmux
    case 8: return pc(NamedKey::end);      // and on rxvt
    case 5: return pc(NamedKey::page_up);
    case 6: return pc(NamedKey::page_down);
    case 11:  // 11-15: F1-F5 on rxvt, PuTTY, and xterm in its VT220 mode
    case 12:
    case 13:
    case 14:
    case 15: return pc(offset(NamedKey::f1, n - 11));
    case 17:  // 17-21: F6-F10 on every terminal
    case 18:
    case 19:
    case 20:
    case 21: return pc(offset(NamedKey::f6, n - 17));
    case 23: return pc(NamedKey::f11);
    case 24: return pc(NamedKey::f12);
    default: return std::nullopt;
    }
}

// The markers around pasted text (ESC [ 200 ~ and ESC [ 201 ~), sent by
// xterm, VTE, Konsole, rxvt-unicode, tmux and screen once the program asks.
constexpr int paste_begin_number = 200;
constexpr int paste_end_number = 201;

// The first parameter, none when it is empty; modifiers after it (xterm's
// ;2 to ;8 for Shift, Alt and Ctrl) are ignored.
std::optional<int> first_parameter(std::string_view params) {
    std::optional<int> n;
    for (char c : params) {
        if (c < '0' || c > '9') break;
        n = n.value_or(0) * 10 + (c - '0');
        if (*n > 9999) return 9999;
    }
    return n;
}

// A whole control sequence of `used` bytes.
Step csi_step(std::size_t used, std::string_view params, std::string_view intermediates, char final) {
    // Private parameters (< = > ?) and intermediates: replies and reports, no keys.
    if (!intermediates.empty() || (!params.empty() && params[0] >= 0x3C)) return dropped(used);
    std::optional<int> n = first_parameter(params);
    if (final == 'R' && n && n != 1) {
        const std::size_t semicolon = params.find(';');
        std::optional<int> col = semicolon == std::string_view::npos ? std::nullopt : first_parameter(params.substr(semicolon + 1));
        if (col) return {Took::cursor_report, used, {}, Skipping::nothing, {*n, *col}};
    }
    if (final == '~' && n == paste_begin_number) return {Took::paste_begins, used};
    if (final == '~' && n == paste_end_number) return {Took::paste_ends, used};
    if (final == '~' || final == '^' || final == '$' || final == '@') return key_or_dropped(used, n ? numbered_key(*n) : std::nullopt);
    // xterm sends modified cursor keys and F1-F4 as ESC [ 1 ; m final.
    if (!n || n == 1) return key_or_dropped(used, cursor_key(final));
    return dropped(used);
}

// SS3 (ESC O final): the cursor keys and F1-F4 in the application mode
// of xterm, VTE, Konsole and tmux, and the VT100 keypad in its application
// mode (xterm, rxvt), whose keys give their characters.
std::optional<Key> ss3_key(char final) {
    if (final >= 'p' && final <= 'y') return keypad(offset(NamedKey::keypad_0, final - 'p'));
    switch (final) {
    case 'M': return keypad(NamedKey::keypad_enter);
    case 'j': return keypad(NamedKey::keypad_star);
    case 'k': return keypad(NamedKey::keypad_plus);
    case 'm': return keypad(NamedKey::keypad_minus);
    case 'n': return keypad(NamedKey::keypad_period);
    case 'o': return keypad(NamedKey::keypad_slash);
    case 'X': return Key::plain('=');  // the VT100 keypad's = and , have no PC key: the character stands
    case 'l': return Key::plain(',');
    default: return cursor_key(final);
    }
}

// ESC [ [ A..E: the Linux console's F1-F5.
Step linux_function_key(std::string_view s, bool settle) {
    if (s.size() < 4) return more_or_drop(s, settle);
    char c = s[3];
    if (!is_final(c)) return dropped(3);
    if (c >= 'A' && c <= 'E') return with_key(4, pc(offset(NamedKey::f1, c - 'A')));
    return dropped(4);
}

Step control_sequence(std::string_view s, bool settle) {
    if (s.size() == 2) return settle ? with_key(2, *alt_key('[')) : incomplete();
    if (s[2] == '[') return linux_function_key(s, settle);
    std::size_t i = 2;
    while (i < s.size() && is_parameter(s[i])) ++i;
    std::size_t params_end = i;
    // rxvt ends its shifted keys with '$', which is otherwise an intermediate byte.
    if (i < s.size() && s[i] == '$') {
        if (i >= max_control_sequence) return dropped(i + 1);
        return csi_step(i + 1, s.substr(2, i - 2), {}, '$');
    }
    while (i < s.size() && is_intermediate(s[i])) ++i;
    if (i >= max_control_sequence) {
        // Cut off where the bytes so far end: the rest is skipped as it comes,
        // so that it is dropped as it would be had it come at once.
        if (i == s.size() && !settle)
            return overlong(i, i == params_end ? Skipping::control_parameters : Skipping::control_intermediates);
        return dropped(i);
    }
    if (i == s.size()) return more_or_drop(s, settle);
    // Anything else breaks the sequence off; that byte is read afresh.
    if (!is_final(s[i])) return dropped(i);
    // xterm's mouse report in the old form carries three raw bytes after it.
    if (s[i] == 'M' && i == 2) return s.size() < 6 ? more_or_drop(s, settle) : dropped(6);
    return csi_step(i + 1, s.substr(2, params_end - 2), s.substr(params_end, i - params_end), s[i]);
}

Step single_shift(std::string_view s, bool settle) {
    if (s.size() == 2) return settle ? with_key(2, *alt_key('o')) : incomplete();
    std::size_t i = 2;
    // Older xterm and Konsole put a modifier before the final byte: ESC O 5 A.
    while (i < s.size() && i < 8 && is_parameter(s[i])) ++i;
    if (i == s.size()) return more_or_drop(s, settle);
    if (is_final(s[i])) return key_or_dropped(i + 1, ss3_key(s[i]));
    // Esc O and then no sequence: Alt+O, and the next byte read afresh.
    if (i == 2) return with_key(2, *alt_key('o'));
    return dropped(i);
}

// OSC, DCS, PM and APC (replies to colour and status queries from xterm,
// VTE and kitty): up to BEL or ESC \, bounded.
Step string_sequence(std::string_view s, bool settle) {
    for (std::size_t j = 2; j < s.size(); ++j) {
        if (j >= max_string_sequence) return overlong(j, Skipping::string);
        if (s[j] == bel) return dropped(j + 1);
        if (s[j] != esc) continue;
        if (j + 1 == s.size()) break;
        return dropped(s[j + 1] == '\\' ? j + 2 : j);
    }
    return more_or_drop(s, settle);
}

// Esc P is Alt+P unless a device control string follows.
Step alt_p_or_device_string(std::string_view s, bool settle) {
    if (s.size() == 2) return settle ? with_key(2, *alt_key('p')) : incomplete();
    if (std::string_view("0123456789;<=>?!$+|").find(s[2]) != std::string_view::npos)
        return string_sequence(s, settle);
    return with_key(2, *alt_key('p'));
}

Step escape(std::string_view s, bool settle) {
    if (s.size() == 1) return settle ? with_key(1, pc(NamedKey::escape)) : incomplete();
    switch (s[1]) {
    case '[': return control_sequence(s, settle);
    case 'O': return single_shift(s, settle);
    case 'P': return alt_p_or_device_string(s, settle);
    case ']':
        if (s.size() == 2 && settle) return with_key(2, *alt_key(']'));
        return string_sequence(s, settle);
    case '^':
    case '_': return string_sequence(s, settle);
    default: break;
    }
    if (std::optional<Key> alt = alt_byte(s[1])) return with_key(2, *alt);
    // Esc and a byte that makes no Alt key: the Esc key, and the byte read afresh.
    return with_key(1, pc(NamedKey::escape));
}

// A typed character, as its code page 437 byte; one without a code page 437
// form is dropped, as is a sequence that is not well-formed UTF-8.
Step utf8(std::string_view s, bool settle) {
    const Utf8Char c = decode_utf8(s);
    if (c.kind == Utf8Char::Kind::incomplete) return more_or_drop(s, settle);
    if (c.kind == Utf8Char::Kind::invalid) return dropped(c.used);
    std::optional<std::uint8_t> byte = unicode_to_cp437(c.ch);
    return key_or_dropped(c.used, byte ? std::optional<Key>(Key::plain(*byte)) : std::nullopt);
}

Step next_step(std::string_view s, bool settle) {
    auto b = static_cast<unsigned char>(s[0]);
    if (b == 0x1B) return escape(s, settle);
    if (b < 0x80) return with_key(1, plain_byte(b));
    return utf8(s, settle);
}

// What skipping the rest of an overlong sequence took.
struct Skipped {
    std::size_t used;
    bool ended;
};

Skipped skip_string(std::string_view s, bool settle) {
    for (std::size_t j = 0; j < s.size(); ++j) {
        if (s[j] == bel) return {j + 1, true};
        if (s[j] != esc) continue;
        if (j + 1 == s.size()) return {settle ? s.size() : j, settle};
        return {s[j + 1] == '\\' ? j + 2 : j, true};
    }
    return {s.size(), settle};
}

// The byte that ends a control sequence's rest is read afresh, except the
// '$' that ends rxvt's keys. Moves `skipping` on from parameters to
// intermediates as it passes them.
Skipped skip_control(std::string_view s, Skipping& skipping, bool settle) {
    std::size_t j = 0;
    if (skipping == Skipping::control_parameters) {
        while (j < s.size() && is_parameter(s[j])) ++j;
        if (j == s.size()) return {j, settle};
        if (s[j] == '$') return {j + 1, true};
        skipping = Skipping::control_intermediates;
    }
    while (j < s.size() && is_intermediate(s[j])) ++j;
    return {j, j < s.size() || settle};
}

}  // namespace

bool InputDecoder::decode(bool settle) {
    std::string_view all(pending_);
    std::size_t pos = 0;
    bool ended_one = false;
    while (pos < all.size()) {
        if (skipping_ != Skipping::nothing) {
            Skipped skipped = skipping_ == Skipping::string ? skip_string(all.substr(pos), settle)
                                                            : skip_control(all.substr(pos), skipping_, settle);
            pos += skipped.used;
            if (!skipped.ended) break;
            skipping_ = Skipping::nothing;
            ended_one = true;
            continue;
        }
        Step step = next_step(all.substr(pos), settle);
        switch (step.took) {
        case Took::incomplete: break;
        case Took::key: keys_.push_back({step.key, in_paste_}); break;
        case Took::dropped: break;
        case Took::overlong: skipping_ = step.skip; break;
        case Took::paste_begins: in_paste_ = true; break;
        case Took::paste_ends: in_paste_ = false; break;
        case Took::cursor_report: report_ = step.report; break;
        }
        if (step.took == Took::incomplete) break;
        if (step.took != Took::overlong) ended_one = true;
        pos += step.used;
    }
    if (settle) skipping_ = Skipping::nothing;
    pending_.erase(0, pos);
    return ended_one;
}

bool InputDecoder::unfinished() const { return !pending_.empty() || skipping_ != Skipping::nothing; }

void InputDecoder::settle_if_due(double now_ms) {
    if (unfinished() && now_ms - pending_since_ >= esc_wait_ms) decode(true);
}

void InputDecoder::feed(std::string_view bytes, double now_ms) {
    settle_if_due(now_ms);
    if (in_paste_ && now_ms - last_fed_ >= paste_quiet_ms) in_paste_ = false;
    last_fed_ = now_ms;
    bool was_unfinished = unfinished();
    pending_ += bytes;
    // An unfinished sequence begun in these bytes is waited for from now.
    bool earlier_ended = decode(false) || !was_unfinished;
    if (earlier_ended && unfinished()) pending_since_ = now_ms;
}

std::vector<TypedKey> InputDecoder::take(double now_ms) {
    settle_if_due(now_ms);
    std::vector<TypedKey> keys;
    keys.swap(keys_);
    return keys;
}

std::optional<InputDecoder::CursorReport> InputDecoder::take_cursor_report() {
    std::optional<CursorReport> report;
    report.swap(report_);
    return report;
}

std::optional<double> InputDecoder::deadline() const {
    if (!unfinished()) return std::nullopt;
    return pending_since_ + esc_wait_ms;
}

}  // namespace kuvero
