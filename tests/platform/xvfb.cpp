/*
 * Runs a virtual X server as a child process and learns its display number through a pipe the
 * child inherits. start_xvfb hands the pid and display back in one struct, which stop_xvfb takes
 * to end the child and reset the struct. start_xvfb calls stop_xvfb itself when no number arrives,
 * so the caller then sees -1 in both fields.
 */
#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

xvfb_server start_xvfb()
{
    xvfb_server server;
    int fds[2];
    if (pipe(fds) != 0)
        return server;
    // Xvfb picks a free display itself and writes its number to the pipe
    // once it is ready for clients.
    std::string fd_arg = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",        "-displayfd", fd_arg.c_str(), "-screen", "0",
                          "1024x768x24", "-nolisten",  "tcp",          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy closed, a child that dies early gives end of file here at once
    // instead of a full wait.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return server;
    }
    server.pid = pid;
    std::string number;
    struct pollfd p {
        fds[0], POLLIN, 0
    };
    // The ten seconds bound the wait for each byte, not for the whole number.
    while (poll(&p, 1, 10000) == 1) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        stop_xvfb(server);
        return server;
    }
    server.display = std::atoi(number.c_str());
    return server;
}

void stop_xvfb(xvfb_server& server)
{
    if (server.pid > 0) {
        kill(server.pid, SIGTERM);
        int status = 0;
        waitpid(server.pid, &status, 0);
    }
    server = xvfb_server{};
}
