// The sound device opened on its own thread: the game never waits for the
// opening, changes made meanwhile do not play late, and a tone still sounding
// when the device opens plays on.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "devices/audio/background_sound.hpp"
#include "devices/audio/synth.hpp"

namespace kuvero {
namespace {

// Writes into a list and a flag owned by the test, not by itself, so both can still be read after
// the output is destroyed. The destructor sets the flag, which is how a test sees that the device
// was closed.
class RecordingOutput : public SoundOutput {
public:
    RecordingOutput(std::vector<SpeakerEvent>& played, bool& closed) : played_(played), closed_(closed) {}
    ~RecordingOutput() override { closed_ = true; }
    void speaker(Millis t, int hz) override { played_.push_back({t, hz}); }

private:
    std::vector<SpeakerEvent>& played_;
    bool& closed_;
};

// An opener that waits until the test lets it finish, for at most `patience`:
// a constructor that waited for it would make it time out.
struct GatedOpener {
    // Must stay declared before `released`, whose initializer takes the future from this promise.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::chrono::milliseconds patience{2000};
    bool timed_out = false;
    bool device = true;
    bool closed = false;
    std::vector<SpeakerEvent> played;

    BackgroundSound::Opener opener() {
        return [this](std::string& why_not) -> std::unique_ptr<SoundOutput> {
            // Returns as soon as the gate is released. If that never happens, it gives up after
            // `patience` and still opens the device, so a faulty wait fails a check and does not
            // hang the test.
            timed_out = released.wait_for(patience) != std::future_status::ready;
            if (!device) {
                why_not = "no sound device: none here";
                return nullptr;
            }
            return std::make_unique<RecordingOutput>(played, closed);
        };
    }
};

TEST(BackgroundSound, StartingDoesNotWaitForTheDevice) {
    GatedOpener gate;
    BackgroundSound sound(gate.opener());
    // Runs before the gate is released: had this call or the constructor blocked until the
    // opening, the release would come too late and `timed_out` would be set.
    sound.speaker(0, 0);
    gate.release.set_value();
    std::string why_not;
    EXPECT_TRUE(sound.wait_until_open(why_not));
    EXPECT_FALSE(gate.timed_out) << "the constructor or speaker() waited for the opening";
}

TEST(BackgroundSound, WhatReachesTheDeviceOnceItIsOpen) {
    struct Case {
        const char* what;
        std::vector<SpeakerEvent> before_open, after_open, played;
    };
    // Only the last change before the opening counts. In the chirp case it is {110, 0}, silence,
    // so nothing is handed over; with {100, 2000} last, the device gets that tone with its own
    // time, 100.
    const std::vector<Case> cases = {
        {"nothing before", {}, {{500, 8000}, {505, 0}}, {{500, 8000}, {505, 0}}},
        {"a chirp over before the device opens is not played late",
         {{0, 0}, {100, 8000}, {105, 100}, {110, 0}},
         {{300, 8000}},
         {{300, 8000}}},
        {"a tone under way when it opens plays on", {{0, 0}, {100, 2000}}, {{103, 0}}, {{100, 2000}, {103, 0}}},
        {"only the latest tone is handed over", {{100, 8000}, {105, 100}}, {{110, 0}}, {{105, 100}, {110, 0}}},
    };
    for (const Case& c : cases) {
        GatedOpener gate;
        BackgroundSound sound(gate.opener());
        for (const SpeakerEvent& e : c.before_open) sound.speaker(e.t, e.hz);
        gate.release.set_value();
        std::string why_not;
        ASSERT_TRUE(sound.wait_until_open(why_not)) << c.what;
        for (const SpeakerEvent& e : c.after_open) sound.speaker(e.t, e.hz);
        EXPECT_EQ(gate.played, c.played) << c.what;
    }
}

TEST(BackgroundSound, WithoutADeviceChangesGoNowhereAndTheReasonIsKept) {
    GatedOpener gate;
    // Set before the sound is constructed, because the opener reads it on another thread.
    gate.device = false;
    BackgroundSound sound(gate.opener());
    sound.speaker(100, 8000);
    gate.release.set_value();
    std::string why_not;
    EXPECT_FALSE(sound.wait_until_open(why_not));
    EXPECT_EQ(why_not, "no sound device: none here");
    sound.speaker(105, 0);
    EXPECT_TRUE(gate.played.empty());
}

TEST(BackgroundSound, EndingWhileTheDeviceIsStillOpeningWaitsForItAndClosesIt) {
    GatedOpener gate;
    // Nothing releases the gate in this test, so the opener runs this whole time; 200 ms keeps it
    // short.
    gate.patience = std::chrono::milliseconds(200);
    {
        BackgroundSound sound(gate.opener());
        sound.speaker(0, 2000);
    }
    // The flag is set only once the opener's wait has run out, so seeing it here shows that the
    // destructor stayed until then.
    EXPECT_TRUE(gate.timed_out);
    EXPECT_TRUE(gate.closed);
    // The 2000 Hz tone was still on, yet a sound that is ending does not hand it over.
    EXPECT_TRUE(gate.played.empty());
}

}  // namespace
}  // namespace kuvero
