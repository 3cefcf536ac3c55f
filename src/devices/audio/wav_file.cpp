/*
 * Writes speaker sound to a TextSink as a WAV file: a 44-byte header, then the samples as
 * little-endian byte pairs. write_wav() takes finished samples; write_speaker_wav() renders the
 * events a piece at a time and writes each piece before the next. The header holds the data size
 * and goes out first, so the sample count is worked out before anything is rendered.
 */
#include "devices/audio/wav_file.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace kuvero {

namespace {

// WAV is little-endian whatever the machine is.
char* put_le(char* to, std::uint32_t value, int bytes) {
    // Lowest byte first: 48000 is 0xBB80, so four bytes of it are 80, BB, 00, 00.
    for (int i = 0; i < bytes; ++i) *to++ = static_cast<char>((value >> (8 * i)) & 0xFF);
    return to;
}

char* put_text(char* to, const char* text, int bytes) {
    for (int i = 0; i < bytes; ++i) *to++ = text[i];
    return to;
}

void write_header(TextSink& out, std::uint64_t sample_count, int rate) {
    constexpr std::uint32_t channels = 1;
    constexpr std::uint32_t bytes_per_sample = 2;
    const auto data_bytes = static_cast<std::uint32_t>(sample_count * bytes_per_sample);
    std::array<char, 44> header{};
    char* to = header.data();
    to = put_text(to, "RIFF", 4);
    // This size leaves out the 8 bytes of the tag and of itself: 44 - 8 = 36 bytes of header, plus
    // the samples.
    to = put_le(to, 36 + data_bytes, 4);
    to = put_text(to, "WAVEfmt ", 8);
    to = put_le(to, 16, 4);  // size of the format chunk
    to = put_le(to, 1, 2);   // PCM
    to = put_le(to, channels, 2);
    to = put_le(to, static_cast<std::uint32_t>(rate), 4);
    // Bytes per second: 48000 * 1 * 2 = 96000 at 48000 Hz.
    to = put_le(to, static_cast<std::uint32_t>(rate) * channels * bytes_per_sample, 4);
    to = put_le(to, channels * bytes_per_sample, 2);
    to = put_le(to, 8 * bytes_per_sample, 2);
    to = put_text(to, "data", 4);
    put_le(to, data_bytes, 4);
    out.write(std::string_view(header.data(), header.size()));
}

// A few thousand samples at a time, each as two bytes.
void put_samples(TextSink& out, const std::int16_t* samples, std::size_t count) {
    std::array<char, 8192> bytes{};
    while (count > 0) {
        const std::size_t n = std::min(count, bytes.size() / 2);
        char* to = bytes.data();
        for (std::size_t i = 0; i < n; ++i) to = put_le(to, static_cast<std::uint16_t>(samples[i]), 2);
        out.write(std::string_view(bytes.data(), 2 * n));
        samples += n;
        count -= n;
    }
}

}  // namespace

void write_wav(TextSink& out, const std::vector<std::int16_t>& samples, int rate) {
    write_header(out, samples.size(), rate);
    put_samples(out, samples.data(), samples.size());
}

bool write_speaker_wav(TextSink& out, const std::vector<SpeakerEvent>& events, Millis end) {
    if (end > wav_longest) return false;
    // As render_speaker: one sample more, and the first output dropped, to
    // take back the smoothing's one-sample delay.
    const std::uint64_t total = sample_at(end, wav_rate);
    write_header(out, total, wav_rate);
    SquareSynth synth(wav_rate);
    std::vector<std::int16_t> piece(16384);
    std::uint64_t done = 0;
    auto render_to = [&](std::uint64_t position) {
        // An event past the end is held to total + 1, so no more samples go out than the header
        // gives; one at or before done renders nothing.
        position = std::min(position, total + 1);
        while (done < position) {
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(position - done, piece.size()));
            synth.render(piece.data(), count);
            // done is 0 only for the first piece, so of the total + 1 samples rendered just one is
            // dropped and total are written.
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
