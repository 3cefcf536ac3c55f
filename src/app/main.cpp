// kuvero: the command line; app/run.cpp puts the run together.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "app/hall_client.hpp"
#include "app/options.hpp"
#include "app/output_file.hpp"
#include "app/run.hpp"
#include "devices/audio/sound_output.hpp"

int main(int argc, char** argv) {
    // Past a file-size limit a write should fail and be reported, not kill
    // the program before it has restored the terminal.
    if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR)
        kuvero::report(std::string("cannot ignore SIGXFSZ, a file-size limit may end the program: ") +
                       std::strerror(errno));
    std::vector<std::string> args(argv + 1, argv + argc);
    kuvero::OptionsResult parsed = kuvero::parse_options(args);
    if (!parsed.error.empty()) {
        kuvero::report(parsed.error + "\nTry 'kuvero --help'.");
        return kuvero::exit_cannot_start;
    }
    const kuvero::Options& options = parsed.options;
    if (options.help || options.version) {
        const std::string text = options.help ? kuvero::usage_text()
                                              : kuvero::version_text() + "sound: " + kuvero::sound_report() + "\n";
        if (std::string why; !kuvero::write_standard_output(text, why)) {
            kuvero::report(why);
            return kuvero::exit_not_written;
        }
        return kuvero::exit_done;
    }
    if (options.submit || options.hall) return kuvero::run_hall_client(options);
    return kuvero::run(options);
}
