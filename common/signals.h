// Every signal disposition the programs set is set here.
//
// A signal that the program inherited as ignored stays ignored: nothing is
// installed for it (nohup's SIGHUP, a script's background job's SIGINT and
// SIGQUIT, `trap '' INT`).
//
// The termination signals end the program as their default action would,
// with the status that names the signal, after undoing what it leaves half
// done: its temporaries are removed, then the terminal is put back. The same
// undoing runs at exit and when an exception nobody catches ends the
// program, after the threads the program started have been stopped.
//
// Handlers that return (the keys' signals, the terminal's stop and
// continue) restart the system calls they interrupt, and run with every
// signal handled here blocked. The threads the programs start block all of
// these signals, so that the main thread alone takes them.
#pragma once

#include <signal.h>

constexpr int TERMINATION_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGXCPU};
// The signals whose handlers return.
constexpr int RETURNING_SIGNALS[] = {SIGUSR1, SIGUSR2, SIGTSTP, SIGCONT};

// What is undone when the program ends early, in this order.
// Directories go after the files, which may be in them.
enum cleanup_stage { CLEANUP_FILES, CLEANUP_DIRECTORIES, CLEANUP_TERMINAL, CLEANUP_STAGES };

// Sets what a stage undoes; it must be async-signal-safe and may run more
// than once. The first call (of this or set_thread_stopper, from any
// thread) installs the termination handlers (where the signal is not
// ignored), the exit hook and the terminate handler.
void set_cleanup(cleanup_stage stage, void (*undo)());

// Stops the threads the program started, before the cleanup at exit and on
// an uncaught exception (a signal's cleanup does not wait for them: the
// process ends at once). It is not called on the thread that is stopped.
// Null: none.
void set_thread_stopper(void (*stop)());

// Installs handler for sig, which returns: SA_RESTART, every signal handled
// here blocked while it runs. False, and nothing installed, when sig was
// inherited as ignored.
bool set_signal_handler(int sig, void (*handler)(int));

// Puts sig back to its default action, unless it was inherited as ignored.
// Async-signal-safe.
void set_signal_default(int sig);

// From sig's own handler: sig takes its default action now (the
// disposition set to the default, sig unblocked and raised). A signal that
// ends the process ends it here; after one that stops it, the call returns
// once the process is continued, with sig blocked again and the handler
// back in place. Async-signal-safe.
void raise_default_action(int sig);

// Ends the program now with status, as an exit would end it but without
// the exit's handlers and destructors (other threads may be using what they
// destroy): the threads stopped, the cleanup run, then _exit.
[[noreturn]] void end_program_now(int status);

// True once the program has begun to end by a termination signal or at
// exit; temporaries made after that would not be removed.
bool program_ending();

// Blocks every signal handled here in the calling thread; returns the mask
// it had. A thread started meanwhile inherits the blocked mask.
sigset_t block_program_signals();
void restore_signal_mask(const sigset_t& mask);
