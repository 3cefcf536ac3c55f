// The PC speaker through the sound card.
#pragma once

#include <memory>
#include <string>

#include "console/device.hpp"

namespace kuvero {

class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // The speaker at machine clock `t`: a tone of `hz`, or off when hz is 0.
    // Never blocks: the game's timing must not depend on the sound.
    virtual void speaker(Millis t, int hz) = 0;
};

// The sound device, or null with the reason in `why_not` when there is none.
std::unique_ptr<SoundOutput> open_sound_output(std::string& why_not);

// The sound driver the game would play through, or why there is none, in one
// line (the device is opened and closed again to find out).
std::string sound_report();

}  // namespace kuvero
