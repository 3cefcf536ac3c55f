#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/window/window_keys.hpp"
#include "support/utf8_cases.hpp"

namespace kuvero {
namespace {

using Inputs = std::vector<WindowInput>;

WindowInput P(int code) { return WindowInput{WindowInput::Kind::key, Key::plain(static_cast<std::uint8_t>(code))}; }
WindowInput X(int scan) { return WindowInput{WindowInput::Kind::key, Key::extended(static_cast<std::uint8_t>(scan))}; }
const WindowInput pause{WindowInput::Kind::pause};
const WindowInput fullscreen{WindowInput::Kind::toggle_fullscreen};

std::string show(const Inputs& inputs) {
    std::string out;
    for (const WindowInput& i : inputs) {
        if (i.kind == WindowInput::Kind::pause) out += "pause ";
        else if (i.kind == WindowInput::Kind::toggle_fullscreen) out += "fullscreen ";
        else if (i.key.two_codes) out += "0," + std::to_string(i.key.second) + " ";
        else out += std::to_string(i.key.first) + " ";
    }
    return out;
}

SDL_Keysym sym(SDL_Scancode scancode, SDL_Keycode key, Uint16 mod = KMOD_NONE) {
    SDL_Keysym s{};
    s.scancode = scancode;
    s.sym = key;
    s.mod = mod;
    return s;
}

// One key pressed, then the text SDL sends for it (empty for none), as SDL
// gives them on a US layout.
struct Case {
    const char* name;
    SDL_Keysym key;
    const char* text;
    Inputs want;
};

const std::vector<Case> cases = {
    {"a letter", sym(SDL_SCANCODE_A, SDLK_a), "a", {P('a')}},
    {"a capital", sym(SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT), "A", {P('A')}},
    {"a shifted digit", sym(SDL_SCANCODE_1, SDLK_1, KMOD_LSHIFT), "!", {P('!')}},
    {"the space bar", sym(SDL_SCANCODE_SPACE, SDLK_SPACE), " ", {P(' ')}},
    {"enter", sym(SDL_SCANCODE_RETURN, SDLK_RETURN), "", {P(13)}},
    {"escape", sym(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), "", {P(27)}},
    {"backspace", sym(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), "", {P(8)}},
    {"tab", sym(SDL_SCANCODE_TAB, SDLK_TAB), "\t", {P(9)}},
    {"shift tab", sym(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT), "", {X(15)}},
    {"up", sym(SDL_SCANCODE_UP, SDLK_UP), "", {X(72)}},
    {"left", sym(SDL_SCANCODE_LEFT, SDLK_LEFT), "", {X(75)}},
    {"right", sym(SDL_SCANCODE_RIGHT, SDLK_RIGHT), "", {X(77)}},
    {"down", sym(SDL_SCANCODE_DOWN, SDLK_DOWN), "", {X(80)}},
    {"ctrl left", sym(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_RCTRL), "", {X(115)}},
    {"alt up", sym(SDL_SCANCODE_UP, SDLK_UP, KMOD_LALT), "", {X(152)}},
    {"delete", sym(SDL_SCANCODE_DELETE, SDLK_DELETE), "", {X(83)}},
    {"F1", sym(SDL_SCANCODE_F1, SDLK_F1), "", {X(59)}},
    {"shift F12", sym(SDL_SCANCODE_F12, SDLK_F12, KMOD_LSHIFT), "", {X(136)}},
    {"ctrl a", sym(SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL), "", {P(1)}},
    {"ctrl z", sym(SDL_SCANCODE_Z, SDLK_z, KMOD_LCTRL), "", {P(26)}},
    {"ctrl 1, nothing on a PC", sym(SDL_SCANCODE_1, SDLK_1, KMOD_LCTRL), "1", {}},
    {"alt a, its text dropped", sym(SDL_SCANCODE_A, SDLK_a, KMOD_LALT), "a", {X(30)}},
    {"alt shift p", sym(SDL_SCANCODE_P, SDLK_p, KMOD_LALT | KMOD_LSHIFT), "P", {X(25)}},
    {"alt 1", sym(SDL_SCANCODE_1, SDLK_1, KMOD_LALT), "1", {X(120)}},
    {"ctrl alt x: alt first", sym(SDL_SCANCODE_X, SDLK_x, KMOD_LALT | KMOD_LCTRL), "", {X(45)}},
    // A layout's own letter with Alt: the key where it sits.
    {"alt a-umlaut", sym(SDL_SCANCODE_APOSTROPHE, 0xE4, KMOD_LALT), "\xc3\xa4", {X(40)}},
    // The right Alt is AltGr on many layouts: its text is the character.
    {"altgr 2 on a Finnish layout", sym(SDL_SCANCODE_2, SDLK_2, KMOD_RALT), "@", {P('@')}},
    {"keypad 8 with NumLock", sym(SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM), "8", {P('8')}},
    {"keypad 8 without", sym(SDL_SCANCODE_KP_8, SDLK_KP_8), "", {X(72)}},
    {"shift keypad 4 with NumLock", sym(SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NUM | KMOD_LSHIFT), "", {X(75)}},
    {"keypad point without NumLock", sym(SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD), "", {X(83)}},
    {"keypad plus", sym(SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS), "+", {P('+')}},
    {"keypad enter", sym(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER), "", {P(13)}},
    {"ctrl keypad 6", sym(SDL_SCANCODE_KP_6, SDLK_KP_6, KMOD_NUM | KMOD_LCTRL), "", {X(116)}},
    // The window's own keys.
    {"alt enter", sym(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT), "", {fullscreen}},
    {"right alt enter", sym(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_RALT), "", {fullscreen}},
    {"pause", sym(SDL_SCANCODE_PAUSE, SDLK_PAUSE), "", {pause}},
    // Keys the PC has no code for.
    {"a shift key alone", sym(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT), "", {}},
    {"the menu key", sym(SDL_SCANCODE_APPLICATION, SDLK_APPLICATION), "", {}},
};

TEST(WindowKeys, KeysAndTheirText) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowKeyReader reader;
        Inputs got;
        reader.key_down(c.key, got);
        if (*c.text) reader.text(c.text, got);
        EXPECT_EQ(show(got), show(c.want));
    }
}

TEST(WindowKeys, TextBecomesCodePage437) {
    struct TextCase {
        const char* utf8;
        Inputs want;
    };
    const std::vector<TextCase> texts = {
        {"\xc3\xa4\xc3\xb6\xc3\xa5", {P(0x84), P(0x94), P(0x86)}},          // ä ö å
        {"\xc3\x84\xc3\x96\xc3\x85", {P(0x8E), P(0x99), P(0x8F)}},          // Ä Ö Å
        {"\xc3\xbc\xc3\xa9\xc3\xb1\xc2\xa3", {P(0x81), P(0x82), P(0xA4), P(0x9C)}},  // ü é ñ £
        {"a\xe2\x82\xac" "b", {P('a'), P('b')}},                            // € has no code: dropped
        {"\xf0\x9f\x98\x80", {}},                                           // nor has an emoji
        {"x\x7fy", {P('x'), P('y')}},                                       // control codes are no text
    };
    for (const TextCase& t : texts) {
        SCOPED_TRACE(t.utf8);
        WindowKeyReader reader;
        Inputs got;
        reader.text(t.utf8, got);
        EXPECT_EQ(show(got), show(t.want));
    }
}

TEST(WindowKeys, TextDecodesAsEveryReaderDoes) {
    for (const utf8_cases::Case& c : utf8_cases::cases()) {
        WindowKeyReader reader;
        Inputs got;
        reader.text(c.bytes.c_str(), got);
        Inputs want;
        for (int b : c.cp437) want.push_back(P(b));
        EXPECT_EQ(show(got), show(want)) << c.name;
    }
}

// Alt held, digits on the keypad, Alt let go: one key of that code.
TEST(WindowKeys, AltAndKeypadDigitsEnterACode) {
    WindowKeyReader reader;
    Inputs got;
    reader.key_down(sym(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT), got);
    reader.key_down(sym(SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_LALT | KMOD_NUM), got);
    reader.text("1", got);  // SDL's text for it, dropped
    reader.key_down(sym(SDL_SCANCODE_KP_3, SDLK_KP_3, KMOD_LALT | KMOD_NUM), got);
    reader.key_down(sym(SDL_SCANCODE_KP_2, SDLK_KP_2, KMOD_LALT | KMOD_NUM), got);
    EXPECT_EQ(show(got), "");
    reader.key_up(sym(SDL_SCANCODE_LALT, SDLK_LALT), got);
    EXPECT_EQ(show(got), show({P(132)}));
    // Alt alone, pressed and let go again, gives nothing.
    reader.key_down(sym(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT), got);
    reader.key_up(sym(SDL_SCANCODE_LALT, SDLK_LALT), got);
    EXPECT_EQ(show(got), show({P(132)}));
}

// Only the text that follows a key read from its key event is dropped.
TEST(WindowKeys, TextAfterAKeyWithoutTextIsKept) {
    WindowKeyReader reader;
    Inputs got;
    reader.key_down(sym(SDL_SCANCODE_UP, SDLK_UP), got);
    reader.key_down(sym(SDL_SCANCODE_B, SDLK_b), got);
    reader.text("b", got);
    reader.text("\xc3\xa9", got);  // a dead key's character, after its own key events
    EXPECT_EQ(show(got), show({X(72), P('b'), P(0x82)}));
}

// The left stick, one move after another on one pad: a direction once,
// when it is plainly one and well out of the middle; none again until the
// stick comes back near the middle or leans plainly another way.
TEST(GamepadReader, TheLeftStickGivesOneArrowAWay) {
    constexpr Uint8 x = SDL_CONTROLLER_AXIS_LEFTX, y = SDL_CONTROLLER_AXIS_LEFTY;
    struct Move {
        Uint8 axis;
        Sint16 value;
        const char* gives;
    } moves[] = {
        {x, 9000, ""},          // inside the dead zone
        {x, 15000, ""},         // not yet far enough
        {x, 20000, "0,77 "},    // right
        {x, 32767, ""},         // held: nothing more
        {x, 12000, ""},         // coming back, not yet near the middle
        {x, 30000, ""},         // out again without having come back
        {x, 5000, ""},          // back in the middle
        {x, 30000, "0,77 "},    // right again
        {y, 28000, ""},         // as much down as right: neither plainly
        {x, 0, "0,80 "},        // then plainly down
        {y, -32768, "0,72 "},   // across to up, without the middle
        {y, 0, ""},             //
        {x, -25000, "0,75 "},   // left
        {SDL_CONTROLLER_AXIS_RIGHTX, 32767, ""},       // the right stick and the triggers steer nothing
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, ""},
    };
    GamepadReader reader;
    for (const Move& m : moves) {
        SCOPED_TRACE("axis " + std::to_string(m.axis) + " to " + std::to_string(m.value));
        Inputs out;
        reader.axis(3, m.axis, m.value, out);
        EXPECT_EQ(show(out), m.gives);
    }
    // Each pad has a stick of its own; a pad unplugged forgets where its was.
    Inputs out;
    reader.axis(4, x, 30000, out);
    EXPECT_EQ(show(out), "0,77 ");
    reader.removed(3);
    out.clear();
    reader.axis(3, x, -30000, out);
    EXPECT_EQ(show(out), "0,75 ");
}

TEST(GamepadReader, ButtonsAreTheGamesKeys) {
    struct ButtonCase {
        Uint8 button;
        const char* gives;
    } buttons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, "0,72 "},    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, "0,80 "},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, "0,75 "},  {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, "0,77 "},
        {SDL_CONTROLLER_BUTTON_A, "13 "},            {SDL_CONTROLLER_BUTTON_START, "13 "},
        {SDL_CONTROLLER_BUTTON_B, "27 "},            {SDL_CONTROLLER_BUTTON_BACK, "27 "},
        {SDL_CONTROLLER_BUTTON_X, "48 "},            {SDL_CONTROLLER_BUTTON_Y, "43 "},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "45 "}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "45 "},
        {SDL_CONTROLLER_BUTTON_GUIDE, ""},           {SDL_CONTROLLER_BUTTON_LEFTSTICK, ""},
    };
    GamepadReader reader;
    for (const ButtonCase& c : buttons) {
        SCOPED_TRACE("button " + std::to_string(c.button));
        Inputs out;
        reader.button_down(0, c.button, out);
        EXPECT_EQ(show(out), c.gives);
    }
}

}  // namespace
}  // namespace kuvero
