/*
 * Resamples images by weighted averages, one axis at a time. scale_taps works out which source
 * pixels each target pixel covers and with what share; scale_image applies those lists across,
 * then down. frame_image copies a square frame as it is and sends the other aspect through
 * scale_image.
 */
#include "devices/pixels/frame_scale.hpp"

#include <algorithm>

#include "devices/pixels/text_frame.hpp"

namespace kuvero {

// Each source pixel is repeated `repeat` times, the least whole multiple
// that reaches `out`.
std::vector<std::vector<ScaleTap>> scale_taps(int in, int out) {
    // Rounds the division up, so in must be above 0. From 2 pixels to 3, repeat is 2 and wide is
    // 4.
    const int repeat = (out + in - 1) / in;  // the least whole multiple reaching `out`
    const long long wide = static_cast<long long>(in) * repeat;
    std::vector<std::vector<ScaleTap>> result(static_cast<std::size_t>(out));
    // Work in units of 1/out of a repeated pixel: target pixel i spans
    // [i*wide, (i+1)*wide), repeated pixel k spans [k*out, (k+1)*out).
    for (int i = 0; i < out; ++i) {
        const long long begin = i * wide, end = (i + 1) * wide;
        // Starts at the repeated pixel holding begin. In the 2 to 3 case, target 1 spans [4, 8)
        // and overlaps k = 1 by 2 units and k = 2 by 2: sources 0 and 1, half each.
        for (long long k = begin / out; k * out < end; ++k) {
            const long long from = std::max(begin, k * out), to = std::min(end, (k + 1) * out);
            const int source = static_cast<int>(k / repeat);
            // A target pixel spans wide units, so its shares add up to 1 and brightness is kept.
            const double share = static_cast<double>(to - from) / static_cast<double>(wide);
            auto& list = result[static_cast<std::size_t>(i)];
            if (!list.empty() && list.back().source == source)
                list.back().weight += share;
            else
                list.push_back({source, share});
        }
    }
    return result;
}

Image scale_image(const std::uint8_t* rgba, int width, int height, int out_width, int out_height) {
    const auto across = scale_taps(width, out_width);
    const auto down = scale_taps(height, out_height);
    const std::size_t in_row = static_cast<std::size_t>(width) * 4;
    const std::size_t out_row = static_cast<std::size_t>(out_width) * 4;
    // Across first, each row into floats, then down, a whole row at a time.
    std::vector<float> rows(out_row * static_cast<std::size_t>(height), 0.0f);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src_row = rgba + static_cast<std::size_t>(y) * in_row;
        float* dst_row = rows.data() + static_cast<std::size_t>(y) * out_row;
        for (int x = 0; x < out_width; ++x)
            for (const ScaleTap& t : across[static_cast<std::size_t>(x)]) {
                const std::uint8_t* src = src_row + static_cast<std::size_t>(t.source) * 4;
                const auto w = static_cast<float>(t.weight);
                for (int c = 0; c < 4; ++c) dst_row[x * 4 + c] += w * src[c];
            }
    }
    Image out;
    out.width = out_width;
    out.height = out_height;
    out.rgba.resize(out_row * static_cast<std::size_t>(out_height));
    std::vector<float> sum(out_row);
    for (int y = 0; y < out_height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (const ScaleTap& t : down[static_cast<std::size_t>(y)]) {
            const float* src = rows.data() + static_cast<std::size_t>(t.source) * out_row;
            const auto w = static_cast<float>(t.weight);
            for (std::size_t i = 0; i < out_row; ++i) sum[i] += w * src[i];
        }
        std::uint8_t* dst = out.rgba.data() + static_cast<std::size_t>(y) * out_row;
        // Adding a half makes the cast round to nearest; the cap keeps 255 + 0.5 and any float
        // drift above it within a byte.
        for (std::size_t i = 0; i < out_row; ++i) dst[i] = static_cast<std::uint8_t>(std::min(255.0f, sum[i] + 0.5f));
    }
    return out;
}

Image frame_image(const std::uint8_t* frame, Aspect aspect) {
    if (aspect == Aspect::square) {
        Image out;
        out.width = frame_width;
        out.height = frame_height;
        out.rgba.assign(frame, frame + frame_bytes);
        return out;
    }
    // Only the height changes: 720 * 3 / 4 gives 540 rows.
    return scale_image(frame, frame_width, frame_height, frame_width, frame_width * 3 / 4);
}

}  // namespace kuvero
