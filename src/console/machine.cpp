/*
 * Carries the game's calls to the screen, keyboard buffer, files and device, and keeps the clock.
 * The device is given the time with each call; only delay and a waiting getch move it on.
 */
#include "console/machine.hpp"

namespace kuvero {

void Machine::put(std::uint8_t code) {
    // The screen ignores code 7, so the device must be told here.
    if (code == 7) device_.bell(clock_);
    screen_.put(code);
}

void Machine::put_text(const std::string& text) {
    for (char c : text) put(static_cast<std::uint8_t>(c));
}

void Machine::print(std::string_view format, const std::int32_t* values, std::size_t count) {
    std::size_t next = 0;
    // A conversion with no value left takes 0.
    auto take = [&]() { return next < count ? values[next++] : 0; };
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        char conversion = i + 1 < format.size() ? format[i + 1] : '\0';
        if (c == '%' && (conversion == 'i' || conversion == 'u' || conversion == 'c')) {
            ++i;
            std::int32_t v = take();
            // Only the low 16 bits count: 40000 prints as -25536 with %i and as 40000 with %u.
            if (conversion == 'i')
                put_text(std::to_string(static_cast<std::int16_t>(v)));
            else if (conversion == 'u')
                put_text(std::to_string(static_cast<std::uint16_t>(v)));
            else
                put(static_cast<std::uint8_t>(v));
        } else {
            put(static_cast<std::uint8_t>(c));
        }
    }
}

int Machine::kbhit() {
    device_.poll(clock_, screen_, keys_);
    return keys_.kbhit() ? 1 : 0;
}

int Machine::getch() {
    device_.poll(clock_, screen_, keys_);
    // Loops until a code is really there, since getch on an empty buffer would return 0, the same
    // as the first code of an extended key.
    while (!keys_.kbhit()) {
        Millis when = device_.wait_for_key(clock_, screen_, keys_);
        // The clock never runs backwards, whatever time the device returns.
        if (when > clock_) clock_ = when;
    }
    return keys_.getch();
}

void Machine::sound(int hz) { device_.speaker(clock_, hz > 0 ? hz : 0); }

void Machine::nosound() { device_.speaker(clock_, 0); }

void Machine::delay(int ms) {
    if (ms <= 0) return;
    Millis until = clock_ + static_cast<Millis>(ms);
    device_.wait(clock_, until, screen_);
    // Moved only after the wait, so a Halt thrown by the device leaves the clock at the start of
    // the delay.
    clock_ = until;
}

std::unique_ptr<File> Machine::fopen(const std::string& name, std::string_view mode) {
    return mode == "rb" ? files_.open_read(name) : files_.open_write(name);
}

}  // namespace kuvero
