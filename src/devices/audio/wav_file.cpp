#include "devices/audio/wav_file.hpp"

namespace kuvero {

namespace {

// WAV is little-endian whatever the machine is.
void put_le(std::ostream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

void write_wav(std::ostream& out, const std::vector<std::int16_t>& samples, int rate) {
    constexpr std::uint32_t channels = 1;
    constexpr std::uint32_t bytes_per_sample = 2;
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * bytes_per_sample);
    out.write("RIFF", 4);
    put_le(out, 36 + data_bytes, 4);
    out.write("WAVEfmt ", 8);
    put_le(out, 16, 4);  // size of the format chunk
    put_le(out, 1, 2);   // PCM
    put_le(out, channels, 2);
    put_le(out, static_cast<std::uint32_t>(rate), 4);
    put_le(out, static_cast<std::uint32_t>(rate) * channels * bytes_per_sample, 4);
    put_le(out, channels * bytes_per_sample, 2);
    put_le(out, 8 * bytes_per_sample, 2);
    out.write("data", 4);
    put_le(out, data_bytes, 4);
    for (std::int16_t s : samples) put_le(out, static_cast<std::uint16_t>(s), 2);
}

void write_speaker_wav(std::ostream& out, const std::vector<SpeakerEvent>& events, Millis end) {
    write_wav(out, render_speaker(events, end, wav_rate), wav_rate);
}

}  // namespace kuvero
