// kuvero: the command line, and the hand-over to a terminal or a headless replay.
#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/headless_run.hpp"
#include "app/options.hpp"
#include "devices/audio/sound_output.hpp"
#include "devices/audio/wav_file.hpp"
#include "devices/headless/demo_file.hpp"
#include "devices/terminal/terminal_run.hpp"

namespace {

constexpr int exit_usage = 2;

bool read_file(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buf;
    buf << in.rdbuf();
    text = buf.str();
    return true;
}

// Opens `path` for writing when it is given; false, said on stderr, when it cannot be.
bool open_output(const std::optional<std::string>& path, std::ofstream& out) {
    if (!path) return true;
    out.open(*path, std::ios::binary | std::ios::trunc);
    if (out) return true;
    std::cerr << "kuvero: cannot write " << *path << "\n";
    return false;
}

int replay_headless(const kuvero::Options& options, const kuvero::Demo& demo) {
    std::ofstream log;
    std::ofstream wav;
    if (!open_output(options.sound_log, log) || !open_output(options.sound_wav, wav)) return exit_usage;
    std::vector<kuvero::SpeakerEvent> changes;
    std::function<void(kuvero::Millis, int)> speaker;
    if (options.sound_log || options.sound_wav)
        speaker = [&](kuvero::Millis t, int hz) {
            if (options.sound_wav) changes.push_back({t, hz});
            if (!options.sound_log) return;
            if (hz > 0)
                log << t << " sound " << hz << "\n";
            else
                log << t << " nosound\n";
        };
    const kuvero::HeadlessResult result = kuvero::run_headless(demo, std::cout, speaker);
    std::cout.flush();
    if (options.sound_wav) {
        kuvero::write_speaker_wav(wav, changes, result.clock);
        if (!wav.flush()) {
            std::cerr << "kuvero: cannot write " << *options.sound_wav << "\n";
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Past a file-size limit a write should fail and be reported, not kill
    // the program before it has restored the terminal.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    kuvero::OptionsResult parsed = kuvero::parse_options(args);
    if (!parsed.error.empty()) {
        std::cerr << "kuvero: " << parsed.error << "\nTry 'kuvero --help'.\n";
        return exit_usage;
    }
    const kuvero::Options& options = parsed.options;
    if (options.help) {
        std::cout << kuvero::usage_text();
        return 0;
    }
    if (options.version) {
        std::cout << kuvero::version_text() << "sound: " << kuvero::sound_report() << "\n";
        return 0;
    }

    std::optional<kuvero::Demo> demo;
    if (options.play) {
        std::string text;
        if (!read_file(*options.play, text)) {
            std::cerr << "kuvero: cannot read " << *options.play << "\n";
            return exit_usage;
        }
        try {
            demo = kuvero::parse_demo(text);
        } catch (const kuvero::DemoError& e) {
            std::cerr << "kuvero: " << *options.play << ": " << e.what() << "\n";
            return exit_usage;
        }
    }
    if (options.headless) return replay_headless(options, *demo);
    return kuvero::run_in_terminal(options, demo);
}
