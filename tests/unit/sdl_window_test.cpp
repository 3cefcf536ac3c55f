#include <gtest/gtest.h>

#include "devices/window/sdl_window.hpp"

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
        SCOPED_TRACE(std::string(c.driver ? c.driver : "(none)") + " asked " + (c.asked_for ? c.asked_for : "(none)"));
        EXPECT_EQ(drawing_driver_chosen(c.driver, c.asked_for), c.shows);
    }
}

}  // namespace
}  // namespace kuvero
