// A build without SDL2: the game plays in silence.
#include "devices/audio/sound_output.hpp"

#include <thread>

#include "devices/audio/sound_thread.hpp"

namespace kuvero {

std::unique_ptr<SoundOutput> open_sound_output(std::string& why_not) {
    why_not = "built without sound";
    return nullptr;
}

std::string sound_report() { return "none, built without sound"; }

struct SoundThread::Running {
    std::thread thread;
};

SoundThread::SoundThread(std::function<void()> work) : running_(new Running{std::thread(std::move(work))}) {}

// Running is complete only here, and unique_ptr needs that to delete it. Destroying a std::thread
// that is still joinable would end the program, so it is joined first.
SoundThread::~SoundThread() { join(); }

void SoundThread::join() {
    // Joining a std::thread twice throws, so a second call does nothing.
    if (running_->thread.joinable()) running_->thread.join();
}

}  // namespace kuvero
