// kuvero: the command line; app/run.cpp puts the run together.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app/options.hpp"
#include "app/run.hpp"

int main(int argc, char** argv) {
    // Past a file-size limit a write should fail and be reported, not kill
    // the program before it has restored the terminal.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    kuvero::OptionsResult parsed = kuvero::parse_options(args);
    if (!parsed.error.empty()) {
        kuvero::report(parsed.error + "\nTry 'kuvero --help'.");
        return kuvero::exit_cannot_start;
    }
    const kuvero::Options& options = parsed.options;
    if (options.help || options.version) {
        std::cout << (options.help ? kuvero::usage_text() : kuvero::version_text());
        std::cout.flush();
        if (!std::cout) {
            kuvero::report("cannot write standard output");
            return kuvero::exit_not_written;
        }
        return kuvero::exit_done;
    }
    return kuvero::run(options);
}
