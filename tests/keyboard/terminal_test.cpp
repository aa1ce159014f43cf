// nettrain on a pseudo-terminal: raw keys while it trains, and the terminal
// as it was afterwards, however the program ends; as a background job under
// job control; and asked by signals where it has no terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "job_shell.h"
#include "run_program.h"

namespace {

// 50-500-1 over 100 patterns: long enough to act on it while it trains.
void write_slow_run(const std::string& dir, const std::string& second_run = "", int iterations = 30000)
{
    std::string pat;
    for (int p = 0; p < 100; ++p) {
        for (int i = 0; i < 50; ++i)
            pat += (i + p) % 3 ? "0.5 " : "0.25 ";
        pat += "1 0\n";
    }
    write_text_file(dir + "/big.pat", pat);
    write_text_file(dir + "/none.wts", "");
    write_text_file(dir + "/runs", std::string(second_run.empty() ? "1" : "2") +
                                       "\nres.out err.out big.pat none.wts t.wts 100 " + std::to_string(iterations) +
                                       " 50 500 1 0.0001 0\n" + second_run);
}

struct pty_run {
    pid_t pid = -1;
    int master = -1;
    std::string output;
};

pty_run start_on_pty(const std::string& dir, const struct termios& initial)
{
    pty_run r;
    struct termios t = initial;
    r.pid = forkpty(&r.master, nullptr, &t, nullptr);
    if (r.pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(99);
        execl(NETTRAIN_PATH, "nettrain", "-e30000", "runs", static_cast<char*>(nullptr));
        _exit(98);
    }
    return r;
}

// Reads from fd into got until it holds `text` or time is up.
bool wait_for_text(int fd, std::string& got, const std::string& text, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        struct pollfd p {
            fd, POLLIN, 0
        };
        if (poll(&p, 1, 50) > 0) {
            char buf[512];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                return got.find(text) != std::string::npos;
            got.append(buf, static_cast<std::size_t>(n));
        }
    }
    return true;
}

// Reads what the program wrote until it has written `text` or time is up.
bool wait_for_output(pty_run& r, const std::string& text, int ms)
{
    return wait_for_text(r.master, r.output, text, ms);
}

int wait_exit(pty_run& r)
{
    wait_for_output(r, "\x01never", 3000);  // drain until the program closes the terminal
    int status = 0;
    waitpid(r.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool same_modes(const struct termios& a, const struct termios& b)
{
    return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
           a.c_cc[VTIME] == b.c_cc[VTIME];
}

struct ending {
    const char* name;
    int expected_status;
};

void PrintTo(const ending& e, std::ostream* os)
{
    *os << e.name;
}

class terminal_restored : public testing::TestWithParam<ending> {};

TEST_P(terminal_restored, after_the_program_ends)
{
    const ending e = GetParam();
    const std::string dir = make_scratch_dir();
    // The "status_1" ending: the second run's pattern file is missing.
    write_slow_run(dir, std::string(e.name) == "status_1" ? "r2 e2 missing.pat none.wts t2.wts 1 1 50 500 1\n" : "");
    const struct termios initial = shell_terminal_modes();
    pty_run r = start_on_pty(dir, initial);
    ASSERT_GT(r.pid, 0);
    ASSERT_TRUE(wait_for_output(r, "Training...", 5000)) << r.output;

    struct termios during {};
    ASSERT_EQ(tcgetattr(r.master, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "raw while training";
    EXPECT_NE(during.c_lflag & ISIG, 0u) << "Ctrl-C still signals";

    const std::string name = e.name;
    if (name == "ctrl_c")
        ASSERT_EQ(write(r.master, "\x03", 1), 1);
    else if (name == "sigterm")
        kill(r.pid, SIGTERM);
    else
        ASSERT_EQ(write(r.master, "\033", 1), 1);  // Esc ends training; the run ends normally
    EXPECT_EQ(wait_exit(r), e.expected_status) << r.output;

    struct termios after {};
    ASSERT_EQ(tcgetattr(r.master, &after), 0);
    EXPECT_TRUE(same_modes(after, initial)) << "terminal left changed";
    close(r.master);
    remove_scratch_dir(dir);
}

INSTANTIATE_TEST_SUITE_P(endings, terminal_restored,
                         testing::Values(ending{"normal_end", 0}, ending{"status_1", 1}, ending{"ctrl_c", 128 + SIGINT},
                                         ending{"sigterm", 128 + SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

// Arrow keys arrive as two codes and are not taken for Esc; "e" then reports.
TEST(terminal_keys, arrow_is_not_escape)
{
    const std::string dir = make_scratch_dir();
    write_slow_run(dir);
    struct termios initial {};
    cfmakeraw(&initial);
    initial.c_lflag |= ICANON | ECHO | ISIG;
    pty_run r = start_on_pty(dir, initial);
    ASSERT_TRUE(wait_for_output(r, "Training...", 5000));
    ASSERT_EQ(write(r.master, "\033[A", 3), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(write(r.master, "e", 1), 1);
    // A forced report at an iteration that is not a multiple of the interval.
    EXPECT_TRUE(wait_for_output(r, "\rIteration ", 5000)) << r.output;
    const std::size_t at = r.output.find("\rIteration ");
    EXPECT_EQ(r.output.find("Iteration     0/30000", at), std::string::npos) << r.output;
    kill(r.pid, SIGTERM);
    wait_exit(r);
    close(r.master);
    remove_scratch_dir(dir);
}

// --- under job control ------------------------------------------------------------

// The iteration numbers of every progress line in a program's output.
std::vector<int> reported_iterations(const std::string& output)
{
    std::vector<int> got;
    for (std::size_t at = output.find("Iteration "); at != std::string::npos; at = output.find("Iteration ", at + 1))
        got.push_back(std::atoi(output.c_str() + at + 10));
    return got;
}

// A job-control shell in miniature: the child of forkpty (the session
// leader, in the terminal's foreground group) runs nettrain (with no error
// goal, so that only a key or a signal ends its training early) as a job in a
// process group of its own, in the background or the foreground, and does
// what the test writes on its command pipe: 'f' as fg, 'b' as bg (both give
// the terminal to that group and continue the job). It writes "stopped SIG\n"
// when the job stops and "exited STATUS\n" when it ends.
struct job_run {
    pid_t shell = -1;
    int master = -1;
    int commands = -1;
    int events = -1;
    std::string output;
    std::string event_text;
};

job_run start_job(const std::string& dir, bool foreground, const std::string& stderr_file = "")
{
    struct termios t = shell_terminal_modes();
    int commands[2], events[2];
    job_run j;
    if (pipe(commands) != 0 || pipe(events) != 0)
        return j;
    j.shell = forkpty(&j.master, nullptr, &t, nullptr);
    if (j.shell == 0) {
        close(commands[1]);
        close(events[0]);
        signal(SIGTTOU, SIG_IGN);  // as shells do: it hands the terminal about
        const pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            if (foreground)
                tcsetpgrp(STDIN_FILENO, getpgrp());
            signal(SIGTTOU, SIG_DFL);
            if (chdir(dir.c_str()) != 0)
                _exit(99);
            if (!stderr_file.empty()) {
                const int fd = open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                dup2(fd, STDERR_FILENO);
                close(fd);
            }
            close(commands[0]);
            close(events[1]);
            execl(NETTRAIN_PATH, "nettrain", "-e30000", "-d0", "runs", static_cast<char*>(nullptr));
            _exit(98);
        }
        setpgid(job, job);
        for (;;) {
            struct pollfd p {
                commands[0], POLLIN, 0
            };
            char c = 0;
            if (poll(&p, 1, 20) > 0 && read(commands[0], &c, 1) == 1) {
                tcsetpgrp(STDIN_FILENO, c == 'f' ? job : getpgrp());
                kill(-job, SIGCONT);
            }
            int status = 0;
            if (waitpid(job, &status, WNOHANG | WUNTRACED) != job)
                continue;
            char line[32];
            const int n = job_event_line(status, line);
            if (write(events[1], line, static_cast<std::size_t>(n)) != n || !WIFSTOPPED(status))
                _exit(0);
        }
    }
    close(commands[0]);
    close(events[1]);
    j.commands = commands[1];
    j.events = events[0];
    return j;
}

void send_command(job_run& j, char c)
{
    ASSERT_EQ(write(j.commands, &c, 1), 1);
}

// The job's terminal modes: raw (as nettrain sets them) or as the test
// started it, with line editing and echo; each false when they cannot be read.
bool terminal_is_raw(const job_run& j)
{
    struct termios now {};
    return tcgetattr(j.master, &now) == 0 && (now.c_lflag & (ICANON | ECHO)) == 0;
}

bool terminal_is_as_started(const job_run& j)
{
    struct termios now {};
    return tcgetattr(j.master, &now) == 0 && (now.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
}

bool wait_for_raw(const job_run& j, int ms)
{
    for (int waited = 0; waited < ms; waited += 20) {
        if (terminal_is_raw(j))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Did the job start and announce its training?
bool started_training(job_run& j)
{
    return j.shell > 0 && wait_for_text(j.master, j.output, "Training...", 20000);
}

// Gives the job the terminal as fg does; true once the job has made it raw.
bool bring_to_foreground(job_run& j)
{
    send_command(j, 'f');
    return wait_for_raw(j, 5000);
}

// The job's exit status as the shell saw it, or -1 when it did not end (it
// is killed then).
int job_status(job_run& j, int ms)
{
    const bool ended = wait_for_text(j.events, j.event_text, "exited ", ms);
    wait_for_text(j.master, j.output, "\x01never", 300);  // what the job wrote last
    if (!ended)
        kill(j.shell, SIGKILL);
    waitpid(j.shell, nullptr, 0);
    return ended ? std::atoi(j.event_text.c_str() + j.event_text.find("exited ") + 7) : -1;
}

void close_job(job_run& j)
{
    close(j.master);
    close(j.commands);
    close(j.events);
}

// Esc ends the training early: the job ends with status 0 and leaves the
// terminal as it was.
void end_with_esc(job_run& j)
{
    ASSERT_EQ(write(j.master, "\033", 1), 1);
    EXPECT_EQ(job_status(j, 30000), 0) << j.event_text << j.output;
    const std::vector<int> iterations = reported_iterations(j.output);
    ASSERT_FALSE(iterations.empty()) << j.output;
    EXPECT_LT(iterations.back(), 30000) << j.output;
    EXPECT_TRUE(terminal_is_as_started(j));
}

TEST(job_control, a_background_job_trains_to_the_end_and_takes_no_keys)
{
    const std::string dir = make_scratch_dir();
    write_slow_run(dir, "", 300);
    job_run j = start_job(dir, false, dir + "/log");
    ASSERT_GT(j.shell, 0);
    for (int waited = 0; waited < 20000 && read_text_file(dir + "/log").find("Training...") == std::string::npos;
         waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // While it trains, a whole line with an Esc in it, readable by whoever
    // reads the terminal.
    ASSERT_EQ(write(j.master, "\033\r", 2), 2);
    EXPECT_EQ(job_status(j, 120000), 0) << j.event_text << read_text_file(dir + "/log");
    EXPECT_EQ(j.event_text.find("stopped"), std::string::npos) << j.event_text;
    EXPECT_TRUE(terminal_is_as_started(j));
    close_job(j);
    const std::string log = read_text_file(dir + "/log");
    EXPECT_NE(log.find("Iteration   300/300"), std::string::npos) << "trained to the end: " << log;
    EXPECT_TRUE(file_exists(dir + "/t.wts"));
    remove_scratch_dir(dir);
}

TEST(job_control, fg_gives_a_background_job_the_terminal_and_its_keys)
{
    const std::string dir = make_scratch_dir();
    write_slow_run(dir);
    job_run j = start_job(dir, false);
    ASSERT_TRUE(started_training(j)) << j.output;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(terminal_is_as_started(j)) << "a background job leaves the terminal alone";
    ASSERT_TRUE(bring_to_foreground(j));
    ASSERT_EQ(write(j.master, "e", 1), 1);
    EXPECT_TRUE(wait_for_text(j.master, j.output, "\rIteration ", 5000)) << j.output;
    end_with_esc(j);
    close_job(j);
    const std::vector<int> iterations = reported_iterations(j.output);
    ASSERT_GE(iterations.size(), 2u) << j.output;
    EXPECT_GT(iterations[1], 0) << "E reported at once: " << j.output;
    remove_scratch_dir(dir);
}

TEST(job_control, ctrl_z_then_bg_trains_on_and_fg_takes_keys_again)
{
    const std::string dir = make_scratch_dir();
    write_slow_run(dir);
    job_run j = start_job(dir, true);
    ASSERT_TRUE(started_training(j)) << j.output;
    ASSERT_TRUE(wait_for_raw(j, 5000));
    ASSERT_EQ(write(j.master, "\x1a", 1), 1);  // Ctrl-Z
    ASSERT_TRUE(wait_for_text(j.events, j.event_text, "stopped " + std::to_string(SIGTSTP), 5000)) << j.event_text;
    EXPECT_TRUE(terminal_is_as_started(j)) << "put back before it stops";
    send_command(j, 'b');
    wait_for_text(j.events, j.event_text, "\x01never", 500);  // whatever the shell saw meanwhile
    EXPECT_EQ(j.event_text, "stopped " + std::to_string(SIGTSTP) + "\n") << "bg must not stop it again";
    EXPECT_TRUE(terminal_is_as_started(j));
    ASSERT_TRUE(bring_to_foreground(j));
    end_with_esc(j);
    close_job(j);
    remove_scratch_dir(dir);
}

// --- signals for a job without a terminal ---------------------------------------------

TEST(key_signals, usr1_reports_the_error_and_usr2_ends_the_runs_training)
{
    const std::string dir = make_scratch_dir();
    write_slow_run(dir, "r2 e2 big.pat t.wts t2.wts 100 5 50 500 1 0.0001 0\n");
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();  // no controlling terminal
        const int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, STDIN_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(err[0]);
        if (chdir(dir.c_str()) != 0)
            _exit(99);
        execl(NETTRAIN_PATH, "nettrain", "-e30000", "-d0", "runs", static_cast<char*>(nullptr));
        _exit(98);
    }
    close(err[1]);
    std::string output;
    ASSERT_TRUE(wait_for_text(err[0], output, "Training...", 5000)) << output;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, SIGUSR1);
    EXPECT_TRUE(wait_for_text(err[0], output, "\rIteration ", 5000)) << output;
    kill(pid, SIGUSR2);
    EXPECT_TRUE(wait_for_text(err[0], output, "    5/5 ", 10000)) << "the second run trains: " << output;
    int status = 0;
    waitpid(pid, &status, 0);
    wait_for_text(err[0], output, "\x01never", 300);
    close(err[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << output;
    const std::vector<int> iterations = reported_iterations(output);
    // 0 at the start, the forced report, the first run's last line, then the
    // second run's lines ending at 5 of 5.
    ASSERT_GE(iterations.size(), 4u) << output;
    EXPECT_GT(iterations[1], 0) << output;
    EXPECT_LT(iterations[2], 30000) << output;
    EXPECT_EQ(iterations.back(), 5) << output;
    EXPECT_TRUE(file_exists(dir + "/t.wts"));
    EXPECT_TRUE(file_exists(dir + "/t2.wts"));
    remove_scratch_dir(dir);
}

}  // namespace
