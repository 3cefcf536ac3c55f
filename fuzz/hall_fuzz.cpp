// The hall's submission path on any body: it answers with a status the API
// names and a JSON body; what it accepts lists games of a known mode with
// the names as text; and the same body again is the same games.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_support.hpp"
#include "hall/hall.hpp"
#include "hall/verify.hpp"

using namespace kuvero;
using nlohmann::json;

namespace {

hall::Store& store() {
    static std::unique_ptr<hall::Store> s = hall::open_sqlite_store(":memory:");
    return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    // A short CPU bound keeps each input quick; a replay stopped there is a 422.
    hall::Hall hall(store(), std::chrono::milliseconds(10));
    hall::Answer a = hall.submit(body);
    static const std::set<int> statuses = {200, 201, 400, 413, 422};
    FUZZ_CHECK(statuses.count(a.status) == 1);
    json j = json::parse(a.body, nullptr, false);
    FUZZ_CHECK(!j.is_discarded() && j.is_object());
    if (a.status >= 400) {
        FUZZ_CHECK(j["error"].is_string());
        return 0;
    }
    FUZZ_CHECK(j["games"].is_array() && !j["games"].empty());
    for (const json& g : j["games"]) {
        FUZZ_CHECK(hall::mode_from_name(g["mode"].get<std::string>()) >= 0);
        FUZZ_CHECK(g["score"].get<int>() >= 0 && g["score"].get<int>() <= 65535);
        FUZZ_CHECK(g["rank"].get<long>() >= 1);
        // No control character in a name: each byte is a glyph.
        for (unsigned char c : g["name"].get<std::string>()) FUZZ_CHECK(c >= 0x20 && c != 0x7f);
    }
    hall::Answer again = hall.submit(body);
    FUZZ_CHECK(again.status == 200);
    json k = json::parse(again.body);
    FUZZ_CHECK(k["games"].size() == j["games"].size());
    for (std::size_t i = 0; i < k["games"].size(); ++i) FUZZ_CHECK(k["games"][i]["id"] == j["games"][i]["id"]);
    return 0;
}
