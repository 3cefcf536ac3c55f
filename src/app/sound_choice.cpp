/*
 * Opens the sound output either within check(), where failure refuses the start, or in open()
 * through a BackgroundSound.
 */
#include "app/sound_choice.hpp"

#include "devices/audio/background_sound.hpp"

namespace kuvero {

bool SoundChoice::check(std::string& why_not) { return !options_.sound || (sound_ = open_sound_output(why_not)); }

void SoundChoice::open() {
    if (!options_.sound && !options_.mute) sound_ = std::make_unique<BackgroundSound>(open_sound_output);
}

}  // namespace kuvero
