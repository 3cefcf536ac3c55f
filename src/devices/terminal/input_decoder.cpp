#include "devices/terminal/input_decoder.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include "console/cp437.hpp"

namespace kuvero {
namespace {

constexpr char esc = 0x1B;

// Longest escape sequences kept whole; beyond them the bytes are dropped.
constexpr std::size_t max_control_sequence = 64;
constexpr std::size_t max_string_sequence = 512;

// PC scan codes of the keys without a character.
namespace scan {
constexpr std::uint8_t ctrl_at = 3, shift_tab = 15, alt_o = 24, alt_p = 25, alt_bracket = 26,
                       alt_close_bracket = 27, alt_backspace = 14, alt_enter = 28, f1 = 59, f11 = 133,
                       f12 = 134, home = 71, up = 72, page_up = 73, left = 75, centre = 76, right = 77,
                       end = 79, down = 80, page_down = 81, insert = 82, del = 83, alt_tab = 165, alt_1 = 120;
}

// Alt with a-z, in letter order.
constexpr std::array<std::uint8_t, 26> alt_letter = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// One decoding step: `used` bytes taken (0: more are needed), and the keys they make.
struct Step {
    std::size_t used = 0;
    std::optional<Key> key;
    bool string_goes_on = false;  // a string sequence past its bound: the rest is skipped
    int control_goes_on = 0;      // a control sequence past its bound, cut off in its parameters (1) or after (2)
};

Step more_or_drop(std::string_view s, bool settle) { return Step{settle ? s.size() : 0, std::nullopt}; }

Step with_key(std::size_t used, Key key) { return Step{used, key}; }

bool is_final(char c) { return c >= 0x40 && c <= 0x7E; }
bool is_parameter(char c) { return c >= 0x30 && c <= 0x3F; }
bool is_intermediate(char c) { return c >= 0x20 && c <= 0x2F; }

std::optional<Key> plain_byte(unsigned char b) {
    switch (b) {
    case 0:
        return Key::extended(scan::ctrl_at);
    case 8:
    case 127:
        return Key::plain(8);
    case 10:
    case 13:
        return Key::plain(13);
    default:
        return Key::plain(b);
    }
}

std::optional<Key> alt_key(char c) {
    if (c >= 'a' && c <= 'z') return Key::extended(alt_letter[static_cast<std::size_t>(c - 'a')]);
    if (c >= 'A' && c <= 'Z') return Key::extended(alt_letter[static_cast<std::size_t>(c - 'A')]);
    if (c >= '1' && c <= '9') return Key::extended(static_cast<std::uint8_t>(scan::alt_1 + (c - '1')));
    switch (c) {
    case '0': return Key::extended(129);
    case '-': return Key::extended(130);
    case '=': return Key::extended(131);
    case ';': return Key::extended(39);
    case '\'': return Key::extended(40);
    case '`': return Key::extended(41);
    case '\\': return Key::extended(43);
    case ',': return Key::extended(51);
    case '.': return Key::extended(52);
    case '/': return Key::extended(53);
    case 8:
    case 127: return Key::extended(scan::alt_backspace);
    case 10:
    case 13: return Key::extended(scan::alt_enter);
    case 9: return Key::extended(scan::alt_tab);
    default: break;
    }
    // Shifted punctuation has no Alt code of its own: the character stands.
    if (c > 0x20 && c < 0x7F) return Key::plain(static_cast<std::uint8_t>(c));
    return std::nullopt;
}

// The keys that CSI and SS3 share: cursor keys, Home, End, F1-F4.
std::optional<Key> cursor_key(char final) {
    switch (final) {
    case 'A': case 'a': return Key::extended(scan::up);
    case 'B': case 'b': return Key::extended(scan::down);
    case 'C': case 'c': return Key::extended(scan::right);
    case 'D': case 'd': return Key::extended(scan::left);
    case 'E': case 'G': return Key::extended(scan::centre);
    case 'H': return Key::extended(scan::home);
    case 'F': return Key::extended(scan::end);
    case 'P': case 'Q': case 'R': case 'S': return Key::extended(static_cast<std::uint8_t>(scan::f1 + (final - 'P')));
    case 'Z': return Key::extended(scan::shift_tab);
    default: return std::nullopt;
    }
}

// ESC [ n ~ and rxvt's modified forms ESC [ n ^ / $ / @.
std::optional<Key> numbered_key(int n) {
    switch (n) {
    case 1: case 7: return Key::extended(scan::home);
    case 2: return Key::extended(scan::insert);
    case 3: return Key::extended(scan::del);
    case 4: case 8: return Key::extended(scan::end);
    case 5: return Key::extended(scan::page_up);
    case 6: return Key::extended(scan::page_down);
    case 11: case 12: case 13: case 14: case 15:
        return Key::extended(static_cast<std::uint8_t>(scan::f1 + (n - 11)));
    case 17: case 18: case 19: case 20: case 21:
        return Key::extended(static_cast<std::uint8_t>(scan::f1 + 5 + (n - 17)));
    case 23: return Key::extended(scan::f11);
    case 24: return Key::extended(scan::f12);
    default: return std::nullopt;
    }
}

// The first parameter, -1 when it is empty; modifiers after it are ignored.
int first_parameter(std::string_view params) {
    int n = -1;
    for (char c : params) {
        if (c < '0' || c > '9') break;
        n = (n < 0 ? 0 : n * 10) + (c - '0');
        if (n > 9999) return 9999;
    }
    return n;
}

std::optional<Key> csi_key(std::string_view params, std::string_view intermediates, char final) {
    if (!intermediates.empty() || (!params.empty() && params[0] >= 0x3C)) return std::nullopt;
    int n = first_parameter(params);
    if (final == '~' || final == '^' || final == '$' || final == '@') return numbered_key(n);
    if (n == -1 || n == 1) return cursor_key(final);
    return std::nullopt;
}

// Application-mode keypad keys and the cursor keys.
std::optional<Key> ss3_key(char final) {
    if (final >= 'p' && final <= 'y') return Key::plain(static_cast<std::uint8_t>('0' + (final - 'p')));
    switch (final) {
    case 'M': return Key::plain(13);
    case 'X': return Key::plain('=');
    case 'j': return Key::plain('*');
    case 'k': return Key::plain('+');
    case 'l': return Key::plain(',');
    case 'm': return Key::plain('-');
    case 'n': return Key::plain('.');
    case 'o': return Key::plain('/');
    default: return cursor_key(final);
    }
}

// ESC [ [ A..E: the Linux console's F1-F5.
Step linux_function_key(std::string_view s, bool settle) {
    if (s.size() < 4) return more_or_drop(s, settle);
    char c = s[3];
    if (!is_final(c)) return Step{3, std::nullopt};
    if (c >= 'A' && c <= 'E') return with_key(4, Key::extended(static_cast<std::uint8_t>(scan::f1 + (c - 'A'))));
    return Step{4, std::nullopt};
}

Step control_sequence(std::string_view s, bool settle) {
    if (s.size() == 2) return settle ? with_key(2, Key::extended(scan::alt_bracket)) : Step{};
    if (s[2] == '[') return linux_function_key(s, settle);
    std::size_t i = 2;
    while (i < s.size() && is_parameter(s[i])) ++i;
    std::size_t params_end = i;
    // rxvt ends its shifted keys with '$', which is otherwise an intermediate byte.
    if (i < s.size() && s[i] == '$') {
        if (i >= max_control_sequence) return Step{i + 1, std::nullopt};
        return Step{i + 1, csi_key(s.substr(2, i - 2), {}, '$')};
    }
    while (i < s.size() && is_intermediate(s[i])) ++i;
    if (i >= max_control_sequence) {
        Step dropped{i, std::nullopt};
        // Cut off where the bytes so far end: the rest is skipped as it comes,
        // so that it is dropped as it would be had it come at once.
        if (i == s.size() && !settle) dropped.control_goes_on = i == params_end ? 1 : 2;
        return dropped;
    }
    if (i == s.size()) return more_or_drop(s, settle);
    // Anything else breaks the sequence off; that byte is read afresh.
    if (!is_final(s[i])) return Step{i, std::nullopt};
    std::string_view params = s.substr(2, params_end - 2);
    // A mouse report in the old form carries three raw bytes after it.
    if (s[i] == 'M' && i == 2) return s.size() < 6 ? more_or_drop(s, settle) : Step{6, std::nullopt};
    return Step{i + 1, csi_key(params, s.substr(params_end, i - params_end), s[i])};
}

Step single_shift(std::string_view s, bool settle) {
    if (s.size() == 2) return settle ? with_key(2, Key::extended(scan::alt_o)) : Step{};
    std::size_t i = 2;
    while (i < s.size() && i < 8 && is_parameter(s[i])) ++i;
    if (i == s.size()) return more_or_drop(s, settle);
    if (is_final(s[i])) return Step{i + 1, ss3_key(s[i])};
    // Esc O and then no sequence: Alt+O, and the next byte read afresh.
    if (i == 2) return with_key(2, Key::extended(scan::alt_o));
    return Step{i, std::nullopt};
}

// OSC, DCS, PM and APC: up to BEL or ESC \, bounded.
Step string_sequence(std::string_view s, bool settle) {
    for (std::size_t j = 2; j < s.size(); ++j) {
        if (j >= max_string_sequence) return Step{j, std::nullopt, true};
        if (s[j] == 0x07) return Step{j + 1, std::nullopt};
        if (s[j] != esc) continue;
        if (j + 1 == s.size()) break;
        return Step{s[j + 1] == '\\' ? j + 2 : j, std::nullopt};
    }
    return more_or_drop(s, settle);
}

// Esc P is Alt+P unless a device control string follows.
Step alt_p_or_device_string(std::string_view s, bool settle) {
    if (s.size() == 2) return settle ? with_key(2, Key::extended(scan::alt_p)) : Step{};
    if (std::string_view("0123456789;<=>?!$+|").find(s[2]) != std::string_view::npos)
        return string_sequence(s, settle);
    return with_key(2, Key::extended(scan::alt_p));
}

Step escape(std::string_view s, bool settle) {
    if (s.size() == 1) return settle ? with_key(1, Key::plain(27)) : Step{};
    switch (s[1]) {
    case '[': return control_sequence(s, settle);
    case 'O': return single_shift(s, settle);
    case 'P': return alt_p_or_device_string(s, settle);
    case ']':
        if (s.size() == 2 && settle) return with_key(2, Key::extended(scan::alt_close_bracket));
        return string_sequence(s, settle);
    case '^':
    case '_': return string_sequence(s, settle);
    default: break;
    }
    std::optional<Key> alt = alt_key(s[1]);
    if (alt) return with_key(2, *alt);
    // Esc and a byte that makes no Alt key: the Esc key, and the byte read afresh.
    return with_key(1, Key::plain(27));
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

Step utf8(std::string_view s, bool settle) {
    auto lead = static_cast<unsigned char>(s[0]);
    std::size_t len = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (len == 0) return Step{1, std::nullopt};
    char32_t cp = lead & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        if (k == s.size()) return more_or_drop(s, settle);
        if (!is_continuation(s[k])) return Step{k, std::nullopt};
        cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
    }
    bool valid = (len == 2) || (len == 3 && cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) ||
                 (len == 4 && cp >= 0x10000 && cp <= 0x10FFFF);
    if (!valid) return Step{len, std::nullopt};
    std::optional<std::uint8_t> byte = unicode_to_cp437(cp);
    if (!byte) return Step{len, std::nullopt};
    return with_key(len, Key::plain(*byte));
}

Step next_step(std::string_view s, bool settle) {
    auto b = static_cast<unsigned char>(s[0]);
    if (b == 0x1B) return escape(s, settle);
    if (b < 0x80) return Step{1, plain_byte(b)};
    return utf8(s, settle);
}

// The rest of an overlong string sequence: the bytes it takes, and whether it ended.
std::pair<std::size_t, bool> skip_string(std::string_view s, bool settle) {
    for (std::size_t j = 0; j < s.size(); ++j) {
        if (s[j] == 0x07) return {j + 1, true};
        if (s[j] != esc) continue;
        if (j + 1 == s.size()) return {settle ? s.size() : j, settle};
        return {s[j + 1] == '\\' ? j + 2 : j, true};
    }
    return {s.size(), settle};
}

// The rest of an overlong control sequence, from parameters (phase 1) or
// intermediates (phase 2): the bytes it takes, and whether it ended. The
// byte that ends it is read afresh, except the '$' that ends rxvt's keys.
std::pair<std::size_t, bool> skip_control(std::string_view s, int& phase, bool settle) {
    std::size_t j = 0;
    if (phase == 1) {
        while (j < s.size() && is_parameter(s[j])) ++j;
        if (j == s.size()) return {j, settle};
        if (s[j] == '$') return {j + 1, true};
        phase = 2;
    }
    while (j < s.size() && is_intermediate(s[j])) ++j;
    return {j, j < s.size() || settle};
}

}  // namespace

std::ptrdiff_t InputDecoder::decode(bool settle) {
    std::string_view all(pending_);
    std::size_t pos = 0;
    std::ptrdiff_t unfinished_from = skipping_string_ || skipping_control_ != 0 ? -1 : 0;
    while (pos < all.size()) {
        if (skipping_control_ != 0) {
            auto [used, ended] = skip_control(all.substr(pos), skipping_control_, settle);
            pos += used;
            if (ended) skipping_control_ = 0;
            if (skipping_control_ != 0) break;
            unfinished_from = static_cast<std::ptrdiff_t>(pos);
            continue;
        }
        if (skipping_string_) {
            auto [used, ended] = skip_string(all.substr(pos), settle);
            pos += used;
            skipping_string_ = !ended;
            if (skipping_string_) break;
            unfinished_from = static_cast<std::ptrdiff_t>(pos);
            continue;
        }
        Step step = next_step(all.substr(pos), settle);
        if (step.used == 0) break;
        if (step.key) keys_.push_back(*step.key);
        if (step.string_goes_on) {
            skipping_string_ = true;
            unfinished_from = static_cast<std::ptrdiff_t>(pos);
        }
        if (step.control_goes_on != 0) {
            skipping_control_ = step.control_goes_on;
            unfinished_from = static_cast<std::ptrdiff_t>(pos);
        }
        pos += step.used;
        if (!skipping_string_ && skipping_control_ == 0) unfinished_from = static_cast<std::ptrdiff_t>(pos);
    }
    if (settle) skipping_string_ = false, skipping_control_ = 0;
    pending_.erase(0, pos);
    return unfinished_from;
}

bool InputDecoder::unfinished() const { return !pending_.empty() || skipping_string_ || skipping_control_ != 0; }

void InputDecoder::settle_if_due(double now_ms) {
    if (unfinished() && now_ms - pending_since_ >= esc_wait_ms) decode(true);
}

void InputDecoder::feed(std::string_view bytes, double now_ms) {
    settle_if_due(now_ms);
    auto earlier = static_cast<std::ptrdiff_t>(pending_.size());
    pending_ += bytes;
    // An unfinished sequence begun in these bytes is waited for from now.
    if (decode(false) >= earlier && unfinished()) pending_since_ = now_ms;
}

std::vector<Key> InputDecoder::take(double now_ms) {
    settle_if_due(now_ms);
    return std::exchange(keys_, {});
}

std::optional<double> InputDecoder::deadline() const {
    if (!unfinished()) return std::nullopt;
    return pending_since_ + esc_wait_ms;
}

}  // namespace kuvero
