// A build without SDL2: the game plays in silence.
#include "devices/audio/sound_output.hpp"

namespace kuvero {

std::unique_ptr<SoundOutput> open_sound_output(std::string& why_not) {
    why_not = "built without sound";
    return nullptr;
}

std::string sound_report() { return "none, built without sound"; }

}  // namespace kuvero
