// The real terminal on standard input and output, over termios and ANSI
// escape codes. While it is held: keys raw (but Ctrl+C and Ctrl+Z still
// signal), the alternate screen, a hidden cursor. It is given back exactly as
// it was found on every way out: restore(); Ctrl+Z, at the program's next
// look at its events; a signal that ends the process, by the program's own
// end (the signal halts the game, which then raises it again); and a fault
// of the code (SIGSEGV and the like), whose handler gives the terminal back
// before the signal takes its usual course.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devices/terminal/terminal_port.hpp"

namespace kuvero {

class PosixTerminal : public TerminalPort {
public:
    // Takes the terminal; null with the reason when it cannot. One at a time.
    static std::unique_ptr<PosixTerminal> open(std::string& why_not);
    ~PosixTerminal() override;
    PosixTerminal(const PosixTerminal&) = delete;
    PosixTerminal& operator=(const PosixTerminal&) = delete;

    // Gives the terminal back and the signals their old handlers; once only.
    // Gives what went wrong with the terminal meanwhile, each thing once: it
    // is told only now, never over the game's screen.
    std::vector<std::string> restore();

    double now_ms() override;
    void wait(std::optional<double> deadline_ms, bool watch_input) override;
    std::string read_input() override;
    bool lost() const override { return lost_; }
    void write(std::string_view bytes) override;
    TermSize size() override;
    TerminalEvents take_events() override;

private:
    PosixTerminal() = default;
    // Gives the terminal back, stops, takes it again: how long that took.
    double stop();
    void trouble(std::string message);

    bool lost_ = false;
    bool restored_ = false;
    std::vector<std::string> troubles_;
};

}  // namespace kuvero
