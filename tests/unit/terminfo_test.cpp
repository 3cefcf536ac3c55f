// Reading 24-bit colour out of compiled terminfo entries: the extended
// flags "RGB" and "Tc", malformed files, the real entries when installed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devices/terminal/terminal_env.hpp"

namespace kuvero {
namespace {

struct Extended {
    std::vector<std::pair<std::string, int>> bools;
    std::vector<std::pair<std::string, long>> numbers;
    std::vector<std::pair<std::string, std::optional<std::string>>> strings;  // nullopt: cancelled
};

// A compiled entry as the terminfo compiler lays it out: the standard part
// (with odd counts, so that both pad bytes are needed, 256 colours and
// `filler` spare bytes in its string table), then the extended part.
class EntryBuilder {
public:
    explicit EntryBuilder(bool wide) : wide_(wide) {}

    std::string build(const Extended& ext, std::size_t filler = 0) {
        std::string table = std::string("\x1b[H\0", 4) + std::string(filler, 'x') + std::string(1, '\0');
        short16(wide_ ? 01036 : 0432);
        for (int count : {8, 3, 15, 1, static_cast<int>(table.size())}) short16(count);
        bytes_ += std::string("kv|test\0", 8) + std::string(3, '\1');
        pad();
        for (int i = 0; i < 15; ++i) number(i == 13 ? 256 : -1);
        short16(0);
        bytes_ += table;
        pad();
        extended(ext);
        return bytes_;
    }

private:
    void extended(const Extended& ext) {
        std::string values, names;
        std::vector<int> value_offsets, name_offsets;
        int texts = 0;  // the table counts only the values that are there
        auto name = [&](const std::string& n) {
            name_offsets.push_back(static_cast<int>(names.size()));
            names += n + '\0';
            ++texts;
        };
        for (const auto& b : ext.bools) name(b.first);
        for (const auto& n : ext.numbers) name(n.first);
        for (const auto& s : ext.strings) {
            name(s.first);
            value_offsets.push_back(s.second ? static_cast<int>(values.size()) : 0xFFFE);
            if (!s.second) continue;
            values += *s.second + '\0';
            ++texts;
        }
        for (std::size_t count : {ext.bools.size(), ext.numbers.size(), ext.strings.size(),
                                  static_cast<std::size_t>(texts), values.size() + names.size()})
            short16(static_cast<int>(count));
        for (const auto& b : ext.bools) bytes_.push_back(static_cast<char>(b.second));
        pad();
        for (const auto& n : ext.numbers) number(n.second);
        for (int offset : value_offsets) short16(offset);
        for (int offset : name_offsets) short16(offset);
        bytes_ += values + names;
    }

    void short16(int v) {
        bytes_.push_back(static_cast<char>(v & 0xFF));
        bytes_.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    void number(long v) {
        for (int b = 0; b < (wide_ ? 4 : 2); ++b) bytes_.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
    }
    void pad() {
        if (bytes_.size() % 2) bytes_.push_back('\0');
    }

    bool wide_;
    std::string bytes_;
};

std::string entry(bool wide, const Extended& ext, std::size_t filler = 0) {
    return EntryBuilder(wide).build(ext, filler);
}

const Extended with_rgb{{{"AX", 1}, {"RGB", 1}, {"XT", 1}}, {{"U8", 1}}, {{"Ss", "\x1b[%p1%d q"}}};

TEST(TerminfoRgb, FindsTheFlagAmongTheExtendedOnes) {
    struct Case {
        const char* what;
        Extended ext;
        bool want;
    };
    const Case cases[] = {
        {"RGB among others", with_rgb, true},
        {"Tc", {{{"Tc", 1}}, {}, {}}, true},
        {"RGB beside cancelled strings", {{{"RGB", 1}}, {}, {{"Tc", std::nullopt}, {"Ss", "x"}, {"Se", std::nullopt}}}, true},
        {"RGB alone, nothing else extended", {{{"RGB", 1}}, {}, {}}, true},
        {"RGB after many string values", {{{"RGB", 1}}, {}, {{"Cr", "\x1b]112\a"}, {"Cs", "\x1b]12;%p1%s\a"}}}, true},
        {"neither", {{{"AX", 1}, {"XT", 1}}, {{"U8", 1}}, {{"Ss", "x"}}}, false},
        {"RGB there but off", {{{"AX", 1}, {"RGB", 0}}, {}, {}}, false},
        {"RGB cancelled", {{{"AX", 1}, {"RGB", -2}}, {}, {}}, false},
        {"nothing extended", {}, false},
        // A reader that took the names from the start of the table would
        // see the value "Tc" where the flag's name "AX" is.
        {"a string value that reads Tc", {{{"AX", 1}}, {}, {{"Zz", "Tc"}}}, false},
        {"names that only begin alike", {{{"RGBX", 1}, {"T", 1}, {"Tcc", 1}}, {}, {}}, false},
    };
    for (const Case& c : cases) {
        for (bool wide : {false, true}) {
            std::string e = entry(wide, c.ext);
            EXPECT_EQ(terminfo_rgb(e), c.want) << c.what << (wide ? ", 32-bit numbers" : ", 16-bit numbers");
            EXPECT_EQ(terminfo_colours(e), 256) << c.what;
        }
    }
}

// An exact-size copy on the heap, so that the sanitizers see a read one
// byte past the end.
bool rgb_of_exact_copy(std::string_view bytes) {
    auto copy = std::make_unique<char[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.get());
    std::string_view view(copy.get(), bytes.size());
    terminfo_colours(view);
    return terminfo_rgb(view);
}

TEST(TerminfoRgb, ACutOrDamagedEntryHasNoFlag) {
    for (bool wide : {false, true}) {
        std::string e = entry(wide, with_rgb);
        ASSERT_TRUE(rgb_of_exact_copy(e));
        for (std::size_t length = 0; length < e.size(); ++length)
            EXPECT_FALSE(rgb_of_exact_copy(e.substr(0, length))) << "cut at " << length;
        // Any byte changed: whatever the answer, nothing outside the entry is read.
        for (std::size_t at = 0; at < e.size(); ++at) {
            for (int value : {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF}) {
                std::string damaged = e;
                damaged[at] = static_cast<char>(value);
                rgb_of_exact_copy(damaged);
            }
        }
    }
}

TEST(TerminfoRgb, CountsThatRunPastTheFileMeanNoFlag) {
    std::string e = entry(true, with_rgb);
    std::size_t extended_at = entry(true, {}).size() - 10;  // the extended counts follow the standard part
    std::vector<std::size_t> count_fields{2, 4, 6, 8, 10};
    for (std::size_t i : {0, 1, 2, 4}) count_fields.push_back(extended_at + 2 * i);  // 3, the count of texts, is not read
    for (std::size_t field : count_fields) {
        for (int value : {0x7FFF, 0x8000, 0xFFFE, 0xFFFF}) {
            std::string damaged = e;
            damaged[field] = static_cast<char>(value & 0xFF);
            damaged[field + 1] = static_cast<char>(value >> 8);
            EXPECT_FALSE(terminfo_rgb(damaged)) << "count at " << field << " = " << value;
        }
    }
    // The flag's name offset pointing past the table, or at a name with no end.
    std::string bad_name = entry(false, {{{"RGB", 1}}, {}, {}});
    std::size_t name_offset = bad_name.size() - 4 - 2;
    bad_name[name_offset] = 4;
    EXPECT_FALSE(terminfo_rgb(bad_name));
    std::string unended = entry(false, {{{"RGB", 1}}, {}, {}});
    unended.back() = 'X';
    EXPECT_FALSE(terminfo_rgb(unended));
}

// The real entries, from wherever this system keeps them.
std::optional<std::string> installed_entry(const std::string& name) {
    for (const char* dir : {"/usr/share/terminfo", "/lib/terminfo", "/usr/lib/terminfo", "/etc/terminfo"}) {
        std::ifstream in(std::string(dir) + "/" + name.substr(0, 1) + "/" + name, std::ios::binary);
        if (in) return std::string(std::istreambuf_iterator<char>(in), {});
    }
    return std::nullopt;
}

TEST(TerminfoRgb, RealEntries) {
    struct Case {
        const char* name;
        bool rgb;
        int colours;
    };
    std::vector<std::string> missing;
    for (const Case& c : {Case{"xterm-direct", true, 1 << 24}, Case{"xterm-256color", false, 256}}) {
        std::optional<std::string> e = installed_entry(c.name);
        if (!e) {
            missing.emplace_back(c.name);
            continue;
        }
        EXPECT_EQ(terminfo_rgb(*e), c.rgb) << c.name;
        EXPECT_EQ(terminfo_colours(*e), c.colours) << c.name;
    }
    if (!missing.empty())
        GTEST_SKIP() << "no terminfo entry for " << missing.front()
                     << " on this machine (xterm-direct comes with the ncurses-term package)";
}

// TERM pointing at an entry of our own in $TERMINFO.
class EnvironmentEntry : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::path(::testing::TempDir()) / ("kuvero-terminfo-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_ / "k");
        keep("TERMINFO");
        keep("TERM");
        keep("COLORTERM");
        ::setenv("TERMINFO", dir_.c_str(), 1);
        ::unsetenv("COLORTERM");
    }
    void TearDown() override {
        for (const auto& [name, value] : kept_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        std::filesystem::remove_all(dir_);
    }
    void install(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / "k" / name, std::ios::binary) << bytes;
        ::setenv("TERM", name.c_str(), 1);
    }

private:
    void keep(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        kept_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::filesystem::path dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};

TEST_F(EnvironmentEntry, TheFlagGivesTrueColour) {
    install("kvterm", entry(true, with_rgb));
    EXPECT_EQ(colour_depth_from_environment(), ColourDepth::truecolor);
    install("kvterm-plain", entry(true, {{{"AX", 1}}, {}, {}}));
    EXPECT_EQ(colour_depth_from_environment(), ColourDepth::palette256);
}

TEST_F(EnvironmentEntry, TheFlagIsFoundInALargeEntry) {
    // Past the 4 KiB the older format allowed: the extended part is at the end.
    std::string big = entry(true, with_rgb, 6000);
    ASSERT_GT(big.size(), 6000u);
    install("kvterm-big", big);
    EXPECT_EQ(colour_depth_from_environment(), ColourDepth::truecolor);
}

TEST_F(EnvironmentEntry, APipeOrADirectoryAsTheEntryIsNoEntry) {
    // A pipe nobody writes to would hold the start for ever: a child tries,
    // under an alarm.
    ::setenv("TERM", "kvnone", 1);
    const ColourDepth without = colour_depth_from_environment();
    const std::filesystem::path fifo = std::filesystem::path(std::getenv("TERMINFO")) / "k" / "kvpipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    ::setenv("TERM", "kvpipe", 1);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(5);
        ::_exit(colour_depth_from_environment() == without ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "the start hung on the pipe (signal " << WTERMSIG(status) << ")";
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);

    std::filesystem::create_directory(std::filesystem::path(std::getenv("TERMINFO")) / "k" / "kvdir");
    ::setenv("TERM", "kvdir", 1);
    EXPECT_EQ(colour_depth_from_environment(), without);
}

}  // namespace
}  // namespace kuvero
