// The demo parser on any text: it gives a demo or a DemoError naming a line;
// a demo written out again parses to the same demo; and a parsed demo,
// bounded by an end line, replays headlessly without harm.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/headless_run.hpp"
#include "console/text_sink.hpp"
#include "demo/demo_file.hpp"
#include "fuzz_support.hpp"

using namespace kuvero;

namespace {

constexpr Millis replay_bound = 10000;

std::string write_demo(const Demo& demo) {
    std::string out = demo_header(demo.table);
    for (const DemoEvent& e : demo.events) {
        if (e.kind == DemoEvent::Kind::key) out += demo_key_line(e.t, e.key);
        if (e.kind == DemoEvent::Kind::snap) out += std::to_string(e.t) + " snap\n";
        if (e.kind == DemoEvent::Kind::end) out += demo_end_line(e.t);
    }
    return out;
}

bool same(const Demo& a, const Demo& b) {
    if (a.table != b.table || a.events.size() != b.events.size()) return false;
    for (std::size_t i = 0; i < a.events.size(); ++i) {
        const DemoEvent& x = a.events[i];
        const DemoEvent& y = b.events[i];
        if (x.t != y.t || x.kind != y.kind) return false;
        if (x.kind == DemoEvent::Kind::key && !(x.key == y.key)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Demo demo;
    try {
        demo = parse_demo(text);
    } catch (const DemoError& e) {
        FUZZ_CHECK(e.line() >= 1);
        // Whatever the demo holds, the message can be shown on a terminal.
        for (char c : std::string_view(e.what())) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
        return 0;
    }
    for (const DemoEvent& e : demo.events) {
        FUZZ_CHECK(e.t <= demo_time_limit);
        if (e.kind == DemoEvent::Kind::key) FUZZ_CHECK(e.key.two_codes == (e.key.first == 0));
    }

    Demo again;
    try {
        again = parse_demo(write_demo(demo));
    } catch (const DemoError&) {
        fuzz::broken("a written demo does not parse");
    }
    FUZZ_CHECK(same(demo, again));

    Demo bounded;
    bounded.table = demo.table;
    for (const DemoEvent& e : demo.events)
        if (e.t <= replay_bound) bounded.events.push_back(e);
    bounded.events.push_back({replay_bound, DemoEvent::Kind::end, {}});
    NullSink out;
    HeadlessResult result = run_headless(bounded, out);
    FUZZ_CHECK(result.clock <= replay_bound);
    return 0;
}
