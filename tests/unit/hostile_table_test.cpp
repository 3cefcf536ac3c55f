// A hostile table file: names full of escape sequences, bells, line ends and
// broken UTF-8. What reaches the terminal must hold none of it raw: only the
// renderer's own escape sequences, and the names as code page 437 glyphs in
// valid UTF-8.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console/cp437.hpp"
#include "devices/terminal/renderer.hpp"
#include "shell/program.hpp"
#include "support/rig.hpp"
#include "table/table.hpp"

namespace kuvero {
namespace {

using Bytes = std::vector<unsigned char>;

// A name of exactly 20 bytes from a literal, cut or padded with dots.
template <std::size_t N>
std::string name20(const char (&bytes)[N]) {
    std::string name(bytes, N - 1);
    name.resize(name_length, '.');
    return name;
}

const std::vector<std::string>& hostile_names() {
    static const std::vector<std::string> names = {
        name20("\x1b[2J\x1b[31mred\x1b[0m"),
        name20("\x1b]0;title\x07\x1b\\"),
        name20("bell\x07\x07\r\nline\rend"),
        name20("\x9b" "31m\x9d" "0;x\x9c\x90q\x9b" "2J"),
        name20("\xc3(\xed\xa0\x80\xc0\x80\xf8\x88\x80\x80\x80\xff\xfe"),
        name20("\x00\x01\x08\x09\x0b\x0c\x0e\x1f\x7f\x1b\x1b\x1b[[[\x1bP"),
        name20("\xe2\x82\xac\xf0\x9f\x90\x9b\xef\xbb\xbf"),
        name20("\x1b" "c\x1b[?1049l\x1b[6n\x1b[>c"),
        std::string(name_length, '\x1b'),
    };
    return names;
}

Bytes hostile_table() {
    Bytes b;
    for (const std::string& name : hostile_names()) {
        b.push_back(0);
        b.push_back(5);
        b.insert(b.end(), name.begin(), name.end());
    }
    return b;
}

// Walks terminal output: the renderer's escape sequences (CSI, and OSC ended
// by BEL or ST), and text in valid UTF-8 with no control characters. Gives
// the first fault found, or "" and the text alone.
std::string check_output(const std::string& out, std::u32string& text, bool bell_allowed = false,
                         bool moves_allowed = false) {
    std::size_t i = 0;
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(out[k]); };
    while (i < out.size()) {
        unsigned char c = byte(i);
        if (c == 0x1b) {
            if (i + 1 >= out.size()) return "a lone Esc at the end";
            unsigned char kind = byte(i + 1);
            std::size_t k = i + 2;
            if (kind == '[') {
                while (k < out.size() && byte(k) >= 0x30 && byte(k) <= 0x3f) ++k;
                while (k < out.size() && byte(k) >= 0x20 && byte(k) <= 0x2f) ++k;
                if (k >= out.size() || byte(k) < 0x40 || byte(k) > 0x7e)
                    return "a broken CSI sequence at byte " + std::to_string(i);
                i = k + 1;
            } else if (kind == ']') {
                while (k < out.size() && byte(k) >= 0x20 && byte(k) != 0x7f) ++k;
                if (k < out.size() && byte(k) == 0x07)
                    i = k + 1;
                else if (k + 1 < out.size() && byte(k) == 0x1b && byte(k + 1) == '\\')
                    i = k + 2;
                else
                    return "an OSC sequence with a control inside at byte " + std::to_string(i);
            } else if (kind >= 0x30 && kind <= 0x7e && kind != 'P' && kind != 'X' && kind != '^' && kind != '_') {
                i += 2;  // a two-byte escape such as Esc 7 or Esc >
            } else if (kind == '(' && i + 2 < out.size()) {
                i += 3;  // a character set choice such as Esc ( B
            } else {
                return "an escape of kind " + std::to_string(kind) + " at byte " + std::to_string(i);
            }
            continue;
        }
        if ((c == 0x07 && bell_allowed) || ((c == '\b' || c == '\r') && moves_allowed)) {
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7f) return "the control byte " + std::to_string(c) + " raw at byte " + std::to_string(i);
        int extra = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : -1;
        if (extra < 0) return "invalid UTF-8 at byte " + std::to_string(i);
        char32_t cp = extra == 0 ? c : c & (0x3f >> extra);
        for (int k = 1; k <= extra; ++k) {
            if (i + std::size_t(k) >= out.size() || (byte(i + std::size_t(k)) & 0xc0) != 0x80)
                return "invalid UTF-8 at byte " + std::to_string(i);
            cp = (cp << 6) | (byte(i + std::size_t(k)) & 0x3f);
        }
        static constexpr char32_t least[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return "overlong or invalid UTF-8 at byte " + std::to_string(i);
        if (cp >= 0x80 && cp <= 0x9f) return "a C1 control at byte " + std::to_string(i);
        text.push_back(cp);
        i += std::size_t(extra) + 1;
    }
    return "";
}

// The glyphs the hostile names put on the screen, each of which must be shown.
std::vector<char32_t> name_glyphs(const Screen& s) {
    std::vector<char32_t> glyphs;
    for (int row = 5; row <= 13; ++row)
        for (int col = 14; col <= 33; ++col) {
            std::uint8_t ch = s.at(col, row).ch;
            if (ch < 0x20 || ch >= 0x7f) glyphs.push_back(cp437_to_unicode(ch));
        }
    return glyphs;
}

// The menu with the hostile table on it, as the program draws it.
Screen menu_screen() {
    testing::Rig rig(parse_demo("kuvero-demo 1\n100 end\n"));
    rig.files().set(table_file_name, hostile_table());
    auto program = std::make_unique<Program>(rig.m());
    try {
        program->main();
    } catch (const Halt&) {
    }
    return rig.screen();
}

TEST(HostileTable, RendererSendsNoRawControlsAndShowsEveryGlyph) {
    Screen screen = menu_screen();
    std::vector<char32_t> glyphs = name_glyphs(screen);
    ASSERT_FALSE(glyphs.empty());
    for (ColourDepth depth : {ColourDepth::truecolor, ColourDepth::palette256, ColourDepth::ansi16, ColourDepth::ansi8}) {
        Renderer renderer(depth);
        std::string out = renderer.render(screen, choose_layout(screen.cols(), 80, 25));
        std::u32string text;
        EXPECT_EQ(check_output(out, text), "") << "colour depth " << int(depth);
        for (char32_t g : glyphs)
            EXPECT_NE(text.find(g), std::u32string::npos) << "glyph U+" << std::hex << unsigned(g) << " not shown";
    }
}

TEST(HostileTable, TheOutputCheckFindsRawBytes) {
    std::u32string text;
    EXPECT_EQ(check_output("\x1b[1;1Hok \xe2\x86\x90", text), "");
    EXPECT_EQ(text, U"ok \u2190");
    for (const char* bad : {"a\x07", "a\r\n", "\x1b[2", "x\xc3(", "\xc0\x80", "\xed\xa0\x80", "\xc2\x9b", "\x1bP1$r"})
        EXPECT_NE(check_output(bad, text), "") << bad;
}

// The whole program in a pseudo-terminal, with the hostile table in its
// directory: what it writes until Esc ends it.
TEST(HostileTable, WholeProgramOnAPty) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("kuvero-hostile-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        Bytes table = hostile_table();
        std::ofstream(dir / table_file_name, std::ios::binary)
            .write(reinterpret_cast<const char*>(table.data()), std::streamsize(table.size()));
    }
    winsize size{25, 80, 0, 0};
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::setenv("TERM", "xterm-256color", 1);
        ::execl(KUVERO_BINARY, KUVERO_BINARY, "--mute", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string out;
    auto start = std::chrono::steady_clock::now();
    bool sent_esc = false;
    int status = 0;
    bool exited = false;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char buf[4096];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) out.append(buf, std::size_t(n));
        }
        // Esc once the names' Esc glyphs are on the menu: by then the game
        // reads its keys, however slowly it started.
        if (!sent_esc && out.find("\u2190") != std::string::npos) {
            ::write(master, "\x1b", 1);
            sent_esc = true;
        }
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
    }
    if (!exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(master);
    fs::remove_all(dir);
    ASSERT_TRUE(sent_esc) << "the menu never showed the names' Esc glyphs";
    ASSERT_TRUE(exited) << "the program did not end on Esc";
    std::u32string text;
    // A bell in a name rings the terminal's bell, and the renderer moves the
    // cursor back by backspaces and carriage returns: the raw controls
    // allowed here. (The renderer's test above allows none on a full redraw.)
    EXPECT_EQ(check_output(out, text, true, true), "");
    EXPECT_NE(text.find(U'\u2190'), std::u32string::npos) << "the names' Esc glyphs are not shown";
}

}  // namespace
}  // namespace kuvero
