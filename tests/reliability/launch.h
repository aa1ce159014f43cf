// Starting nettrain as the shell, nohup, a script or a resource limit would
// leave it: signals inherited as ignored, limits on CPU time and file size,
// another user, a library preloaded; and what a run leaves behind.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"

extern char** environ;

struct launch {
    std::string dir;
    std::string program = NETTRAIN_PATH;
    std::vector<std::string> argv;         // argv[0] first
    std::string stdin_path = "/dev/null";  // relative to dir; empty: as it is
    int stderr_fd = -1;                    // -1: dir/stderr.txt, -2: as it is
    std::vector<int> ignored;              // signals inherited as ignored
    long cpu_seconds = 0;                  // RLIMIT_CPU's soft limit, 0: none
    long file_size = 0;                    // RLIMIT_FSIZE, 0: none
    bool as_nobody = false;                // when root: as user and group 65534
    bool preload_shim = false;             // SHIM_PATH preloaded
    std::map<std::string, std::string> env = {};
};

// The program's environment: ours with the launch's variables on top.
inline std::vector<std::string> launch_environment(const launch& l)
{
    std::map<std::string, std::string> extra = l.env;
    if (l.preload_shim) {
        extra["LD_PRELOAD"] = SHIM_PATH;
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's runtime wants to be loaded first; the shim only
        // passes calls on.
        const char* asan = std::getenv("ASAN_OPTIONS");
        extra["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
#endif
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (extra.count(entry.substr(0, entry.find('='))) == 0)
            env.push_back(entry);
    }
    for (const auto& [k, v] : extra)
        env.push_back(k + "=" + v);
    return env;
}

inline std::vector<char*> pointers(std::vector<std::string>& text)
{
    std::vector<char*> p;
    for (std::string& s : text)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// In a child, after fork: everything the launch asks, then the program.
// Only calls that are safe after fork in a process with threads.
[[noreturn]] inline void exec_launch(const launch& l, char** argv, char** envp)
{
    if (chdir(l.dir.c_str()) != 0)
        _exit(126);
    if (!l.stdin_path.empty()) {
        const int in = open(l.stdin_path.c_str(), O_RDONLY);
        if (in < 0 || dup2(in, STDIN_FILENO) < 0)
            _exit(126);
    }
    if (l.stderr_fd != -2) {
        const int err = l.stderr_fd >= 0 ? l.stderr_fd : open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (err < 0 || dup2(err, STDERR_FILENO) < 0)
            _exit(126);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : l.ignored)
        signal(sig, SIG_IGN);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (l.cpu_seconds > 0) {
        const rlimit cpu{static_cast<rlim_t>(l.cpu_seconds), static_cast<rlim_t>(l.cpu_seconds + 30)};
        setrlimit(RLIMIT_CPU, &cpu);
    }
    if (l.file_size > 0) {
        const rlimit size{static_cast<rlim_t>(l.file_size), static_cast<rlim_t>(l.file_size)};
        setrlimit(RLIMIT_FSIZE, &size);
    }
    if (l.as_nobody && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
        _exit(125);
    execve(l.program.c_str(), argv, envp);
    _exit(127);
}

inline pid_t start_launch(const launch& l)
{
    std::vector<std::string> args = l.argv;
    std::vector<std::string> env = launch_environment(l);
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);
    const pid_t pid = fork();
    if (pid == 0)
        exec_launch(l, argv.data(), envp.data());
    return pid;
}

// The exit status, or 128 + the signal that ended it; -1 when it did not
// end in time (it is killed then).
inline int wait_launch(pid_t pid, int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int wstatus = 0;
    for (;;) {
        const pid_t got = waitpid(pid, &wstatus, WNOHANG);
        if (got == pid)
            break;
        if (got < 0)
            return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// The names in dir that begin with a dot: the temporaries the programs make.
inline std::vector<std::string> hidden_names(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d != nullptr ? readdir(d) : nullptr) {
        const std::string name = e->d_name;
        if (name[0] == '.' && name != "." && name != "..")
            names.push_back(name);
    }
    if (d != nullptr)
        closedir(d);
    return names;
}

// Waits until the file holds text; false when time ran out.
inline bool wait_for_file_text(const std::string& path, const std::string& text, int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (read_text_file(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
