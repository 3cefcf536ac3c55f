// The sound device on SDL2's audio subsystem: no window, only a callback that
// renders the speaker stream.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "console/messages.hpp"
#include "devices/audio/sound_module.hpp"
#include "devices/audio/speaker_stream.hpp"

namespace kuvero {

namespace {

constexpr int wanted_rate = 48000;
constexpr int wanted_buffer = 1024;  // about 21 ms; playback runs 32 ms behind the clock

std::int64_t monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void log_nowhere(void*, int, SDL_LogPriority, const char*) {}

// Sound libraries below SDL may write to standard error while a device is
// looked for; the terminal is the game's screen, so nothing may reach it.
class QuietStderr {
public:
    QuietStderr() : saved_(dup(STDERR_FILENO)) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

std::string sdl_reason(const char* what) {
    // SDL's messages quote what they were given (SDL_AUDIODRIVER's value):
    // shown escaped, on one line.
    return std::string(what) + ": " + printable(SDL_GetError());
}

class SdlSoundOutput : public SoundOutput {
public:
    SdlSoundOutput() = default;
    SdlSoundOutput(const SdlSoundOutput&) = delete;
    SdlSoundOutput& operator=(const SdlSoundOutput&) = delete;

    ~SdlSoundOutput() override {
        QuietStderr quiet;
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    // False, with the reason in `why_not`, when there is no device to play on.
    bool open(std::string& why_not) {
        QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why_not = sdl_reason("no sound");
            return false;
        }
        initialised_ = true;
        SDL_AudioSpec want{};
        want.freq = wanted_rate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = wanted_buffer;
        want.callback = callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // SDL converts to the card's format and channels; the rate and the
        // buffer size are taken as the card gives them.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                      SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        if (device_ == 0) {
            why_not = sdl_reason("no sound device");
            return false;
        }
        // A device opens paused, so the callback cannot run before the
        // stream exists; unpausing hands it over to the audio thread.
        stream_ = std::make_unique<SpeakerStream>(have.freq, have.samples);
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void speaker(Millis t, int hz) override { stream_->speaker(t, hz, monotonic_ns()); }

private:
    static void callback(void* user, Uint8* bytes, int length) {
        auto* self = static_cast<SdlSoundOutput*>(user);
        self->stream_->fill(reinterpret_cast<std::int16_t*>(bytes),
                            static_cast<std::size_t>(length) / sizeof(std::int16_t), monotonic_ns());
    }

    bool initialised_ = false;
    SDL_AudioDeviceID device_ = 0;
    std::unique_ptr<SpeakerStream> stream_;
};

}  // namespace

std::unique_ptr<SoundOutput> open_sdl_sound_output(std::string& why_not) {
    SDL_LogSetOutputFunction(log_nowhere, nullptr);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "kuvero");
    auto output = std::make_unique<SdlSoundOutput>();
    if (!output->open(why_not)) return nullptr;
    return output;
}

std::string sdl_sound_report() {
    SDL_version linked;
    SDL_GetVersion(&linked);
    const std::string sdl = "SDL " + std::to_string(linked.major) + "." + std::to_string(linked.minor) + "." +
                            std::to_string(linked.patch);
    std::string why_not;
    std::unique_ptr<SoundOutput> output = open_sdl_sound_output(why_not);
    if (!output) return "none (" + sdl + "), " + why_not;
    const char* driver = SDL_GetCurrentAudioDriver();
    return sdl + ", driver " + (driver ? driver : "unknown");
}

// SDL keeps state for each thread that calls it and frees it only at the
// end of threads it made itself. No thread to be had: the work is done here
// and now, late but whole.
void run_on_sdl_thread(const std::function<void()>& work) {
    auto run = [](void* w) {
        (*static_cast<const std::function<void()>*>(w))();
        return 0;
    };
    SDL_Thread* thread = SDL_CreateThread(run, "kuvero-sound", const_cast<std::function<void()>*>(&work));
    if (!thread) {
        work();
        return;
    }
    SDL_WaitThread(thread, nullptr);
}

}  // namespace kuvero
