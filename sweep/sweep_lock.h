// One sweep per directory, and how a sweep stops: the lock on the sweep's
// directory, the signals that ask it to stop, and the processes it leaves
// none of behind.
#pragma once

#include <csignal>
#include <string>

#include <sys/types.h>

// Takes the lock of the sweep's directory (flock on its file "lock",
// which then names this process) for as long as the process and the
// processes it starts live: they inherit it, so that a sweep killed
// outright holds its directory until its last job has ended. A lock held
// by a running netsweep refuses this one (status 1, naming it); one held
// only by what a netsweep that is gone left running is waited for a few
// seconds, then refused the same way. A lock file left by a process that
// is gone is simply taken over.
void lock_sweep_dir(const std::string& sweep_dir);

// The signal that asked the sweep to stop (0: none), and parallel while it
// runs: the handler asks it to stop (SIGINT, which ends its jobs).
extern volatile sig_atomic_t stop_signal;
extern volatile sig_atomic_t parallel_pid;

// Handles SIGINT, SIGTERM and SIGHUP from now on: each is kept in
// stop_signal, and parallel is asked to stop.
void catch_stop_signals();

// Ends the program by sig, as its default action does.
[[noreturn]] void end_by_signal(int sig);

// Makes this process the one that orphans of the processes it starts
// (parallel's jobs, when parallel ends before them) are given to, so that
// it can wait for them.
void adopt_orphans();

// Waits for every process this one started, or was given, to end: at most
// `seconds`, then each left is asked to end (SIGTERM), and a moment later
// killed (SIGKILL) and waited for. The count of those that had to be
// killed.
int wait_for_children(double seconds);
