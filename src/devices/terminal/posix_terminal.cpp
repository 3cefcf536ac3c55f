#include "devices/terminal/posix_terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <vector>

#include "devices/terminal/escape_codes.hpp"

namespace kuvero {
namespace {

static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need lock-free flags");

constexpr int in_fd = STDIN_FILENO;
constexpr int out_fd = STDOUT_FILENO;

// Alternate screen, cursor hidden, plain colours, blank; and back.
constexpr auto take_bytes =
    esc::join(esc::alternate_screen_on, esc::cursor_hidden, esc::sgr_reset, esc::cursor_home, esc::clear_screen);
constexpr auto give_bytes = esc::join(esc::sgr_reset, esc::autowrap_on, esc::cursor_shown, esc::alternate_screen_off);

// What the signal handlers share with the program. Handlers only set flags,
// write to the wake-up pipe, and (for a crash) give the terminal back.
termios saved_modes{};
std::atomic<int> holding{0};
std::atomic<int> halt_signal{0};
std::atomic<int> resized{0};
std::atomic<int> continued{0};
std::atomic<std::int64_t> stopped_at_ns{0};     // when Ctrl+Z stopped us; 0 when running
std::atomic<std::int64_t> stopped_for_ns{0};    // stopped time not yet reported
int wake_pipe[2] = {-1, -1};

constexpr int halt_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int crash_signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int event_signals[] = {SIGWINCH, SIGTSTP, SIGCONT};
struct sigaction old_actions[NSIG];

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

void give_back() {
    if (holding.exchange(0) == 0) return;
    write_raw(give_bytes.data(), give_bytes.size());
    // Even if the shell has already taken the terminal back from us.
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &old);
    ::tcsetattr(in_fd, TCSANOW, &saved_modes);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

void take() {
    holding = 1;
    termios raw = saved_modes;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    // Ctrl+C and Ctrl+Z keep signalling; Ctrl+\ becomes a key, as it would
    // otherwise kill the game without a chance to save.
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(in_fd, TCSANOW, &raw);
    write_raw(take_bytes.data(), take_bytes.size());
}

void wake() {
    int saved_errno = errno;
    [[maybe_unused]] ssize_t n = ::write(wake_pipe[1], "!", 1);
    errno = saved_errno;
}

void on_halt(int sig) {
    int none = 0;
    halt_signal.compare_exchange_strong(none, sig);
    wake();
}
void on_winch(int) {
    resized = 1;
    wake();
}
// Ctrl+Z: the terminal goes back as it was found, then the process stops
// (the signal, raised again with its usual action, waits until the handler
// returns).
void on_tstp(int) {
    int saved_errno = errno;
    give_back();
    stopped_at_ns = steady_ns();
    ::signal(SIGTSTP, SIG_DFL);
    ::raise(SIGTSTP);
    errno = saved_errno;
}
void on_cont(int) {
    std::int64_t at = stopped_at_ns.exchange(0);
    if (at != 0) stopped_for_ns += steady_ns() - at;
    continued = 1;
    wake();
}
void on_crash(int sig) {
    give_back();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// The handler it replaces is kept in `old`, if given.
void install(int sig, void (*handler)(int), int flags, struct sigaction* old) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    ::sigaction(sig, &action, old);
}

void install_all() {
    // A stack overflow still gets its crash handler run.
    static std::vector<char> alt_stack(1 << 16);
    stack_t ss{};
    ss.ss_sp = alt_stack.data();
    ss.ss_size = alt_stack.size();
    ::sigaltstack(&ss, nullptr);
    for (int sig : halt_signals) install(sig, on_halt, 0, &old_actions[sig]);
    for (int sig : crash_signals) install(sig, on_crash, SA_ONSTACK | SA_NODEFER, &old_actions[sig]);
    install(SIGWINCH, on_winch, 0, &old_actions[SIGWINCH]);
    install(SIGTSTP, on_tstp, 0, &old_actions[SIGTSTP]);
    install(SIGCONT, on_cont, 0, &old_actions[SIGCONT]);
}

void uninstall_all() {
    for (int sig : halt_signals) ::sigaction(sig, &old_actions[sig], nullptr);
    for (int sig : crash_signals) ::sigaction(sig, &old_actions[sig], nullptr);
    for (int sig : event_signals) ::sigaction(sig, &old_actions[sig], nullptr);
}

void drain_wake_pipe() {
    char buf[64];
    while (::read(wake_pipe[0], buf, sizeof buf) > 0) {
    }
}

}  // namespace

std::unique_ptr<PosixTerminal> PosixTerminal::open(std::string& why_not) {
    if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        why_not = std::string("cannot make a pipe: ") + std::strerror(errno);
        return nullptr;
    }
    if (::tcgetattr(in_fd, &saved_modes) != 0) {
        why_not = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<PosixTerminal> terminal(new PosixTerminal());
    install_all();
    take();
    return terminal;
}

PosixTerminal::~PosixTerminal() { restore(); }

void PosixTerminal::restore() {
    if (restored_) return;
    restored_ = true;
    give_back();
    uninstall_all();
}

double PosixTerminal::now_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void PosixTerminal::wait(std::optional<double> deadline_ms, bool watch_input) {
    pollfd fds[2] = {{wake_pipe[0], POLLIN, 0}, {in_fd, POLLIN, 0}};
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
    if (n <= 0) return;
    if (fds[0].revents & POLLIN) drain_wake_pipe();
    if (watch_input && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(fds[1].revents & POLLIN))
        lost_ = true;
}

std::string PosixTerminal::read_input() {
    std::string bytes;
    for (;;) {
        pollfd p{in_fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) break;
        if (!(p.revents & POLLIN)) {
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) lost_ = true;
            break;
        }
        char buf[256];
        ssize_t n = ::read(in_fd, buf, sizeof buf);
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

TerminalEvents PosixTerminal::take_events() {
    TerminalEvents events;
    events.resized = resized.exchange(0) != 0;
    events.continued = continued.exchange(0) != 0;
    events.stopped_ms = static_cast<double>(stopped_for_ns.exchange(0)) / 1e6;
    events.halt_signal = halt_signal.load();
    if (events.continued && !restored_) {
        install(SIGTSTP, on_tstp, 0, nullptr);
        take();
    }
    return events;
}

}  // namespace kuvero
