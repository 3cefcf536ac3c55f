// The speaker of a replay as a WAV file: 16-bit mono PCM.
#pragma once

#include <cstdint>
#include <vector>

#include "console/text_sink.hpp"
#include "devices/audio/synth.hpp"

namespace kuvero {

inline constexpr int wav_rate = 48000;

// A WAV file gives its sizes in 32 bits: at most this much sound at
// wav_rate fits in one (12 hours and 25 minutes).
inline constexpr std::uint64_t wav_most_samples = (0xFFFFFFFFull - 36) / 2;
inline constexpr Millis wav_longest = wav_most_samples * 1000 / wav_rate;

void write_wav(TextSink& out, const std::vector<std::int16_t>& samples, int rate);

// The speaker from clock 0 to `end`, rendered at wav_rate a piece at a time,
// so that a long replay needs no more memory than a short one. False, with
// nothing written, when `end` is past wav_longest.
bool write_speaker_wav(TextSink& out, const std::vector<SpeakerEvent>& events, Millis end);

}  // namespace kuvero
