// The speaker of a replay as a WAV file: 16-bit mono PCM.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "devices/audio/synth.hpp"

namespace kuvero {

inline constexpr int wav_rate = 48000;

void write_wav(std::ostream& out, const std::vector<std::int16_t>& samples, int rate);

// The speaker from clock 0 to `end`, rendered at wav_rate.
void write_speaker_wav(std::ostream& out, const std::vector<SpeakerEvent>& events, Millis end);

}  // namespace kuvero
