// Reading tones back out of rendered samples, for the sound tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kuvero::testing {

using Samples = std::vector<std::int16_t>;

// Times (in samples, from the start of sample 0) where the wave changes sign
// within [begin, end), placed between samples by straight-line interpolation.
// Sample j stands for the span [j, j + 1), so its value belongs at j + 0.5.
inline std::vector<double> sign_changes(const Samples& s, std::size_t begin, std::size_t end) {
    std::vector<double> found;
    std::size_t last = end;  // the last sample that was not 0
    for (std::size_t j = begin; j < end; ++j) {
        if (s[j] == 0) continue;
        if (last != end && (s[last] > 0) != (s[j] > 0)) {
            const double a = s[last], b = s[j];
            found.push_back(static_cast<double>(last) + 0.5 + a / (a - b) * static_cast<double>(j - last));
        }
        last = j;
    }
    return found;
}

// The pitch of a steady stretch, from its first and last sign change.
inline double pitch_between(const Samples& s, std::size_t begin, std::size_t end, int rate) {
    const std::vector<double> c = sign_changes(s, begin, end);
    if (c.size() < 2) return 0;
    return static_cast<double>(c.size() - 1) / 2 / ((c.back() - c.front()) / rate);
}

// The pitch of a short tone that started from silence at sample `onset`:
// such a tone starts on its rising half, so every sign change after the onset
// marks one more half period.
inline double pitch_from_onset(const Samples& s, std::size_t onset, std::size_t end, int rate) {
    const std::vector<double> c = sign_changes(s, onset + 1, end);
    if (c.empty()) return 0;
    return static_cast<double>(c.size()) / 2 / ((c.back() - static_cast<double>(onset)) / rate);
}

// A stretch of sound between silences, as samples [begin, end).
struct Burst {
    std::size_t begin;
    std::size_t end;
};

// Stretches of sound separated by at least `min_gap` samples of exact
// silence. The synthesizer's soft edge spreads a tone by one sample at either
// end; that sample is taken off each side, so what is left is the tone.
inline std::vector<Burst> bursts(const Samples& s, std::size_t min_gap = 3) {
    std::vector<Burst> found;
    std::size_t quiet = min_gap;
    for (std::size_t j = 0; j < s.size(); ++j) {
        if (s[j] == 0) {
            ++quiet;
            continue;
        }
        if (quiet >= min_gap) found.push_back({j + 1, j});
        quiet = 0;
        found.back().end = j;
    }
    return found;
}

}  // namespace kuvero::testing
