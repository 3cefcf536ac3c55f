#include "devices/terminal/terminal_env.hpp"

#include <cstdlib>

namespace kuvero {

std::string terminal_refusal(bool stdin_is_tty, bool stdout_is_tty, const char* term) {
    if (!stdin_is_tty || !stdout_is_tty)
        return "standard input and output must be a terminal; to replay a demo without one, use --play FILE "
               "--headless";
    std::string_view name = term ? term : "";
    if (name.empty()) return "TERM is not set, so the terminal's kind is unknown";
    if (name == "dumb") return "this terminal (TERM=dumb) cannot show the game";
    return {};
}

ColourDepth colour_depth_for(const char* colorterm, const char* term) {
    std::string_view ct = colorterm ? colorterm : "";
    std::string_view name = term ? term : "";
    if (ct == "truecolor" || ct == "24bit") return ColourDepth::truecolor;
    if (name.find("direct") != std::string_view::npos) return ColourDepth::truecolor;
    if (name.find("256") != std::string_view::npos) return ColourDepth::palette256;
    // The old terminals that know only the eight basic colours.
    for (std::string_view old : {"vt100", "vt102", "vt220", "ansi", "cons25"})
        if (name == old) return ColourDepth::ansi8;
    return ColourDepth::ansi16;
}

ColourDepth colour_depth_from_environment() {
    return colour_depth_for(std::getenv("COLORTERM"), std::getenv("TERM"));
}

}  // namespace kuvero
