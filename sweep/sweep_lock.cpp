#include "sweep_lock.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "output_file.h"
#include "program_name.h"
#include "signals.h"
#include "sweep_grid.h"
#include "whole_file.h"

volatile sig_atomic_t stop_signal = 0;
volatile sig_atomic_t parallel_pid = 0;

namespace {

// How long a lock held by the leftovers of a netsweep that is gone is
// waited for: its parallel ends its jobs within about a second.
constexpr double LEFTOVERS_WAIT_SECONDS = 10.0;

void on_stop_signal(int sig)
{
    if (stop_signal == 0)
        stop_signal = sig;
    // SIGINT whatever the signal: parallel ends its running jobs on it
    // (on SIGTERM it would let them finish first).
    const pid_t pid = parallel_pid;
    if (pid > 0)
        kill(pid, SIGINT);
}

bool process_running(long pid)
{
    return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

long pid_in(int fd)
{
    char text[32] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return end != text ? pid : 0;
}

}  // namespace

void lock_sweep_dir(const std::string& sweep_dir)
{
    const std::string name = in_dir(sweep_dir, SWEEP_LOCK);
    // Not closed on exec: parallel and its jobs hold the lock with us.
    const int fd = open(name.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0)
        stop_with("can't open file " + name + ": " + std::strerror(errno));
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno != EWOULDBLOCK && errno != EINTR)
            stop_with("can't lock " + name + ": " + std::strerror(errno));
        const long holder = pid_in(fd);
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (process_running(holder))
            stop_with(sweep_dir + " is in use by another netsweep (process " + std::to_string(holder) +
                      "): one sweep at a time in a directory");
        if (waited >= LEFTOVERS_WAIT_SECONDS)
            stop_with(sweep_dir + " is in use: the jobs of a netsweep that ended (process " + std::to_string(holder) +
                      ") still run");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        stop_with("can't write file " + name + ": " + std::strerror(errno));
}

void catch_stop_signals()
{
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        set_signal_handler(sig, on_stop_signal);
}

void end_by_signal(int sig)
{
    std::fflush(stdout);
    set_signal_default(sig);
    raise(sig);
    std::exit(128 + sig);
}

void adopt_orphans()
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

namespace {

std::vector<pid_t> children()
{
    std::vector<pid_t> pids;
    std::string text;
    if (!read_whole_file("/proc/self/task/" + std::to_string(getpid()) + "/children", text))
        return pids;
    char* p = text.data();
    for (;;) {
        char* end = nullptr;
        const long pid = std::strtol(p, &end, 10);
        if (end == p)
            break;
        pids.push_back(static_cast<pid_t>(pid));
        p = end;
    }
    return pids;
}

}  // namespace

namespace {

// Reaps the children that have ended, for at most seconds; true when none
// is left.
bool reap_children(double seconds)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const pid_t pid = waitpid(-1, nullptr, WNOHANG);
        if (pid > 0 || (pid < 0 && errno == EINTR))
            continue;
        if (pid < 0)
            return true;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// How long a job asked to end (SIGTERM: nettrain removes its temporaries)
// has before it is killed.
constexpr double TERM_GRACE_SECONDS = 2.0;

}  // namespace

int wait_for_children(double seconds)
{
    if (reap_children(seconds))
        return 0;
    for (const pid_t pid : children())
        kill(pid, SIGTERM);
    if (reap_children(TERM_GRACE_SECONDS))
        return 0;
    int killed = 0;
    for (const pid_t pid : children())
        killed += kill(pid, SIGKILL) == 0 ? 1 : 0;
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    return killed;
}
