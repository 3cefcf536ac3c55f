// The terminal device's pure pieces: delay deadlines, the clock while getch
// waits, the notice of a terminal too small, what the environment says.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "devices/common/pacer.hpp"
#include "devices/terminal/size_notice.hpp"
#include "devices/terminal/terminal_env.hpp"

namespace kuvero {
namespace {

// Runs delays of `length` one after another, each starting `work` ms after
// the previous one ended; a delay that sleeps wakes `late(i)` ms after its
// deadline, one whose deadline has passed already does not sleep.
template <class Late>
std::vector<double> deadlines_of(int count, Millis length, double work, Late late) {
    Pacer pacer;
    std::vector<double> deadlines;
    double now = 0;
    for (int i = 0; i < count; ++i) {
        double deadline = pacer.deadline(now, length);
        deadlines.push_back(deadline);
        if (deadline > now) now = deadline + late(i);
        pacer.finished(deadline, now);
        now += work;
    }
    return deadlines;
}

TEST(Pacer, OversleepingNeverAddsUp) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> jitter(0.0, 3.0);
    auto deadlines = deadlines_of(400, 75, 0.0, [&](int) { return jitter(gen); });
    // Each deadline stands on the 75 ms grid, however late the sleeps before it woke.
    for (std::size_t k = 0; k < deadlines.size(); ++k) EXPECT_NEAR(deadlines[k], 75.0 * (k + 1), 1e-6) << k;
}

TEST(Pacer, TheWorkBetweenDelaysLengthensTheTick) {
    auto deadlines = deadlines_of(10, 75, 0.25, [](int i) { return i % 2 ? 0.5 : 0.0; });
    for (std::size_t k = 1; k < deadlines.size(); ++k)
        EXPECT_NEAR(deadlines[k] - deadlines[k - 1], 75.25, 1e-6) << k;
}

TEST(Pacer, AShortDelayOvertakenBySleepPaysTheRestBackLater) {
    // Each 1 ms delay wakes 1.5 ms late: the debt a sleep cannot absorb is
    // carried to the next, so 200 delays take 200 ms plus the last overshoot.
    auto deadlines = deadlines_of(200, 1, 0.0, [](int) { return 1.5; });
    EXPECT_NEAR(deadlines.back(), 200.0, 1.5 + 1e-6);
}

TEST(Pacer, AHiccupIsRepaidOnlyUpToTheLimit) {
    Pacer pacer;
    double deadline = pacer.deadline(0, 75);
    pacer.finished(deadline, deadline + 1000);  // the machine stalled for a second
    EXPECT_DOUBLE_EQ(pacer.debt(), Pacer::max_debt_ms);
    // The next delays are skipped until the remembered part is paid.
    double now = 1075;
    int skipped = 0;
    while (pacer.debt() > 0) {
        double next = pacer.deadline(now, 75);
        if (next <= now) ++skipped;
        pacer.finished(next, std::max(now, next));
        now = std::max(now, next);
    }
    EXPECT_EQ(skipped, 3);  // 250 ms of debt: three 75 ms delays and part of a fourth
    EXPECT_NEAR(now, 1075 + 4 * 75 - 250, 1e-9);
}

TEST(Pacer, ForgettingStartsTheNextDelayAfresh) {
    Pacer pacer;
    pacer.finished(10, 12);
    pacer.forget();
    EXPECT_DOUBLE_EQ(pacer.deadline(100, 75), 175);
}

TEST(WaitedClock, WholeMillisecondsAndAtLeastOne) {
    const std::pair<double, Millis> cases[] = {{0.0, 1}, {0.4, 1}, {1.0, 1}, {1.999, 1}, {2.0, 2},
                                               {123.7, 123}, {60000.2, 60000}, {-3.0, 1}, {NAN, 1}};
    for (auto [real, clock] : cases) EXPECT_EQ(waited_clock_ms(real), clock) << real;
}

TEST(SizeNotice, SaysWhatItHasAndWhatItNeeds) {
    struct Case {
        int need_cols, cols, rows;
        std::string text;
    };
    const Case cases[] = {
        {40, 79, 24, "Terminal too small (79x24): make it at least 40x25 to play"},
        {80, 60, 25, "Terminal too small (60x25): make it at least 80x25 to play"},
        {40, 30, 20, "Too small (30x20), need 40x25"},
        {40, 12, 5, "Need 40x25"},
        {40, 6, 5, "Need 4"},
        {40, 0, 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(size_notice(c.need_cols, 25, c.cols, c.rows), c.text) << c.cols;
}

TEST(SizeNotice, SaysHowToQuitInWhatFits) {
    const std::pair<int, std::string> cases[] = {
        {80, "Ctrl+C quits; the table is saved"}, {32, "Ctrl+C quits; the table is saved"},
        {31, "Ctrl+C quits, saves table"},        {12, "Ctrl+C quits"},
        {11, ""},                                 {0, ""},
    };
    for (const auto& [cols, text] : cases) EXPECT_EQ(quit_notice(cols), text) << cols;
}

TEST(SizeNotice, NeverWiderThanTheTerminal) {
    for (int cols = 0; cols <= 90; ++cols) {
        std::string text = size_notice(80, 25, cols, 10);
        EXPECT_LE(static_cast<int>(text.size()), cols);
        if (cols >= 10) {
            EXPECT_NE(text.find("80x25"), std::string::npos) << cols;
        }
    }
}

TEST(TerminalEnvironment, RefusesWhatItCannotDrive) {
    EXPECT_EQ(terminal_refusal(true, true, "xterm-256color"), "");
    EXPECT_EQ(terminal_refusal(true, true, "linux"), "");
    EXPECT_NE(terminal_refusal(false, true, "xterm").find("standard input and output"), std::string::npos);
    EXPECT_NE(terminal_refusal(true, false, "xterm").find("standard input and output"), std::string::npos);
    // Where the game cannot play, the refusal says where it can.
    EXPECT_NE(terminal_refusal(false, false, "xterm").find("--window plays in a window"), std::string::npos);
    EXPECT_NE(terminal_refusal(true, true, "dumb").find("TERM=dumb"), std::string::npos);
    EXPECT_NE(terminal_refusal(true, true, nullptr).find("TERM is not set"), std::string::npos);
    EXPECT_NE(terminal_refusal(true, true, "").find("TERM is not set"), std::string::npos);
}

// A compiled terminfo entry holding only the colour count, in the 16-bit
// or the 32-bit number format.
std::string terminfo_with_colours(long colours, bool wide) {
    std::string e;
    auto put16 = [&](int v) {
        e.push_back(static_cast<char>(v & 0xFF));
        e.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    put16(wide ? 01036 : 0432);
    put16(4);   // names "ab|\0"
    put16(3);   // booleans: odd, so the numbers need a pad byte
    put16(15);  // numbers
    put16(0);
    put16(0);
    e += std::string("ab|\0", 4) + std::string(3, '\1') + '\0';
    for (int i = 0; i < 15; ++i) {
        long v = i == 13 ? colours : -1;
        for (int b = 0; b < (wide ? 4 : 2); ++b) e.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
    }
    return e;
}

TEST(TerminalEnvironment, ColoursFromATerminfoEntry) {
    EXPECT_EQ(terminfo_colours(terminfo_with_colours(256, false)), 256);
    EXPECT_EQ(terminfo_colours(terminfo_with_colours(8, false)), 8);
    EXPECT_EQ(terminfo_colours(terminfo_with_colours(0x1000000, true)), 0x1000000);
    EXPECT_EQ(terminfo_colours(terminfo_with_colours(-1, false)), 0);  // absent
    EXPECT_EQ(terminfo_colours(terminfo_with_colours(-1, true)), 0);
    std::string cut = terminfo_with_colours(256, false);
    EXPECT_EQ(terminfo_colours(cut.substr(0, cut.size() - 4)), 0);  // cut short before the count
    EXPECT_EQ(terminfo_colours("not terminfo at all"), 0);
    EXPECT_EQ(terminfo_colours(""), 0);
}

}  // namespace
}  // namespace kuvero
