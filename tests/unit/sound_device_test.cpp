// The sound device on SDL2: it opens on whatever driver SDL finds, says in
// one line why when there is none, and never writes to the terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "devices/audio/background_sound.hpp"
#include "devices/audio/sound_output.hpp"
#include "devices/audio/synth.hpp"
#include "tone_analysis.hpp"

namespace kuvero {
namespace {

using testing::Samples;

// Everything written to standard output and standard error meanwhile.
class CapturedOutput {
public:
    CapturedOutput() {
        std::fflush(nullptr);
        for (int fd : {1, 2}) {
            saved_[fd - 1] = dup(fd);
            dup2(fileno(file_), fd);
        }
    }
    ~CapturedOutput() { restore(); }

    std::string text() {
        restore();
        std::rewind(file_);
        std::string s;
        for (int c; (c = std::fgetc(file_)) != EOF;) s.push_back(static_cast<char>(c));
        return s;
    }

private:
    void restore() {
        if (saved_[0] < 0) return;
        std::fflush(nullptr);
        for (int fd : {1, 2}) {
            dup2(saved_[fd - 1], fd);
            close(saved_[fd - 1]);
            saved_[fd - 1] = -1;
        }
    }

    std::FILE* file_ = std::tmpfile();
    int saved_[2] = {-1, -1};
};

std::unique_ptr<SoundOutput> open_with_driver(const char* driver, std::string& why_not, std::string& printed) {
    setenv("SDL_AUDIODRIVER", driver, 1);
    CapturedOutput captured;
    auto output = open_sound_output(why_not);
    printed = captured.text();
    return output;
}

TEST(SoundDevice, WithoutADeviceGivesAOneLineReasonAndPrintsNothing) {
    std::string why_not, printed;
    EXPECT_EQ(open_with_driver("no-such-driver", why_not, printed), nullptr);
    EXPECT_FALSE(why_not.empty());
    EXPECT_EQ(why_not.find('\n'), std::string::npos);
    EXPECT_EQ(printed, "");
}

#if KUVERO_SOUND_DEVICE

TEST(SoundDevice, SpeakerNeverWaitsEvenWhenNothingPlays) {
    std::string why_not, printed;
    auto output = open_with_driver("dummy", why_not, printed);
    ASSERT_NE(output, nullptr) << why_not;
    EXPECT_EQ(printed, "");
    // Far more changes than the audio thread takes at once: they must all
    // return (a blocking call would hang here), the surplus dropped.
    for (Millis t = 0; t < 100000; ++t) output->speaker(t / 10, t % 2 ? 0 : 2000);
    output.reset();
}

Samples read_raw(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    Samples s;
    for (std::int16_t v; in.read(reinterpret_cast<char*>(&v), sizeof v);) s.push_back(v);
    return s;
}

TEST(SoundDevice, PlaysTheChirpAsTheSynthesizerRendersIt) {
    // Opened at once, and opened on its own thread as a run opens it: once
    // open, the chirp plays the same either way.
    for (bool background : {false, true}) {
        SCOPED_TRACE(background ? "opened in the background" : "opened at once");
        // SDL's disk driver plays into a file at real speed.
        const auto path =
            std::filesystem::temp_directory_path() / ("kuvero-sound-" + std::to_string(getpid()) + ".raw");
        setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        std::unique_ptr<SoundOutput> output;
        std::string why_not;
        if (background) {
            auto opening = std::make_unique<BackgroundSound>(open_sound_output);
            ASSERT_TRUE(opening->wait_until_open(why_not)) << why_not;
            output = std::move(opening);
        } else {
            output = open_sound_output(why_not);
            ASSERT_NE(output, nullptr) << why_not;
        }
        const std::vector<SpeakerEvent> chirp = {{1000, 8000}, {1005, 100}, {1010, 0}};
        for (const SpeakerEvent& e : chirp) output->speaker(e.t, e.hz);
        // Wait until the chirp is through, with room to spare on a loaded machine.
        for (int k = 0; k < 500 && std::filesystem::file_size(path) < 48000; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        output.reset();
        const Samples live = read_raw(path);
        std::filesystem::remove(path);
        const Samples offline = render_speaker(chirp, 1020, 48000);
        const auto b = testing::bursts(live);
        ASSERT_EQ(b.size(), 1u);
        const std::size_t offline_start = sample_at(1000, 48000) - 1;
        for (std::size_t j = 0; offline_start + j < offline.size(); ++j)
            ASSERT_EQ(live[b[0].begin - 1 + j], offline[offline_start + j]) << j;
    }
}

TEST(SoundDevice, ReportNamesTheDriverOrSaysWhyThereIsNone) {
    struct Case {
        const char* driver;
        const char* starts;
        const char* holds;
    };
    for (const Case& c : {Case{"dummy", "SDL 2.", ", driver dummy"}, Case{"no-such-driver", "none (SDL 2.", "), no sound"}}) {
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        CapturedOutput captured;
        const std::string report = sound_report();
        EXPECT_EQ(captured.text(), "") << c.driver;
        EXPECT_EQ(report.rfind(c.starts, 0), 0u) << report;
        EXPECT_NE(report.find(c.holds), std::string::npos) << report;
        EXPECT_EQ(report.find('\n'), std::string::npos) << report;
    }
}

#else

TEST(SoundDevice, ReportSaysTheBuildIsSilent) { EXPECT_EQ(sound_report(), "none, built without sound"); }

#endif

}  // namespace
}  // namespace kuvero
