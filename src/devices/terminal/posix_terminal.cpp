#include "devices/terminal/posix_terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "devices/common/ending_signals.hpp"
#include "devices/terminal/escape_codes.hpp"

namespace kuvero {
namespace {

static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need lock-free flags");

constexpr int in_fd = STDIN_FILENO;
constexpr int out_fd = STDOUT_FILENO;

// Alternate screen, cursor hidden, pastes marked, plain colours, blank; and back.
constexpr auto take_bytes = esc::join(esc::alternate_screen_on, esc::cursor_hidden, esc::bracketed_paste_on,
                                      esc::sgr_reset, esc::cursor_home, esc::clear_screen);
constexpr auto give_bytes = esc::join(esc::sgr_reset, esc::autowrap_on, esc::cursor_shown, esc::bracketed_paste_off,
                                      esc::alternate_screen_off);

// The most read at a look: a flood (a paste of megabytes) goes in a slice
// between two frames at a time, and the rest waits in the terminal.
constexpr std::size_t input_slice_bytes = 16 * 1024;

// How long a stop is given to show that it happened (its SIGCONT may be
// handled on another thread, a moment after this one runs again).
constexpr int stop_grace_ms = 100;

// What the signal handlers share with the program. Handlers only set flags,
// wake the program (ending_signals::wake) and, for a fault, give the terminal
// back. Which signals end the game, and how, is the rule of ending_signals.
termios saved_modes{};
std::atomic<int> holding{0};
std::atomic<int> resized{0};
std::atomic<int> continued{0};
std::atomic<int> stop_asked{0};

std::string failed(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// A terminal that has hung up fails every call with EIO: that it is gone is
// the whole story, and nothing more is said of it.
bool hung_up(int error) { return error == EIO; }

void write_raw(const char* bytes, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(out_fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::int64_t steady_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// 0, or the errno of the failed tcsetattr. Safe in a signal handler.
int set_modes(const termios& modes) {
    for (;;) {
        if (::tcsetattr(in_fd, TCSANOW, &modes) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

// Gives the terminal back as it was found: 0, or the errno of the failed
// tcsetattr. Safe in a signal handler.
int give_back() {
    if (holding.exchange(0) == 0) return 0;
    int saved_errno = errno;
    write_raw(give_bytes.data(), give_bytes.size());
    // Even if the shell has already taken the terminal back from us.
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::pthread_sigmask(SIG_BLOCK, &ttou, &old);
    int error = set_modes(saved_modes);
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = saved_errno;
    return error;
}

// Keys raw, the alternate screen: 0, or the errno of the failed tcsetattr.
// In the background this stops (SIGTTOU) until the game is the foreground
// job again.
int take() {
    termios raw = saved_modes;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    // Ctrl+C and Ctrl+Z keep signalling; Ctrl+\ becomes a key, as it would
    // otherwise end the game without a chance to save.
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (int error = set_modes(raw)) return error;
    holding = 1;
    write_raw(take_bytes.data(), take_bytes.size());
    return 0;
}

void on_winch(int) {
    resized = 1;
    ending_signals::wake();
}
// Ctrl+Z is only noted here: the program gives the terminal back and stops
// at its next look, between two frames.
void on_tstp(int) {
    stop_asked = 1;
    ending_signals::wake();
}
void on_cont(int) {
    continued = 1;
    ending_signals::wake();
}
void give_back_for_a_fault() { give_back(); }

// "" or what failed; on a failure nothing stays caught.
std::string install_all() {
    std::string why_not = ending_signals::catch_all(give_back_for_a_fault);
    if (why_not.empty()) why_not = ending_signals::also_catch(SIGWINCH, on_winch);
    if (why_not.empty()) why_not = ending_signals::also_catch(SIGCONT, on_cont);
    if (why_not.empty() && !ending_signals::ignored(SIGTSTP)) why_not = ending_signals::also_catch(SIGTSTP, on_tstp);
    if (!why_not.empty()) ending_signals::release();
    return why_not;
}

// Sleeps until a signal handler wakes the program, or `ms`.
void wait_for_signal(int ms) {
    pollfd p{ending_signals::wake_fd(), POLLIN, 0};
    if (::poll(&p, 1, ms) > 0) ending_signals::drain();
}

}  // namespace

std::unique_ptr<PosixTerminal> PosixTerminal::open(std::string& why_not) {
    if (::tcgetattr(in_fd, &saved_modes) != 0) {
        why_not = failed("cannot read the terminal's settings", errno);
        return nullptr;
    }
    why_not = install_all();
    if (!why_not.empty()) return nullptr;
    if (int error = take()) {
        ending_signals::release();
        why_not = failed("cannot set the terminal to raw mode", error);
        return nullptr;
    }
    return std::unique_ptr<PosixTerminal>(new PosixTerminal());
}

PosixTerminal::~PosixTerminal() { restore(); }

void PosixTerminal::trouble(std::string message) {
    if (std::find(troubles_.begin(), troubles_.end(), message) == troubles_.end()) troubles_.push_back(std::move(message));
}

std::vector<std::string> PosixTerminal::restore() {
    if (restored_) return {};
    restored_ = true;
    if (int error = give_back(); error && !hung_up(error))
        trouble(failed("cannot give the terminal back its settings", error));
    ending_signals::release();
    return std::move(troubles_);
}

double PosixTerminal::now_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void PosixTerminal::wait(std::optional<double> deadline_ms, bool watch_input) {
    pollfd fds[2] = {{ending_signals::wake_fd(), POLLIN, 0}, {in_fd, POLLIN, 0}};
    timespec timeout{};
    timespec* limit = nullptr;
    if (deadline_ms) {
        double left = *deadline_ms - now_ms();
        if (left <= 0) return;
        double whole = std::floor(left / 1000.0);
        timeout.tv_sec = static_cast<time_t>(whole);
        timeout.tv_nsec = static_cast<long>((left - whole * 1000.0) * 1e6);
        limit = &timeout;
    }
    int n = ::ppoll(fds, watch_input ? 2 : 1, limit, nullptr);
    if (n < 0 && errno != EINTR) {
        trouble(failed("cannot wait for the terminal", errno));
        lost_ = true;
    }
    if (n <= 0) return;
    if (fds[0].revents & POLLIN) ending_signals::drain();
    if (watch_input && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(fds[1].revents & POLLIN))
        lost_ = true;
}

std::string PosixTerminal::read_input() {
    std::string bytes;
    while (bytes.size() < input_slice_bytes) {
        pollfd p{in_fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) break;
        if (!(p.revents & POLLIN)) {
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) lost_ = true;
            break;
        }
        char buf[4096];
        ssize_t n = ::read(in_fd, buf, std::min(sizeof buf, input_slice_bytes - bytes.size()));
        if (n > 0) {
            bytes.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
        lost_ = true;  // end of input, or the terminal hung up
        break;
    }
    return bytes;
}

void PosixTerminal::write(std::string_view bytes) {
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0 && !lost_) {
        ssize_t n = ::write(out_fd, at, left);
        if (n > 0) {
            at += n;
            left -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{out_fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            lost_ = true;
        }
    }
}

TermSize PosixTerminal::size() {
    winsize ws{};
    if (::ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) return {ws.ws_col, ws.ws_row};
    if (::ioctl(in_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) return {ws.ws_col, ws.ws_row};
    return {80, 24};
}

// Ctrl+Z, between two frames: the terminal goes back as it was found, the
// process stops, and once it is continued the terminal is taken again. Where
// nothing can stop it (an orphaned process group, as under `tmux new
// kuvero`, `ssh -t host kuvero` or `xterm -e kuvero`) the kernel drops the
// stop, and the terminal is taken back at once.
double PosixTerminal::stop() {
    if (int error = give_back(); error && !hung_up(error))
        trouble(failed("cannot give the terminal back its settings for Ctrl+Z", error));
    struct sigaction stop_now {};
    stop_now.sa_handler = SIG_DFL;
    sigemptyset(&stop_now.sa_mask);
    std::int64_t start = steady_ns();
    if (::sigaction(SIGTSTP, &stop_now, nullptr) != 0) {
        trouble(failed("cannot stop for Ctrl+Z", errno));
    } else {
        continued = 0;
        ::raise(SIGTSTP);
        if (!continued) wait_for_signal(stop_grace_ms);
        if (std::string why_not = ending_signals::also_catch(SIGTSTP, on_tstp); !why_not.empty()) trouble(why_not);
    }
    if (int error = take()) {
        if (!hung_up(error)) trouble(failed("cannot set the terminal to raw mode again after Ctrl+Z", error));
        lost_ = true;
    }
    return static_cast<double>(steady_ns() - start) / 1e6;
}

TerminalEvents PosixTerminal::take_events() {
    TerminalEvents events;
    if (stop_asked.exchange(0) != 0 && !restored_) {
        events.stopped_ms = stop();
        events.continued = true;
        continued = 0;  // the SIGCONT that ended this stop
    }
    events.resized = resized.exchange(0) != 0;
    // Continued after a stop that was not ours (SIGSTOP): the shell may have
    // set its own modes meanwhile.
    if (continued.exchange(0) != 0 && !restored_) {
        events.continued = true;
        if (int error = take()) {
            if (!hung_up(error)) trouble(failed("cannot set the terminal to raw mode again after a stop", error));
            lost_ = true;
        }
    }
    events.halt_signal = ending_signals::halt_signal();
    return events;
}

}  // namespace kuvero
