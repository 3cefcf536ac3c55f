// A submitted demo replayed by the game's own rules: every game in it whose
// name went into the table, with the score the replay gives it. That is all
// "verified" means: these keys, replayed, give this score. Whether a person
// or a program typed them, a replay cannot tell.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/device.hpp"

namespace kuvero::hall {

struct VerifiedGame {
    std::string mode;  // normal, slow, tactics or tactics2
    int score = 0;     // the final score, as the table shows it
    std::string name;  // as typed (the table's dots and mode mark taken off), UTF-8
    Millis began = 0;  // the clock when the game began
    Millis entered = 0;  // and when its name was in the table
};

struct Verdict {
    enum class Outcome { games, no_game, malformed, too_long };
    Outcome outcome = Outcome::no_game;
    std::vector<VerifiedGame> games;
    std::string message;  // for malformed (the parser's own words) and too_long
    std::chrono::microseconds cpu{0};  // the replay's CPU time
};

// Replays `text` headlessly; stops a replay that takes more than `cpu_limit`
// of this thread's CPU time.
Verdict verify_demo(std::string_view text, std::chrono::milliseconds cpu_limit);

// The names the API gives the play modes, and back (-1 for none).
const char* mode_name(int moodi);
int mode_from_name(std::string_view name);

}  // namespace kuvero::hall
