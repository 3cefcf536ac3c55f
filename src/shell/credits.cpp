// The credits line scrolling across row 1 while the menu waits for a key.
// Each frame draws one random number, so the time spent on the menu is what
// makes one run's games differ from another's.
#include <array>
#include <string_view>

#include "shell/program.hpp"

namespace kuvero {

namespace {

constexpr int credits_length = 74;

// Separators, title, maker's notice (16) and contact line (31).
constexpr std::string_view credit_parts[] = {
    "  -  ", "Kuvero v.1.2", "  -  ", "Vapaa ohjelmisto", "  -  ", "Palaute: katso ohjeet (README) ",
};

constexpr std::size_t credits_total() {
    std::size_t n = 0;
    for (std::string_view part : credit_parts) n += part.size();
    return n;
}
static_assert(credits_total() == credits_length);

constexpr std::array<char, credits_length> make_credits() {
    std::array<char, credits_length> text{};
    std::size_t at = 0;
    for (std::string_view part : credit_parts)
        for (char c : part) text[at++] = c;
    return text;
}

int phase_colour(std::int16_t vaihe) {
    switch (vaihe & 3) {
    case 0:
        return 8;
    case 2:
        return 15;
    default:
        return 7;
    }
}

}  // namespace

void Program::skrolleri() {
    const std::array<char, credits_length> kredit = make_credits();
    std::int16_t vaihe = 1;
    while (!m_.kbhit()) {
        m_.rand();  // Kept on purpose: docs/behaviour.md, "The credits decide the game".
        m_.delay(40);
        m_.textcolor(phase_colour(vaihe));
        std::int16_t kohta = vaihe;
        for (std::int16_t xlu = 1; xlu <= 39; ++xlu) {
            m_.gotoxy(xlu, 1);
            m_.cprintf("%c", static_cast<unsigned char>(kredit[kohta]));
            ++kohta;
            // Kept on purpose: docs/behaviour.md, "The credits skip their first character".
            if (kohta == credits_length) kohta = 1;
            if (xlu == 1) vaihe = kohta;
        }
    }
}

}  // namespace kuvero
