/*
 * Joins the browser device's C++ calls to the page's JavaScript. The EM_JS and EM_ASYNC_JS
 * functions hold the script, and JsPage's methods turn C++ types into the numbers, pointers and C
 * strings these take, and back. File bytes cross as hex text. Text the script returns is allocated
 * there with _malloc and freed here once read. Sleeping, locking and fetching what was left aside
 * suspend the program until the page's promise settles.
 */
#include "devices/browser/js_page.hpp"

#include <emscripten.h>

#include <cstdlib>
#include <string>

#include "devices/browser/browser_keys.hpp"
#include "devices/browser/page_files.hpp"
#include "devices/pixels/text_frame.hpp"

// The page's side of each call is in web/kuvero.js, as Module.page.
// clang-format off
EM_JS(double, page_now, (), { return performance.now(); });
// The C++ call stays suspended while the browser runs; without the await it could neither draw nor
// deliver keys.
EM_ASYNC_JS(void, page_sleep_until, (double deadline), { await Module.page.sleepUntil(deadline); });
// The picture is handed over as its place in the module's memory, and the
// rectangles as x, y, w, h ints from `rects`: nothing is copied or made on
// the way.
EM_JS(void, page_present, (const unsigned char* rgba, const int* rects, int count), {
    Module.page.present(HEAPU8.buffer, rgba, HEAP32, rects >> 2, count);
});
// Gives -1 when no key is left, else the modifiers as bits: shift 1, ctrl 2, alt 4, so Ctrl+Shift
// gives 3. A plain key gives 0, which is why the caller tests for >= 0.
EM_JS(int, page_next_key, (char* key, int key_size, char* code, int code_size), {
    const e = Module.page.nextKey();
    if (!e) return -1;
    stringToUTF8(e.key, key, key_size);
    stringToUTF8(e.code, code, code_size);
    return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0);
});
EM_JS(int, page_hidden, (), { return Module.page.hidden() ? 1 : 0; });
// HEAP16 is indexed in 16-bit steps, so byte address 4096 becomes index 2048. subarray makes a
// view, not a copy: it shows these samples only until the C++ buffer is reused.
EM_JS(void, page_play_samples, (double first, const short* samples, int count), {
    Module.page.playSamples(first, HEAP16.subarray(samples >> 1, (samples >> 1) + count));
});
// A missing file gives a null pointer, which load_file() tells apart from an empty one. The extra
// byte is for the closing zero.
EM_JS(char*, page_load_file, (const char* name), {
    const text = Module.page.loadFile(UTF8ToString(name));
    if (text === null) return 0;
    const size = lengthBytesUTF8(text) + 1;
    const at = _malloc(size);
    stringToUTF8(text, at, size);
    return at;
});
EM_JS(int, page_store_file, (const char* name, const char* hex), {
    return Module.page.storeFile(UTF8ToString(name), UTF8ToString(hex)) ? 1 : 0;
});
EM_ASYNC_JS(void, page_lock, (const char* name), { await Module.page.lock(UTF8ToString(name)); });
EM_JS(void, page_unlock, (const char* name), { Module.page.unlock(UTF8ToString(name)); });
EM_JS(void, page_keep_aside, (const char* name, const char* hex), {
    Module.page.keepAside(UTF8ToString(name), UTF8ToString(hex));
});
// The tables left aside, one a line.
EM_ASYNC_JS(char*, page_left_aside, (const char* name), {
    const text = (await Module.page.leftAside(UTF8ToString(name))).join('\n');
    const size = lengthBytesUTF8(text) + 1;
    const at = _malloc(size);
    stringToUTF8(text, at, size);
    return at;
});
EM_JS(void, page_drop_left_aside, (const char* name), { Module.page.dropLeftAside(UTF8ToString(name)); });
EM_JS(int, page_stored_elsewhere, (), { return Module.page.storedElsewhere() ? 1 : 0; });
EM_JS(void, page_clock_is, (double t), { Module.page.clockIs(t); });
EM_JS(void, page_snapshot, (double t), { Module.page.snapshot(t); });
EM_JS(void, page_ended, (), { Module.page.ended(); });
// A page without this handler is left alone.
EM_JS(void, page_typing, (int on), { if (Module.page.typing) Module.page.typing(on !== 0); });
EM_JS(void, page_table_entry, (int mode, int score), {
    if (Module.page.tableEntry) Module.page.tableEntry(mode, score);
});
// clang-format on

namespace kuvero {

double JsPage::now_ms() { return page_now(); }

void JsPage::sleep_until(double deadline_ms) { page_sleep_until(deadline_ms); }

void JsPage::present(const std::uint8_t* rgba, const std::vector<Rect>& changed) {
    // The script reads the rectangles as one run of ints, four to each. This checks the size only:
    // the fields must also stay in the order x, y, w, h.
    static_assert(sizeof(Rect) == 4 * sizeof(int));
    page_present(rgba, &changed.data()->x, static_cast<int>(changed.size()));
}

std::vector<Key> JsPage::take_keys() {
    std::vector<Key> keys;
    char key[64];
    char code[64];
    // Empties the page's queue; a key the game gets nothing from is dropped and the loop goes on
    // to the next.
    for (int mods; (mods = page_next_key(key, sizeof key, code, sizeof code)) >= 0;) {
        Modifiers m{(mods & 1) != 0, (mods & 2) != 0, (mods & 4) != 0};
        if (std::optional<Key> k = key_from_browser(key, code, m)) keys.push_back(*k);
    }
    return keys;
}

bool JsPage::hidden() { return page_hidden() != 0; }

void JsPage::play_samples(std::uint64_t first, const std::int16_t* samples, std::size_t count) {
    // A double holds whole numbers exactly up to 2^53, far beyond the places reached at 48000
    // samples a second.
    page_play_samples(static_cast<double>(first), samples, static_cast<int>(count));
}

std::optional<std::vector<unsigned char>> JsPage::load_file(const std::string& name) {
    char* text = page_load_file(name.c_str());
    if (!text) return std::nullopt;
    std::vector<unsigned char> bytes = hex_to_bytes(text);
    std::free(text);
    return bytes;
}

bool JsPage::store_file(const std::string& name, const std::vector<unsigned char>& bytes) {
    // The temporary hex string lives until the call returns, so the script must read it before
    // then, as UTF8ToString does.
    return page_store_file(name.c_str(), bytes_to_hex(bytes).c_str()) != 0;
}

void JsPage::with_lock(const std::string& name, const std::function<void()>& work) {
    // Waits here until the page grants the lock, so work() starts only once it is held.
    page_lock(name.c_str());
    work();
    page_unlock(name.c_str());
}

void JsPage::keep_aside(const std::string& name, const std::vector<unsigned char>& bytes) {
    page_keep_aside(name.c_str(), bytes_to_hex(bytes).c_str());
}

std::vector<std::vector<unsigned char>> JsPage::left_aside(const std::string& name) {
    char* text = page_left_aside(name.c_str());
    std::vector<std::vector<unsigned char>> tables;
    if (!text) return tables;
    const std::string lines(text);
    std::free(text);
    // One table a line, the last without a newline: "ab\ncd" gives "ab" from 0 to 2, then "cd"
    // from 3 to 5, and at = 6 ends the loop. Empty lines are skipped, so empty text gives no
    // tables.
    for (std::size_t at = 0; at < lines.size();) {
        std::size_t end = lines.find('\n', at);
        if (end == std::string::npos) end = lines.size();
        if (end > at) tables.push_back(hex_to_bytes(lines.substr(at, end - at)));
        at = end + 1;
    }
    return tables;
}

void JsPage::drop_left_aside(const std::string& name) { page_drop_left_aside(name.c_str()); }

bool JsPage::stored_elsewhere() { return page_stored_elsewhere() != 0; }

void JsPage::clock_is(Millis t) { page_clock_is(static_cast<double>(t)); }

void JsPage::snapshot(Millis t) { page_snapshot(static_cast<double>(t)); }

void JsPage::ended() { page_ended(); }

void JsPage::typing(bool on) { page_typing(on ? 1 : 0); }
void JsPage::table_entry(int mode, int score) { page_table_entry(mode, score); }

}  // namespace kuvero
