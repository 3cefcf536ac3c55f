// --snap-png: a replay writes each snapshot as a picture, and the picture
// holds the pixel renderer's frame of that snapshot's screen.
#include <png.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/headless_run.hpp"
#include "demo/demo_file.hpp"
#include "devices/pixels/frame_scale.hpp"
#include "devices/pixels/text_frame.hpp"

namespace kuvero {
namespace {

namespace fs = std::filesystem;

// An empty error means the picture was read whole. After a failed decode the sizes may be set all
// the same, so error has to be looked at first.
struct Decoded {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::string error;
};

Decoded read_png(const fs::path& path) {
    Decoded d;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        d.error = png.message;
        return d;
    }
    // The format has to be set between the two libpng calls, because both PNG_IMAGE_SIZE and the
    // finishing read go by it. RGBA gives four bytes a pixel whatever the file holds: 720 by 400
    // makes 1152000 bytes.
    png.format = PNG_FORMAT_RGBA;
    d.width = static_cast<int>(png.width);
    d.height = static_cast<int>(png.height);
    d.rgba.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, d.rgba.data(), 0, nullptr)) d.error = png.message;
    png_image_free(&png);
    return d;
}

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

// The program with `args`, standard output and error kept.
ProgramRun run_program(const std::vector<std::string>& args, const fs::path& work) {
    std::string command = "'" KUVERO_BINARY "'";
    // Single quotes carry spaces and the escape byte through the shell unchanged. An argument must
    // not hold a single quote itself.
    for (const std::string& a : args) command += " '" + a + "'";
    // The two files are overwritten by each run, so a test that runs the program in a loop reads
    // only the latest output.
    command += " >'" + (work / "out.txt").string() + "' 2>'" + (work / "err.txt").string() + "'";
    ProgramRun r;
    const int raw = std::system(command.c_str());
    // An exit code counts only when the shell ended normally; otherwise status is -1, which no
    // test expects.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    auto slurp = [](const fs::path& p) {
        std::ifstream in(p);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    };
    r.out = slurp(work / "out.txt");
    r.err = slurp(work / "err.txt");
    return r;
}

// Bare names in a set, so the order the directory lists them in does not matter. A directory that
// is missing throws.
std::set<std::string> files_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Each test gets a fresh directory and replays the demo in this process. The screens kept from
// that replay are what the pictures written by the separate program are held against.
class SnapshotPng : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "kuvero-png-XXXXXX").string();
        // mkdtemp writes the final name over the X's in templ, so work_ can be set only
        // afterwards.
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        work_ = templ;
        std::ifstream in(KUVERO_DEMO);
        std::ostringstream text;
        text << in.rdbuf();
        demo_ = parse_demo(text.str());
        // The screens at the snapshots, from a replay in this process.
        StringSink ignored;
        run_headless(demo_, ignored, {}, [&](Millis t, const Screen& screen) { screens_.emplace(t, screen); });
    }
    void TearDown() override { fs::remove_all(work_); }

    // The time picks the blink phase as well as the screen, so a frame drawn for another moment
    // could differ though the text is the same. A time with no snapshot throws from at().
    std::vector<std::uint8_t> expected_frame(Millis t) const {
        std::vector<std::uint8_t> frame(frame_bytes);
        draw_text_frame(screens_.at(t), blink_phase(vga_frame_at(t)), true, frame.data());
        return frame;
    }

    fs::path work_;
    Demo demo_;
    std::map<Millis, Screen> screens_;
};

// The names carry the snapshot times, so this list has to follow the demo: a snapshot added there
// needs its name here.
const std::set<std::string> all_pictures = {"snap-150.png", "snap-900.png", "snap-2500.png", "snap-3200.png",
                                            "snap-3600.png"};

TEST_F(SnapshotPng, SquarePicturesHoldTheRenderersFrames) {
    ASSERT_EQ(screens_.size(), all_pictures.size());
    const fs::path dir = work_ / "pictures";  // made by the program
    const ProgramRun r =
        run_program({"--play", KUVERO_DEMO, "--headless", "--snap-png", dir.string(), "--aspect", "square"}, work_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("snap 900 "), std::string::npos);  // the text snapshots are still printed
    EXPECT_EQ(files_in(dir), all_pictures);
    for (const auto& [t, screen] : screens_) {
        const Decoded png = read_png(dir / ("snap-" + std::to_string(t) + ".png"));
        ASSERT_EQ(png.error, "");
        EXPECT_EQ(png.width, 720);
        EXPECT_EQ(png.height, 400);
        // Square pixels leave the frame unscaled, so the bytes must match exactly.
        EXPECT_TRUE(png.rgba == expected_frame(t)) << "snapshot " << t;
    }
}

TEST_F(SnapshotPng, FourByThreeIsTheDefault) {
    const fs::path dir = work_ / "pictures";
    const ProgramRun r = run_program({"--play", KUVERO_DEMO, "--headless", "--snap-png", dir.string()}, work_);
    ASSERT_EQ(r.status, 0) << r.err;
    const Decoded png = read_png(dir / "snap-900.png");
    ASSERT_EQ(png.error, "");
    EXPECT_EQ(png.width, 720);
    // The width stays, and 4:3 makes the height 720 * 3 / 4 = 540.
    EXPECT_EQ(png.height, 540);
    EXPECT_TRUE(png.rgba == frame_image(expected_frame(900).data(), Aspect::four_by_three).rgba);
}

TEST_F(SnapshotPng, APictureThatCannotBeWrittenIsSaidOnceAndTheReplayGoesOn) {
    // A directory where the picture would go; the name carries an escape
    // sequence, which the message shows escaped.
    const fs::path dir = work_ / "pictures\x1b[2J";
    // This makes the pictures directory too, so the program finds it there. Opening snap-900.png
    // for writing then fails, as it is a directory itself.
    fs::create_directories(dir / "snap-900.png");
    const ProgramRun r = run_program({"--play", KUVERO_DEMO, "--headless", "--snap-png", dir.string()}, work_);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kuvero: cannot write " + (work_ / "pictures\\x1b[2J" / "snap-900.png").string() +
                         ": Is a directory\n");
    EXPECT_NE(r.out.find("snap 3600 "), std::string::npos);
    // No picture is tried after the one that failed: 2500, 3200 and 3600 have none, while the text
    // snapshots run on to 3600.
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"snap-150.png", "snap-900.png"}));
}

TEST_F(SnapshotPng, ADirectoryThatCannotBeMadeStopsTheRunBeforeItStarts) {
    struct Case {
        const char* name;
        fs::path dir;
        std::string reason;
    } cases[] = {
        {"a file in the way", work_ / "plain-file", "Not a directory"},
        {"no parent", work_ / "no" / "pictures", "No such file or directory"},
        {"a link to nothing", work_ / "link", "it is a link to " + (work_ / "gone").string() + ", which does not exist"},
    };
    // The table above only names the paths; what stands in the way is made here. The second case
    // needs nothing made, since its parent is simply missing and the program makes one level only.
    std::ofstream(work_ / "plain-file") << "x";
    fs::create_symlink(work_ / "gone", work_ / "link");
    for (const auto& c : cases) {
        const ProgramRun r =
            run_program({"--play", KUVERO_DEMO, "--headless", "--snap-png", c.dir.string()}, work_);
        // Status 2 with no output sets a run that never started apart from one that played on and
        // lost a picture, which gives 1.
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_EQ(r.err, "kuvero: cannot make directory " + c.dir.string() + ": " + c.reason + "\n") << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }
}

TEST_F(SnapshotPng, APictureThatDoesNotFitOnTheDiskIsNotLeftBehind) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const fs::path disk = work_ / "disk";
    fs::create_directory(disk);
    if (::mount("kuvero-test", disk.c_str(), "tmpfs", 0, "size=16k,mode=0777") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    {
        std::ofstream filler(disk / "filler", std::ios::binary);
        std::string block(4096, 'x');
        // 64 blocks make 256 KiB against a disk of 16 KiB, so a write fails long before the count
        // is reached, and the failed stream ends the loop.
        for (int i = 0; i < 64 && filler; ++i) filler << block;
    }
    // Its output files go to work_, outside the full disk, so the error message can still be kept.
    const ProgramRun r = run_program({"--play", KUVERO_DEMO, "--headless", "--snap-png", disk.string()}, work_);
    // Listed before the unmount, after which the directory would show none of the disk's files.
    const std::set<std::string> left = files_in(disk);
    ::umount2(disk.c_str(), MNT_DETACH);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(left, std::set<std::string>{"filler"}) << "a picture that failed was left";
}

}  // namespace
}  // namespace kuvero
