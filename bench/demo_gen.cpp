// kuvero_demo_gen: writes a demo of long games played by the pilot.
//
//   kuvero_demo_gen [--games N] [--modes KEYS] [--seed S] [--game-minutes M]
//                   [--minutes M] [--stray P] [--out FILE]
//
// KEYS are the menu keys of the games in turn ('0' slow, '+' tactics,
// '-' tactics II, any other normal). A summary of each game goes to stderr.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "pilot.hpp"

namespace {

int usage() {
    std::cerr << "usage: kuvero_demo_gen [--games N] [--modes KEYS] [--seed S] [--game-minutes M]\n"
                 "                       [--minutes M] [--stray P] [--out FILE]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    kuvero::pilot::Options options;
    std::string out_path;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        std::string value = argv[++i];
        if (arg == "--games")
            options.games = std::atoi(value.c_str());
        else if (arg == "--modes")
            options.modes = value;
        else if (arg == "--seed")
            options.seed = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        else if (arg == "--game-minutes")
            options.game_limit = static_cast<kuvero::Millis>(std::atof(value.c_str()) * 60000);
        else if (arg == "--minutes")
            options.clock_limit = static_cast<kuvero::Millis>(std::atof(value.c_str()) * 60000);
        else if (arg == "--stray")
            options.stray_keys = std::atof(value.c_str());
        else if (arg == "--out")
            out_path = value;
        else
            return usage();
    }
    kuvero::pilot::Result result = kuvero::pilot::fly(options);
    for (const auto& g : result.games)
        std::cerr << "mode " << int(g.moodi) << ": " << g.ticks << " ticks, longest worm " << g.longest
                  << ", score " << g.pist << "\n";
    std::cerr << "clock at the end: " << result.clock << " ms\n";
    if (out_path.empty()) {
        std::cout << result.demo_text;
        return 0;
    }
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out << result.demo_text;
    return out ? 0 : 1;
}
