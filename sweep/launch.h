// The programs a sweep starts (GNU parallel, gnuplot): found on the PATH
// and started without a shell in between, from an argument vector, so
// that no name of a file or directory is ever read as a command.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include <sys/types.h>

// The file that the PATH finds for name (an executable regular file), or
// "" when none; a name with a slash is taken as it is.
std::string find_program(const std::string& name);

// Starts path with the argument vector args (args[0] the name the program
// is given), in dir unless it is empty, with its standard input from
// /dev/null, its standard output on out_fd and its standard error stream
// on err_fd (-1: ours; err_fd only without a death signal). env holds
// "NAME=VALUE" entries that replace or add to the environment. With a
// death_signal, the process is sent it when this one ends, however it ends
// (SIGKILL included). The process id, or -1 with errno set.
pid_t start_process(const std::string& path, const std::vector<std::string>& args, const std::string& dir, int out_fd,
                    const std::vector<std::string>& env, int death_signal = 0, int err_fd = -1);

// Waits for the process to end (through interrupting signals); its exit
// status, or 128 + the number of the signal that ended it.
int wait_process(pid_t pid);

// wait_process, for a process that is asked to stop when stop becomes
// non-zero: from then on it is given grace_seconds to end, then killed
// (SIGKILL).
int wait_process_or_kill(pid_t pid, const volatile sig_atomic_t& stop, double grace_seconds);

// Runs path with args in dir ("": ours) and gives its standard output,
// with its standard error stream too when merged (at most `most` bytes
// kept). False with errno when it cannot be started or its output cannot
// be read.
bool process_output(const std::string& path, const std::vector<std::string>& args, std::string& out, int& status,
                    std::size_t most = 1 << 16, bool merged = false, const std::string& dir = "");

// What a process printed, for a message: without its last line ends, its
// bytes made printable.
std::string process_message(const std::string& out);

// The processors this process may run on.
int processor_count();
