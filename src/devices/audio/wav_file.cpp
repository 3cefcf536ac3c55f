#include "devices/audio/wav_file.hpp"

#include <algorithm>

namespace kuvero {

namespace {

// WAV is little-endian whatever the machine is.
void put_le(std::ostream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void write_header(std::ostream& out, std::uint64_t sample_count, int rate) {
    constexpr std::uint32_t channels = 1;
    constexpr std::uint32_t bytes_per_sample = 2;
    const auto data_bytes = static_cast<std::uint32_t>(sample_count * bytes_per_sample);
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
}

void put_samples(std::ostream& out, const std::int16_t* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) put_le(out, static_cast<std::uint16_t>(samples[i]), 2);
}

}  // namespace

void write_wav(std::ostream& out, const std::vector<std::int16_t>& samples, int rate) {
    write_header(out, samples.size(), rate);
    put_samples(out, samples.data(), samples.size());
}

bool write_speaker_wav(std::ostream& out, const std::vector<SpeakerEvent>& events, Millis end) {
    if (end > wav_longest) return false;
    // As render_speaker: one sample more, and the first output dropped, to
    // take back the smoothing's one-sample delay.
    const std::uint64_t total = sample_at(end, wav_rate);
    write_header(out, total, wav_rate);
    SquareSynth synth(wav_rate);
    std::vector<std::int16_t> piece(16384);
    std::uint64_t done = 0;
    auto render_to = [&](std::uint64_t position) {
        position = std::min(position, total + 1);
        while (done < position) {
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(position - done, piece.size()));
            synth.render(piece.data(), count);
            const std::size_t dropped = done == 0 ? 1 : 0;
            put_samples(out, piece.data() + dropped, count - dropped);
            done += count;
        }
    };
    for (const SpeakerEvent& e : events) {
        render_to(sample_at(e.t, wav_rate));
        synth.set_tone(e.hz);
    }
    render_to(total + 1);
    return true;
}

}  // namespace kuvero
