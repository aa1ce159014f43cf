/*
 * Starts programs from an argument vector, waits for them and collects their output. start_process
 * builds the argument and environment arrays, then uses posix_spawn, or start_tied_process when a
 * death signal is wanted; either way the caller gets a process id or -1 with errno set. The caller
 * must then wait for that process, with wait_process or wait_process_or_kill, or it stays a
 * zombie. process_output does the whole round itself.
 */
#include "launch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "prep_file.h"

extern char** environ;

std::string find_program(const std::string& name)
{
    // Directories pass the X_OK test too, so the file type is checked as well.
    auto runnable = [](const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos)
        return runnable(name) ? name : "";
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // An empty entry of the PATH means the current directory: with ":/bin" the candidates are
        // "./name" and then "/bin/name".
        if (dir.empty())
            dir.assign(1, '.');
        const std::string candidate = dir.append("/").append(name);
        if (runnable(candidate))
            return candidate;
        if (colon == std::string::npos)
            return "";
        start = colon + 1;
    }
}

namespace {

// fork and exec, for what posix_spawn cannot set up: the parent's death
// signal. Everything the child needs is made before the fork; after it the
// child makes only system calls.
pid_t start_tied_process(const char* path, char* const* argv, char* const* envp, const char* dir, int out_fd,
                         int death_signal)
{
    const pid_t parent = getpid();
    int report[2];
    // This pipe tells the parent whether the exec worked. A successful exec closes the child's
    // end, and the parent reads end of file; a failure sends the errno through it.
    if (pipe2(report, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        const int why = errno;
        close(report[0]);
        close(report[1]);
        errno = why;
        return -1;
    }
    if (pid == 0) {
        int why = 0;
        // Must be set in the child, as a fork does not pass the setting on; it then lasts through
        // an ordinary exec.
        if (prctl(PR_SET_PDEATHSIG, death_signal) != 0)
            why = errno;
        // The parent may have ended before the death signal was set.
        else if (getppid() != parent)
            _exit(127);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int in = open("/dev/null", O_RDONLY);
        // Each step runs only while why is 0, so the first failure is the one reported.
        if (why == 0 && (in < 0 || dup2(in, 0) < 0))
            why = errno;
        if (why == 0 && out_fd >= 0 && dup2(out_fd, 1) < 0)
            why = errno;
        if (why == 0 && dir != nullptr && chdir(dir) != 0)
            why = errno;
        if (why == 0) {
            execve(path, argv, envp);
            why = errno;
        }
        ssize_t ignored = write(report[1], &why, sizeof why);
        (void)ignored;
        // _exit, not exit: the child holds a copy of the parent's stdio buffers and must not flush
        // them.
        _exit(127);
    }
    // While the parent held this end open, the read below would never see end of file.
    close(report[1]);
    int why = 0;
    ssize_t n;
    while ((n = read(report[0], &why, sizeof why)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof why)) {
        // The child that could not exec is reaped here, since the caller gets no process id to
        // wait for.
        waitpid(pid, nullptr, 0);
        errno = why;
        return -1;
    }
    return pid;
}

}  // namespace

pid_t start_process(const std::string& path, const std::vector<std::string>& args, const std::string& dir, int out_fd,
                    const std::vector<std::string>& env, int death_signal, int err_fd)
{
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The key keeps its '=', so that an inherited "LANG=C" is replaced by "LANG=en" but not by
        // "LANGUAGE=en".
        const std::string key = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& set : env)
            replaced = replaced || set.compare(0, key.size(), key) == 0;
        if (!replaced)
            env_text.push_back(entry);
    }
    env_text.insert(env_text.end(), env.begin(), env.end());
    // The pointers are taken once env_text is complete: a later push_back could move the strings.
    // The same holds for argv_text below.
    std::vector<char*> envp;
    for (std::string& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text = args;
    std::vector<char*> argv;
    for (std::string& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (death_signal != 0)
        return start_tied_process(path.c_str(), argv.data(), envp.data(), dir.empty() ? nullptr : dir.c_str(), out_fd,
                                  death_signal);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // A descriptor made by dup2 does not close on exec, so the child keeps its output even when
    // out_fd itself is close-on-exec.
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    if (err_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    // The directory changes before the exec, so a relative path is looked up from dir.
    if (!dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    // The child starts with the signal mask it should have, whatever ours
    // is now; dispositions that we handle become the default by the exec.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // posix_spawn returns its error number rather than setting errno.
        errno = rc;
        return -1;
    }
    return pid;
}

int wait_process(pid_t pid)
{
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0)
        if (errno != EINTR)
            return 255;
    // A process ended by SIGKILL (9) gives 137.
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

int wait_process_or_kill(pid_t pid, const volatile sig_atomic_t& stop, double grace_seconds)
{
    // Polled: the signal handlers restart the calls they interrupt.
    constexpr int POLL_MS = 20;
    double waited = 0.0;
    bool killed = false;
    for (;;) {
        int wstatus = 0;
        const pid_t r = waitpid(pid, &wstatus, WNOHANG);
        if (r == pid)
            return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        if (r < 0 && errno != EINTR)
            return 255;
        if (stop != 0) {
            // waited grows only once stop is set, by 0.02 a poll, so a grace of one second is
            // about 50 polls. This function sends no gentler signal first; after the kill the loop
            // goes on until waitpid has reaped the process.
            if (waited >= grace_seconds && !killed) {
                kill(pid, SIGKILL);
                killed = true;
            }
            waited += POLL_MS / 1000.0;
        }
        usleep(POLL_MS * 1000);
    }
}

bool process_output(const std::string& path, const std::vector<std::string>& args, std::string& out, int& status,
                    std::size_t most, bool merged, const std::string& dir)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = start_process(path, args, dir, fds[1], {}, 0, merged ? fds[1] : -1);
    const int why = errno;
    // Our copy of the writing end must go, or the read loop would never reach end of file.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        errno = why;
        return false;
    }
    out.clear();
    char buf[4096];
    int read_error = 0;
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            read_error = errno;
        if (n <= 0)
            break;
        // Past the limit the output is still read and dropped, so that the process does not block
        // on a full pipe.
        if (out.size() < most)
            out.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    // Waited for only after the pipe is drained: the other way round, a process with much output
    // would block while we wait for it.
    status = wait_process(pid);
    // The close and the wait may have changed errno.
    errno = read_error;
    return read_error == 0;
}

int processor_count()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask comes first: a process bound to 2 of 8 processors gets 2. The count of
    // online processors is the fallback.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

std::string process_message(const std::string& out)
{
    // For text that is empty or all line ends, npos + 1 wraps to 0 and the result is empty.
    return printable_text(out.substr(0, out.find_last_not_of('\n') + 1));
}
