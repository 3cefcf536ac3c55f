/*
 * Carries signals from handler context to the program through a lock-free atomic and a pipe.
 * catch_all() makes the pipe and installs the handlers through install(), which keeps the action a
 * signal had before, and release() puts those actions back. A halting signal leaves its number in
 * first_halt and a byte in the pipe, so a front-end polling wake_fd() wakes and can ask
 * halt_signal(). The pipe and the noted signal outlive release().
 */
#include "devices/common/ending_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace kuvero::ending_signals {
namespace {

static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need lock-free flags");

constexpr int sent_from_outside[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
constexpr int faults_of_the_code[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

std::atomic<int> first_halt{0};
std::atomic<GiveBack> give_back_fn{nullptr};
int wake_pipe[2] = {-1, -1};

struct sigaction old_actions[NSIG];
bool installed[NSIG];
bool caught = false;

std::string failed(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// The exchange succeeds only while first_halt is 0: after a SIGINT and then a SIGTERM it still
// holds SIGINT, though both write to the pipe.
void on_halt(int sig) {
    int none = 0;
    first_halt.compare_exchange_strong(none, sig);
    wake();
}

void on_fault(int sig) {
    if (GiveBack give_back = give_back_fn.load()) give_back();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// "" or what failed.
std::string install(int sig, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    struct sigaction old {};
    if (::sigaction(sig, &action, &old) != 0) return failed("cannot catch " + signal_name(sig), errno);
    // Only the first install of a signal keeps its old action; on a second one `old` would be our
    // own handler, and release() would put that back.
    if (!installed[sig]) old_actions[sig] = old;
    installed[sig] = true;
    return "";
}

}  // namespace

Course course_of(int sig) {
    if (std::find(std::begin(faults_of_the_code), std::end(faults_of_the_code), sig) != std::end(faults_of_the_code))
        return Course::fault;
    if (std::find(std::begin(sent_from_outside), std::end(sent_from_outside), sig) != std::end(sent_from_outside))
        return Course::halts;
    // Tested as a range because the C library may settle SIGRTMIN and SIGRTMAX only at run time,
    // so they cannot stand in the constexpr table.
    if (sig >= SIGRTMIN && sig <= SIGRTMAX) return Course::halts;
    return Course::other;
}

std::vector<int> halting_signals() {
    std::vector<int> out(std::begin(sent_from_outside), std::end(sent_from_outside));
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) out.push_back(sig);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<int> fault_signals() {
    std::vector<int> out(std::begin(faults_of_the_code), std::end(faults_of_the_code));
    std::sort(out.begin(), out.end());
    return out;
}

bool ignored(int sig) {
    struct sigaction now {};
    return ::sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

std::string catch_all(GiveBack give_back) {
    if (caught) return "the ending signals are already caught";
    // A later catch_all() after release() uses the same pipe again, so the descriptor from
    // wake_fd() stays valid.
    if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return failed("cannot make a pipe", errno);
    give_back_fn = give_back;
    std::string why_not;
    if (give_back) {
        // A stack overflow still gets its fault handler run.
        static std::vector<char> alt_stack(std::max<std::size_t>(1 << 16, SIGSTKSZ));
        stack_t ss{};
        ss.ss_sp = alt_stack.data();
        ss.ss_size = alt_stack.size();
        if (::sigaltstack(&ss, nullptr) != 0) return failed("cannot set up the signal stack", errno);
    }
    for (int sig : halting_signals())
        if (why_not.empty() && !ignored(sig)) why_not = install(sig, on_halt, 0);
    // SA_ONSTACK runs the handler on the stack set up above; SA_NODEFER leaves the signal
    // unblocked, so that the raise() in on_fault takes effect there and then.
    if (give_back)
        for (int sig : fault_signals())
            if (why_not.empty()) why_not = install(sig, on_fault, SA_ONSTACK | SA_NODEFER);
    caught = true;
    if (!why_not.empty()) release();
    return why_not;
}

std::string also_catch(int sig, void (*handler)(int)) { return install(sig, handler, 0); }

void release() {
    for (int sig = 1; sig < NSIG; ++sig)
        if (installed[sig]) {
            ::sigaction(sig, &old_actions[sig], nullptr);
            installed[sig] = false;
        }
    give_back_fn = nullptr;
    caught = false;
}

int halt_signal() { return first_halt.load(); }

int wake_fd() { return wake_pipe[0]; }

void wake() {
    if (wake_pipe[1] < 0) return;
    // The handler may have interrupted code that is about to read errno, so the write must not
    // change it. A full pipe makes the write fail without blocking, which loses nothing: the pipe
    // is readable already.
    int saved_errno = errno;
    [[maybe_unused]] ssize_t n = ::write(wake_pipe[1], "!", 1);
    errno = saved_errno;
}

void drain() {
    if (wake_pipe[0] < 0) return;
    char buf[64];
    // Ends when the empty pipe makes read() fail; without O_NONBLOCK it would block there.
    while (::read(wake_pipe[0], buf, sizeof buf) > 0) {
    }
}

std::string signal_name(int sig) {
    const char* abbrev = ::sigabbrev_np(sig);
    return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

}  // namespace kuvero::ending_signals
