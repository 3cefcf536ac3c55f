// The terminal input decoder on any byte stream, cut anywhere: the keys are
// the same as from the stream fed whole, and a key of two codes starts with 0.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/terminal/input_decoder.hpp"
#include "fuzz_support.hpp"

using namespace kuvero;

namespace {

// Late enough that any lone Esc has waited out its time.
constexpr double later = 10 * InputDecoder::esc_wait_ms;

void take_into(InputDecoder& d, double now, std::vector<TypedKey>& keys) {
    std::vector<TypedKey> got = d.take(now);
    keys.insert(keys.end(), got.begin(), got.end());
    if (auto when = d.deadline()) FUZZ_CHECK(*when <= now + InputDecoder::esc_wait_ms + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    int cut_count = provider.ConsumeIntegralInRange(0, 6);
    std::vector<std::size_t> cuts;
    for (int i = 0; i < cut_count; ++i) cuts.push_back(provider.ConsumeIntegral<std::uint16_t>());
    std::string bytes = provider.ConsumeRemainingBytesAsString();
    for (auto& c : cuts) c = bytes.empty() ? 0 : c % (bytes.size() + 1);
    std::sort(cuts.begin(), cuts.end());

    InputDecoder whole;
    std::vector<TypedKey> expected;
    whole.feed(bytes, 0);
    take_into(whole, 0, expected);
    take_into(whole, later, expected);

    InputDecoder pieces;
    std::vector<TypedKey> got;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        pieces.feed(std::string_view(bytes).substr(from, cut - from), 0);
        take_into(pieces, 0, got);
        from = cut;
    }
    pieces.feed(std::string_view(bytes).substr(from), 0);
    take_into(pieces, 0, got);
    take_into(pieces, later, got);

    FUZZ_CHECK(got == expected);
    for (const TypedKey& k : got)
        if (k.key.two_codes) FUZZ_CHECK(k.key.first == 0);
    FUZZ_CHECK(!pieces.deadline().has_value());
    return 0;
}
