// The sound of a terminal or a window, as the command line asks for it:
// with --sound the sound device must be there before the game starts; with
// neither --sound nor --mute it opens on its own thread once the front-end
// is up (the sound system may write to standard error meanwhile, which is
// then kept quiet), and without a device the game plays the same in
// silence, without a word; with --mute there is none.
#pragma once

#include <memory>
#include <string>

#include "app/options.hpp"
#include "devices/audio/sound_output.hpp"

namespace kuvero {

class SoundChoice {
public:
    explicit SoundChoice(const Options& options) : options_(options) {}

    // Before the front-end opens: false, with the reason, when the sound
    // asked for is not there.
    bool check(std::string& why_not);
    // Once the front-end has taken the screen.
    void open();
    // What the device plays through; null for none.
    SoundOutput* output() const { return sound_.get(); }
    void close() { sound_.reset(); }

private:
    const Options& options_;
    std::unique_ptr<SoundOutput> sound_;
};

}  // namespace kuvero
