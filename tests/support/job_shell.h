// What the terminal tests' job-control shells in miniature share: the
// terminal's modes as a shell hands them to a job, and the lines with which
// a shell reports that its job stopped or ended.
#pragma once

#include <sys/wait.h>
#include <termios.h>

#include <cstdio>

// Line editing and echo, Ctrl-C and Ctrl-Z as signals, Enter read as a
// newline.
inline struct termios shell_terminal_modes()
{
    struct termios t {};
    cfmakeraw(&t);
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_iflag |= ICRNL;
    t.c_cc[VINTR] = 3;
    t.c_cc[VSUSP] = 26;
    t.c_cc[VMIN] = 1;
    return t;
}

// "stopped SIG\n" or "exited STATUS\n" (128 + the signal that ended it)
// for what waitpid reported as status; returns its length.
inline int job_event_line(int status, char (&line)[32])
{
    if (WIFSTOPPED(status))
        return std::snprintf(line, sizeof line, "stopped %d\n", WSTOPSIG(status));
    return std::snprintf(line, sizeof line, "exited %d\n",
                         WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}
