// The console and machine services the game calls: text screen, keyboard,
// speaker, delay, random numbers and files. Underneath sits a Device, so the
// game never knows whether it runs in a terminal, headless or in a test.
//
// The clock: milliseconds since start. It advances by exactly the length of
// every delay and while getch waits for a key; work between calls takes none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/device.hpp"
#include "console/files.hpp"
#include "console/keys.hpp"
#include "console/random.hpp"
#include "console/screen.hpp"

namespace kuvero {

class Machine {
public:
    Machine(Device& device, FileSystem& files) : device_(device), files_(files) {}

    // Text console.
    void textmode(int mode) { screen_.textmode(mode); }
    void clrscr() { screen_.clrscr(); }
    void gotoxy(int col, int row) { screen_.gotoxy(col, row); }
    void textcolor(int colour) { screen_.textcolor(colour); }
    void textbackground(int colour) { screen_.textbackground(colour); }

    // "%i" a 16-bit signed value, "%u" a 16-bit unsigned one, "%c" one
    // character; every other byte of the format is printed as it stands.
    template <class... Args>
    void cprintf(std::string_view format, Args... args) {
        const std::int32_t values[] = {static_cast<std::int32_t>(args)..., 0};
        print(format, values, sizeof...(Args));
    }

    // Keyboard.
    int kbhit();
    int getch();

    // Speaker and time.
    void sound(int hz);
    void nosound();
    void delay(int ms);

    int rand() { return random_.next(); }

    // Tells the device the program has reached `what` (it takes no time).
    void mark(Milestone what) { device_.milestone(clock_, what, screen_); }

    // "rb" reads; any other mode writes.
    std::unique_ptr<File> fopen(const std::string& name, std::string_view mode);

    Millis clock() const { return clock_; }
    const Screen& screen() const { return screen_; }
    KeyBuffer& keys() { return keys_; }
    const Random& random() const { return random_; }

private:
    void print(std::string_view format, const std::int32_t* values, std::size_t count);
    void put(std::uint8_t code);
    void put_text(const std::string& text);

    Device& device_;
    FileSystem& files_;
    Screen screen_;
    KeyBuffer keys_;
    Random random_;
    Millis clock_ = 0;
};

}  // namespace kuvero
