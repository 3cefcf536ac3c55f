// The input decoder gives the same keys however the terminal's bytes are cut
// into reads, overlong sequences included (the fuzzer's findings).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/terminal/input_decoder.hpp"

namespace kuvero {
namespace {

std::vector<Key> decode(const std::vector<std::string_view>& reads) {
    InputDecoder d;
    std::vector<Key> keys;
    for (std::string_view r : reads) {
        d.feed(r, 0);
        for (const Key& k : d.take(0)) keys.push_back(k);
    }
    for (const Key& k : d.take(10 * InputDecoder::esc_wait_ms)) keys.push_back(k);
    return keys;
}

TEST(InputSplit, EveryCutGivesTheKeysOfTheWholeStream) {
    const std::string overlong_params = "\x1b[1;5" + std::string(70, '>');
    const std::vector<std::string> streams = {
        "\x1b[A8\x1bOP\x1b[15~x",
        "\x1b[" + std::string(80, '&') + "0;2",                // overlong, cut in its intermediates
        overlong_params + "$>>1;10",                           // overlong, ended by rxvt's '$'
        overlong_params + "&&&" + "5A",                         // overlong, parameters then intermediates
        "\x1b]" + std::string(600, 'x') + "\x07q",             // an overlong string sequence
        "\xc3\xa4\x1b[<0;10;5M\x1b[M !!z",
    };
    for (const std::string& s : streams) {
        std::vector<Key> whole = decode({s});
        for (std::size_t cut = 0; cut <= s.size(); ++cut) {
            std::string_view v(s);
            EXPECT_EQ(decode({v.substr(0, cut), v.substr(cut)}), whole) << "cut at " << cut << " of " << s.size();
        }
    }
}

TEST(InputSplit, AnOverlongSequenceMakesNoKey) {
    EXPECT_EQ(decode({"\x1b[1;5" + std::string(70, '>') + "$"}), std::vector<Key>{});
    EXPECT_EQ(decode({"\x1b[1$"}), std::vector<Key>{Key::extended(71)});
}

}  // namespace
}  // namespace kuvero
