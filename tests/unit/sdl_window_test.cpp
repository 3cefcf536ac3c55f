/*
 * Checks which SDL video drivers count as showing a picture, and which keys a game controller's
 * events become. The controller test plugs a virtual joystick into SDL, changes its buttons and
 * axes, then drains SDL's event queue through GameControllers into a list of window inputs,
 * compared as a short string. That queue belongs to the whole process, so the events subsystem
 * must be up first, and a drain takes in all that was changed since the last one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devices/window/sdl_window.hpp"
#include "support/virtual_pad.hpp"

namespace kuvero {
namespace {

// SDL's drivers that draw nowhere count only when asked for by name.
TEST(SdlWindow, DriversThatDrawNowhereOnlyWhenAskedFor) {
    struct Case {
        const char* driver;
        const char* asked_for;
        bool shows;
    } cases[] = {
        {"x11", nullptr, true},          {"wayland", nullptr, true},      {"KMSDRM", nullptr, true},
        {"x11", "x11", true},            {"offscreen", nullptr, false},   {"dummy", nullptr, false},
        {"evdev", nullptr, false},       {"offscreen", "x11", false},     {"offscreen", "offscreen", true},
        {"dummy", "dummy", true},        {nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        // A null driver or request is spelled out, since a std::string cannot be built from a null
        // pointer.
        SCOPED_TRACE(std::string(c.driver ? c.driver : "(none)") + " asked " + (c.asked_for ? c.asked_for : "(none)"));
        EXPECT_EQ(drawing_driver_chosen(c.driver, c.asked_for), c.shows);
    }
}

class VirtualPad {
public:
    VirtualPad() : joystick_(plug_virtual_pad()) {}
    ~VirtualPad() { unplug(); }
    // Two copies would each unplug the same joystick, so a pad has one owner.
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    bool plugged() const { return joystick_ != nullptr; }
    // Sets the state only. SDL makes an event of it at its next joystick update, which
    // SDL_PumpEvents in events_to() brings about.
    void press(int button) { SDL_JoystickSetVirtualButton(joystick_, button, SDL_PRESSED); }
    void release(int button) { SDL_JoystickSetVirtualButton(joystick_, button, SDL_RELEASED); }
    void tilt(int axis, Sint16 value) { SDL_JoystickSetVirtualAxis(joystick_, axis, value); }
    // Clearing the pointer makes a second call do nothing, so the destructor may follow an
    // explicit unplug().
    void unplug() {
        if (joystick_) unplug_virtual_pad(joystick_);
        joystick_ = nullptr;
    }

private:
    SDL_Joystick* joystick_ = nullptr;
};

// What SDL's events up to now give, as the window would take them.
std::string events_to(GameControllers& controllers) {
    SDL_Event e;
    std::vector<WindowInput> out;
    SDL_PumpEvents();
    while (SDL_PollEvent(&e)) controllers.handle(e, out);
    std::string keys;
    for (const WindowInput& in : out)
        keys += in.key.two_codes ? "0," + std::to_string(in.key.second) + " " : std::to_string(in.key.first) + " ";
    return keys;
}

// Controllers come and go while the game runs; each press is one key,
// a button or stick held gives no more.
TEST(GameControllers, AVirtualPadPlugsInPlaysAndGoes) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    {
        GameControllers controllers;
        EXPECT_EQ(events_to(controllers), "");
        EXPECT_EQ(controllers.plugged_in(), 0u);
        auto pad = std::make_unique<VirtualPad>();
        ASSERT_TRUE(pad->plugged()) << SDL_GetError();
        EXPECT_EQ(events_to(controllers), "");
        EXPECT_EQ(controllers.plugged_in(), 1u);

        pad->press(SDL_CONTROLLER_BUTTON_A);
        EXPECT_EQ(events_to(controllers), "13 ");
        EXPECT_EQ(events_to(controllers), "");  // held
        pad->release(SDL_CONTROLLER_BUTTON_A);
        pad->press(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        EXPECT_EQ(events_to(controllers), "0,80 ");
        pad->release(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        // The release needs a drain of its own: released and pressed between two updates, the
        // button would look held all along and give no second key.
        EXPECT_EQ(events_to(controllers), "");
        pad->press(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        EXPECT_EQ(events_to(controllers), "0,80 ");  // pressed again
        pad->release(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        // -30000 is nearly full left and gives one key; going on to -32000 is still the same push.
        pad->tilt(SDL_CONTROLLER_AXIS_LEFTX, -30000);
        EXPECT_EQ(events_to(controllers), "0,75 ");
        pad->tilt(SDL_CONTROLLER_AXIS_LEFTX, -32000);
        EXPECT_EQ(events_to(controllers), "");
        pad->tilt(SDL_CONTROLLER_AXIS_LEFTX, 0);
        pad->press(SDL_CONTROLLER_BUTTON_B);
        EXPECT_EQ(events_to(controllers), "27 ");

        pad->unplug();
        EXPECT_EQ(events_to(controllers), "");
        EXPECT_EQ(controllers.plugged_in(), 0u);
        // The old pad is destroyed after the new one is made, but it was unplugged above, so its
        // destructor leaves the new joystick alone.
        pad = std::make_unique<VirtualPad>();  // plugged in again
        EXPECT_EQ(events_to(controllers), "");
        EXPECT_EQ(controllers.plugged_in(), 1u);
        pad->press(SDL_CONTROLLER_BUTTON_X);
        EXPECT_EQ(events_to(controllers), "48 ");
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
}  // namespace kuvero
