// The sound device of a build with SDL2: in the SDL module, loaded when
// sound is first asked for. Without the module (or SDL2) there is no device,
// as there is none without a sound card.
#include <thread>

#include "devices/audio/sound_module.hpp"
#include "devices/audio/sound_thread.hpp"

namespace kuvero {
namespace {

const SoundModule* sound_module(std::string& why_not) {
    return static_cast<const SoundModule*>(
        load_module(sdl_module_file, "kuvero_sound_module", module_version, why_not));
}

}  // namespace

std::unique_ptr<SoundOutput> open_sound_output(std::string& why_not) {
    const SoundModule* sound = sound_module(why_not);
    if (!sound) {
        why_not = "no sound: " + why_not;
        return nullptr;
    }
    return sound->open(why_not);
}

std::string sound_report() {
    std::string why_not;
    const SoundModule* sound = sound_module(why_not);
    if (!sound) return "none, " + why_not;
    return sound->report();
}

// The module is loaded on the new thread, so that loading it does not hold
// up the one that started it; the work then runs on a thread of SDL's.
struct SoundThread::Running {
    std::thread thread;
};

SoundThread::SoundThread(std::function<void()> work)
    : running_(new Running{std::thread([work = std::move(work)] {
          std::string why_not;
          if (const SoundModule* sound = sound_module(why_not))
              sound->run_on_own_thread(work);
          else
              work();
      })}) {}

SoundThread::~SoundThread() { join(); }

void SoundThread::join() {
    if (running_->thread.joinable()) running_->thread.join();
}

}  // namespace kuvero
