// The page the browser build runs in, through its script (web/kuvero.js).
#pragma once

#include "console/device.hpp"
#include "devices/browser/browser_page.hpp"

namespace kuvero {

class JsPage : public BrowserPage {
public:
    double now_ms() override;
    void sleep_until(double deadline_ms) override;
    void present(const std::uint8_t* rgba, const std::vector<Rect>& changed) override;
    std::vector<Key> take_keys() override;
    bool hidden() override;
    void play_samples(std::uint64_t first, const std::int16_t* samples, std::size_t count) override;
    std::optional<std::vector<unsigned char>> load_file(const std::string& name) override;
    bool store_file(const std::string& name, const std::vector<unsigned char>& bytes) override;
    void with_lock(const std::string& name, const std::function<void()>& work) override;
    void keep_aside(const std::string& name, const std::vector<unsigned char>& bytes) override;
    std::vector<std::vector<unsigned char>> left_aside(const std::string& name) override;
    void drop_left_aside(const std::string& name) override;
    bool stored_elsewhere() override;
    void clock_is(Millis t) override;
    void typing(bool on) override;

    // The picture now on the canvas is the screen at clock `t`.
    void snapshot(Millis t);
    // The program has ended: the page says so.
    void ended();
    // A game of mode `mode` (0 normal .. 3 tactics II) put its name into
    // the table with `score`: the page may offer to send it to a hall.
    void table_entry(int mode, int score);
};

}  // namespace kuvero
