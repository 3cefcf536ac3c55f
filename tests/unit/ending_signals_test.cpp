/*
 * Raises real signals to check how they are sorted into courses, caught, noted and given back.
 * Apart from the table check, the work happens in forked children, which call catch_all, raise a
 * signal on themselves and answer through their exit status or through the signal that ends them.
 * The parent only reads the wait status, so its own signal actions stay as they were. For faults a
 * pipe opened before the fork also carries a byte from the child's give-back function to the
 * parent.
 */
#include "devices/common/ending_signals.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace kuvero {
namespace {

using ending_signals::Course;

TEST(EndingSignals, EachSignalHasItsCourse) {
    struct Case {
        int signal_number;
        Course course;
    };
    const Case cases[] = {
        {SIGHUP, Course::halts},    {SIGINT, Course::halts},     {SIGQUIT, Course::halts},
        {SIGTERM, Course::halts},   {SIGPIPE, Course::halts},    {SIGALRM, Course::halts},
        {SIGUSR1, Course::halts},   {SIGUSR2, Course::halts},    {SIGXCPU, Course::halts},
        {SIGVTALRM, Course::halts}, {SIGPROF, Course::halts},    {SIGPOLL, Course::halts},
        {SIGPWR, Course::halts},    {SIGSTKFLT, Course::halts},  {SIGRTMIN, Course::halts},
        {SIGRTMAX, Course::halts},  {SIGSEGV, Course::fault},    {SIGBUS, Course::fault},
        {SIGFPE, Course::fault},    {SIGILL, Course::fault},     {SIGABRT, Course::fault},
        {SIGTRAP, Course::fault},   {SIGSYS, Course::fault},     {SIGXFSZ, Course::other},
        {SIGCHLD, Course::other},   {SIGWINCH, Course::other},   {SIGTSTP, Course::other},
        {SIGCONT, Course::other},   {SIGKILL, Course::other},    {0, Course::other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ending_signals::course_of(c.signal_number), c.course) << ending_signals::signal_name(c.signal_number);
    const std::vector<int> halting = ending_signals::halting_signals();
    // Signal numbers start at 1 and NSIG is one past the largest. Comparing counts catches a
    // signal that is missing, listed twice or listed wrongly: SIGINT must appear once, SIGCHLD not
    // at all.
    for (int sig = 1; sig < NSIG; ++sig)
        EXPECT_EQ(std::count(halting.begin(), halting.end(), sig), ending_signals::course_of(sig) == Course::halts ? 1 : 0)
            << ending_signals::signal_name(sig);
}

// The zero timeout makes this a question that never blocks, and it leaves the data in place for a
// later read or drain.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// Each case in a child of its own: what is caught and noted there stays
// there. The child's exit status tells which check failed (0: none).
template <typename Body>
int in_a_child(Body body) {
    pid_t pid = ::fork();
    // _exit skips the exit handlers and the flushing of stdio buffers, which the child has
    // inherited as copies and would otherwise run or print a second time.
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // This is the raw wait status, to be taken apart with the W macros: a body that returns 12
    // gives WIFEXITED and WEXITSTATUS 12, while a child ended by a signal gives WIFSIGNALED.
    return status;
}

TEST(EndingSignals, AHaltingSignalIsNotedAndWakesWithoutEndingTheProcess) {
    for (int sig : {SIGUSR1, SIGQUIT, SIGALRM, SIGPIPE, SIGHUP, SIGRTMIN + 3}) {
        const int status = in_a_child([sig] {
            if (!ending_signals::catch_all(nullptr).empty()) return 10;
            // The starting state has to be quiet, or the checks after the raise would prove
            // nothing.
            if (ending_signals::halt_signal() != 0 || readable(ending_signals::wake_fd())) return 11;
            ::raise(sig);
            ::raise(SIGTERM);  // only the first is kept
            // raise returns after the handler has run, so the result can be checked at once.
            // SIGTERM came second and must not replace the first signal.
            if (ending_signals::halt_signal() != sig) return 12;
            if (!readable(ending_signals::wake_fd())) return 13;
            ending_signals::drain();
            // Two signals have arrived by now, and one drain must clear whatever they left in the
            // descriptor, or a poll on it would keep waking.
            if (readable(ending_signals::wake_fd())) return 14;
            return 0;
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << ending_signals::signal_name(sig) << ": status " << status;
    }
}

TEST(EndingSignals, AnIgnoredSignalStaysIgnoredAndReleaseGivesEveryActionBack) {
    const int status = in_a_child([] {
        ::signal(SIGUSR2, SIG_IGN);
        if (!ending_signals::catch_all(nullptr).empty()) return 10;
        ::raise(SIGUSR2);
        // SIGUSR2 was ignored before catch_all, so raising it must leave no note.
        if (ending_signals::halt_signal() != 0) return 11;
        ending_signals::release();
        if (!ending_signals::ignored(SIGUSR2)) return 12;
        // With a null new action, sigaction just reads the current one.
        struct sigaction now {};
        ::sigaction(SIGUSR1, nullptr, &now);
        if (now.sa_handler != SIG_DFL) return 13;
        return 0;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // Released, a halting signal takes its usual course again.
    const int ended = in_a_child([] {
        if (!ending_signals::catch_all(nullptr).empty()) return 10;
        ending_signals::release();
        ::raise(SIGUSR1);
        // Reached only if the child survives the raise; the normal exit then fails the WIFSIGNALED
        // check below.
        return 0;
    });
    EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGUSR1) << "status " << ended;
}

// Global because the give-back function takes no arguments; the children inherit both ends through
// fork.
int told[2] = {-1, -1};
// Runs while a fault signal is being handled, where write is among the few calls allowed.
void tell_given_back() { [[maybe_unused]] ssize_t n = ::write(told[1], "g", 1); }

TEST(EndingSignals, AFaultGivesBackThenTakesItsUsualCourse) {
    ASSERT_EQ(::pipe(told), 0);
    for (int sig : {SIGABRT, SIGSEGV, SIGFPE}) {
        const int status = in_a_child([sig] {
            if (!ending_signals::catch_all(tell_given_back).empty()) return 10;
            ::raise(sig);
            return 11;
        });
        // The child must die of the very signal it raised: giving back comes first, but does not
        // replace the usual course.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << ending_signals::signal_name(sig) << ": " << status;
        char c = 0;
        // Asking readable first keeps the read from blocking when no byte came, since the parent
        // holds the write end open too. Taking the byte also leaves the pipe empty for the next
        // signal.
        EXPECT_TRUE(readable(told[0]) && ::read(told[0], &c, 1) == 1 && c == 'g') << ending_signals::signal_name(sig);
    }
    // Without a give-back the faults are left alone.
    const int status = in_a_child([] {
        ::signal(SIGABRT, SIG_IGN);
        if (!ending_signals::catch_all(nullptr).empty()) return 10;
        // The ignore set before catch_all must still be in force, as no give-back function was
        // passed.
        return ending_signals::ignored(SIGABRT) ? 0 : 11;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ::close(told[0]);
    ::close(told[1]);
}

}  // namespace
}  // namespace kuvero
