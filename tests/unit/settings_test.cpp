// The settings the window keeps between runs: read leniently, written whole.
#include "app/settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kuvero {
namespace {

TEST(Settings, ReadLeniently) {
    struct Case {
        std::string text;
        KeptSettings want;
        std::string trouble;  // a part of what is said of it; empty: nothing
    };
    const Case cases[] = {
        {"", {}, ""},
        {"# a note\n\n  fullscreen = yes \r\naspect=square\nwindow = 1440x800\n",
         {true, Aspect::square, Size{1440, 800}, {}}, ""},
        {"fullscreen = off\naspect = 4:3\n", {false, Aspect::four_by_three, std::nullopt, {}}, ""},
        // Another version's setting is kept as it stands.
        {"mute = yes\nfullscreen = 1\n", {true, std::nullopt, std::nullopt, {"mute = yes"}}, ""},
        // What cannot be read is passed over, the rest stands; the first fault is told.
        {"fullscreen = maybe\naspect = wide\nwindow = 800x450\n",
         {std::nullopt, std::nullopt, Size{800, 450}, {}}, "line 1 is 'fullscreen = maybe'"},
        {"window = 0x400\nwindow = 99999x5\nwindow = 800\nfullscreen\n", {}, "line 1"},
        {"aspect = square\n\x1b[2Jgarbage\n", {std::nullopt, Aspect::square, std::nullopt, {}}, "line 2 is '\\x1b[2Jgarbage'"},
        {std::string("fullscreen = yes\n\0\xff", 19), {}, "not a settings file"},
        {std::string(70000, '#'), {}, "not a settings file"},
    };
    for (const Case& c : cases) {
        const SettingsRead read = parse_settings(c.text);
        EXPECT_EQ(read.settings, c.want) << c.text.substr(0, 60);
        if (c.trouble.empty())
            EXPECT_EQ(read.trouble, "") << c.text;
        else
            EXPECT_NE(read.trouble.find(c.trouble), std::string::npos) << read.trouble;
        // What is written reads back the same.
        EXPECT_EQ(parse_settings(format_settings(read.settings)).settings, read.settings);
        EXPECT_EQ(parse_settings(format_settings(read.settings)).trouble, "");
    }
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("kuvero-settings-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
    }
    void TearDown() override {
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
};

// Written into a directory made when missing, by a new file renamed over the
// old: nothing else is left beside it.
TEST_F(SettingsFile, WrittenWholeAndReadBack) {
    const std::string path = (dir_ / "kuvero" / "settings").string();
    EXPECT_EQ(read_settings(path).settings, KeptSettings{});
    EXPECT_EQ(read_settings(path).trouble, "") << "no file is no trouble";
    const KeptSettings s{true, Aspect::square, Size{1024, 576}, {"later = 2"}};
    std::string why;
    ASSERT_TRUE(write_settings(path, s, why)) << why;
    EXPECT_EQ(read_settings(path).settings, s);
    ASSERT_TRUE(write_settings(path, KeptSettings{false, std::nullopt, std::nullopt, {}}, why)) << why;
    EXPECT_EQ(read_settings(path).settings.fullscreen, false);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "kuvero"), {}), 1);
}

TEST_F(SettingsFile, UnreadableOrUnwritableSaysWhy) {
    const std::filesystem::path place = dir_ / "kuvero" / "settings";
    std::filesystem::create_directories(place);  // a directory where the file should be
    const SettingsRead read = read_settings(place.string());
    EXPECT_TRUE(read.unreadable);
    EXPECT_NE(read.trouble.find("Is a directory"), std::string::npos) << read.trouble;
    std::string why;
    EXPECT_FALSE(write_settings(place.string(), KeptSettings{true, {}, {}, {}}, why));
    EXPECT_NE(why.find("cannot keep the settings in"), std::string::npos) << why;
    // A directory that takes no new file: the old file stays as it was.
    std::filesystem::remove_all(place);
    std::ofstream(place) << "fullscreen = yes\n";
    if (::geteuid() != 0) {
        std::filesystem::permissions(dir_ / "kuvero", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_FALSE(write_settings(place.string(), KeptSettings{false, {}, {}, {}}, why));
        EXPECT_EQ(read_settings(place.string()).settings.fullscreen, true);
        std::filesystem::permissions(dir_ / "kuvero", std::filesystem::perms::owner_all);
    }
}

TEST(Settings, Places) {
    struct Case {
        const char *config, *data, *home;
        std::string settings, data_home;
    };
    const Case cases[] = {
        {"/c", "/d", "/h", "/c/kuvero/settings", "/d/kuvero"},
        {nullptr, nullptr, "/h", "/h/.config/kuvero/settings", "/h/.local/share/kuvero"},
        // A relative place is no place.
        {"rel", "", "/h", "/h/.config/kuvero/settings", "/h/.local/share/kuvero"},
        {nullptr, nullptr, nullptr, "", ""},
    };
    for (const Case& c : cases) {
        auto set = [](const char* name, const char* value) { value ? ::setenv(name, value, 1) : ::unsetenv(name); };
        set("XDG_CONFIG_HOME", c.config);
        set("XDG_DATA_HOME", c.data);
        set("HOME", c.home);
        EXPECT_EQ(settings_path(), c.settings);
        EXPECT_EQ(data_home(), c.data_home);
    }
}

}  // namespace
}  // namespace kuvero
