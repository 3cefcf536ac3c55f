// One rule, for every front-end that runs as a process of its own (the
// terminal, the window), for the signals whose usual action ends the process.
//
// Those sent from outside (HUP, INT, QUIT, TERM, PIPE, ALRM, USR1, USR2,
// XCPU, VTALRM, PROF, IO, PWR, STKFLT and the real-time signals) only halt the
// game: a handler notes the first of them and wakes the front-end, the game
// ends by its usual path (the table saved), and the run then ends by the same
// signal. The faults of the running code (SEGV, BUS, FPE, ILL, ABRT, TRAP,
// SYS) run the front-end's give-back (the terminal's modes) in their handler
// and then take their usual course: nothing is saved. A signal the program
// was started with ignored (nohup, trap '' USR1) stays ignored. XFSZ is not
// caught here: the program ignores it from the start, so that past a
// file-size limit a write fails and is reported.
//
// Handlers only set flags, write a byte to the wake-up pipe and, for a fault,
// call the give-back; all else happens on the program's own time.
#pragma once

#include <string>
#include <vector>

namespace kuvero::ending_signals {

enum class Course {
    halts,  // sent from outside: the game ends by its usual path, saved
    fault,  // a fault of the running code: its usual course, nothing saved
    other,  // not one that ends the process here (or not one at all)
};

// What `signal_number` does to a run.
Course course_of(int signal_number);

// The signals of each course, in number order (the real-time ones among
// those that halt).
std::vector<int> halting_signals();
std::vector<int> fault_signals();

// Called in a fault's handler before the fault takes its usual course: it
// may only do what is safe in a signal handler.
using GiveBack = void (*)();

// Catches every signal that halts, and with a `give_back` the faults too
// (without, they take their usual course untouched). "" or what failed;
// on a failure nothing stays caught. Once only until release().
std::string catch_all(GiveBack give_back);

// Also catches `signal_number` with `handler` (a front-end's own signals:
// the terminal's WINCH, CONT and TSTP), given back with the rest at
// release(). A handler that wants the front-end woken calls wake(). "" or
// what failed.
std::string also_catch(int signal_number, void (*handler)(int));

// Whether `signal_number` is ignored now (as the program may be started).
bool ignored(int signal_number);

// Every signal caught here gets back the action it had before. What came
// meanwhile stays noted (halt_signal()).
void release();

// The first signal that halted the game since the program started, or 0.
int halt_signal();

// Readable once a handler has run here, until drain(): a front-end sleeps
// on it (poll) beside its input. -1 before catch_all().
int wake_fd();
// Makes wake_fd() readable; safe in a signal handler.
void wake();
// Empties the wake-up pipe.
void drain();

// The name of a signal, for a message: "SIGUSR1", or "signal 40".
std::string signal_name(int signal_number);

}  // namespace kuvero::ending_signals
