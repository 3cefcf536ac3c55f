// What the browser device needs of the page it runs in: its clock, a way
// to hand control back to the browser until a time, a canvas, the keys
// typed, whether the page is shown, the storage that keeps the table file, and
// the speaker.
// The page's script provides it (js_page.cpp); tests provide a scripted one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/device.hpp"
#include "console/keys.hpp"
#include "devices/pixels/frame_rect.hpp"

namespace kuvero {

class BrowserPage {
public:
    virtual ~BrowserPage() = default;

    // performance.now(): steady real time in milliseconds.
    virtual double now_ms() = 0;
    // Gives the browser control until `deadline_ms`, or until a key is typed
    // or the page is shown or hidden, whichever is first.
    virtual void sleep_until(double deadline_ms) = 0;
    // Puts the parts `changed` of a 720x400 RGBA picture on the canvas; the
    // rest of the canvas stays as it is.
    virtual void present(const std::uint8_t* rgba, const std::vector<Rect>& changed) = 0;
    // The keys typed since the last call, oldest first.
    virtual std::vector<Key> take_keys() = 0;
    // The page is not shown (another tab, minimised): the machine stands still.
    virtual bool hidden() = 0;
    // The speaker's samples, at 48000 Hz; `first` is the first one's place
    // on the clock's timeline (sample 0 at clock 0). Silence the program
    // spent waiting for a key is left out, so `first` may jump ahead.
    virtual void play_samples(std::uint64_t first, const std::int16_t* samples, std::size_t count) = 0;
    // The bytes of the file `name` kept by the page (its local storage),
    // none when there is none.
    virtual std::optional<std::vector<unsigned char>> load_file(const std::string& name) = 0;
    // False when the page could not keep them.
    virtual bool store_file(const std::string& name, const std::vector<unsigned char>& bytes) = 0;

    // Other tabs of the page share its storage. `work` runs while no other
    // tab runs its own for `name` (the page's lock of that name).
    virtual void with_lock(const std::string& /*name*/, const std::function<void()>& work) { work(); }
    // A page hidden in the middle of a name keeps `bytes` for `name` aside,
    // as its own, for as long as it stays hidden: shown again it drops them
    // (the name goes on), and should it be closed or killed instead, the
    // next save of `name` in any tab merges them in.
    virtual void keep_aside(const std::string& /*name*/, const std::vector<unsigned char>& /*bytes*/) {}
    // Under the lock of `name`: what pages that are gone kept aside for it.
    virtual std::vector<std::vector<unsigned char>> left_aside(const std::string& /*name*/) { return {}; }
    // Those last given by left_aside() are merged into `name` now: they go.
    virtual void drop_left_aside(const std::string& /*name*/) {}
    // Whether another tab has stored the table since the last call.
    virtual bool stored_elsewhere() { return false; }
    // The machine's clock stands at `t` (a recording taken from the page
    // while the game goes on ends there).
    virtual void clock_is(Millis /*t*/) {}
    // The game waits for keys to be typed (a name for the table), or no
    // longer: a page on a phone brings up the phone's keyboard meanwhile.
    virtual void typing(bool) {}
};

}  // namespace kuvero
