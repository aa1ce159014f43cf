// Signals while nettrain trains, as a user meets them: nohup and a
// script's background job (signals inherited as ignored) train to the end
// and write every file; a signal that ends the program (Ctrl-C, kill, a
// closed pipe, a resource limit, an exception nobody catches) leaves no
// temporary and the terminal as it was; Ctrl-Z and fg in the middle of
// reading or writing a FIFO lose nothing; the end of a terminal's input is
// no end of the training; and only the main thread takes the signals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "job_shell.h"
#include "launch.h"
#include "run_program.h"

namespace {

// 50-500-1 over 100 patterns: about 0.3 ms an iteration in the release
// build, so a signal finds it training.
constexpr int NIN = 50, NHID = 500, NOUT = 1, NPAT = 100;

std::string slow_patterns(int from, int to)
{
    std::string pat;
    for (int p = from; p < to; ++p) {
        for (int i = 0; i < NIN; ++i)
            pat += (i + p) % 3 ? "0.5 " : "0.25 ";
        pat += "1 " + std::to_string(p) + "\n";
    }
    return pat;
}

// Two runs: the first of `iterations` (its patterns and trained weights
// under the names given), the second of 5 from fresh weights.
void write_runs(const std::string& dir, int iterations, const std::string& patterns = "big.pat",
                const std::string& trained = "t1.wts")
{
    write_text_file(dir + "/big.pat", slow_patterns(0, NPAT));
    write_text_file(dir + "/none.wts", "");
    write_text_file(dir + "/runs", "2\nres1.out err1.out " + patterns + " none.wts " + trained + " 100 " +
                                       std::to_string(iterations) +
                                       " 50 500 1 0.0001 0\nres2.out err2.out big.pat none.wts t2.wts 100 5 50 500 1 "
                                       "0.0001 0\n");
}

// Every file of both runs is there and whole, the first run trained to its
// last iteration.
void expect_every_file(const std::string& dir, int iterations, bool trained_is_file = true)
{
    const std::string err1 = read_text_file(dir + "/err1.out");
    EXPECT_NE(err1.find("\n\n" + std::to_string(iterations) + "  "), std::string::npos) << err1;
    EXPECT_EQ(count_lines(read_text_file(dir + "/res1.out")), NPAT);
    if (trained_is_file) {
        EXPECT_EQ(count_numbers(read_text_file(dir + "/t1.wts")).values, weight_count(NIN, NHID, NOUT));
    }
    EXPECT_NE(read_text_file(dir + "/err2.out").find("\n\n5  "), std::string::npos);
    EXPECT_EQ(count_lines(read_text_file(dir + "/res2.out")), NPAT);
    EXPECT_EQ(count_numbers(read_text_file(dir + "/t2.wts")).values, weight_count(NIN, NHID, NOUT));
}

// What the snapshots left: nothing, or a whole weight set.
void expect_no_part_of_a_file(const std::string& dir)
{
    if (file_exists(dir + "/t1.wts")) {
        EXPECT_EQ(count_numbers(read_text_file(dir + "/t1.wts")).values, weight_count(NIN, NHID, NOUT));
    }
    EXPECT_EQ(hidden_names(dir), std::vector<std::string>{}) << "temporaries left behind";
}

// --- without a terminal ------------------------------------------------------------

enum ending_action {
    SEND_SIGNAL,      // kill with sig once training runs
    CLOSE_PIPE,       // standard error is a pipe whose reader goes away
    LIMIT_FILE_SIZE,  // a file size limit the error file outgrows
    LIMIT_CPU,        // a CPU time limit of a second
    NO_THREAD,        // no thread can be started
    EXIT_WRITING,     // memory runs out (exit) while the snapshot writer creates its file
};

struct ending_case {
    const char* name;
    std::vector<int> ignored;  // inherited as ignored
    ending_action action;
    int sig;
    std::vector<std::string> options;
    int iterations;
    int status;
    bool complete;  // every file written, as without the signal
};

void PrintTo(const ending_case& c, std::ostream* os)
{
    *os << c.name;
}

class ending : public testing::TestWithParam<ending_case> {};

TEST_P(ending, leaves_every_file_or_no_temporary)
{
    const ending_case& c = GetParam();
    const std::string dir = make_scratch_dir();
    write_runs(dir, c.iterations);
    launch l;
    l.dir = dir;
    l.argv = {"nettrain"};
    l.argv.insert(l.argv.end(), c.options.begin(), c.options.end());
    l.argv.push_back("runs");
    l.ignored = c.ignored;
    int pipe_fds[2] = {-1, -1};
    if (c.action == CLOSE_PIPE) {
        ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
        l.stderr_fd = pipe_fds[1];
    }
    if (c.action == LIMIT_FILE_SIZE)
        l.file_size = 8192;
    if (c.action == LIMIT_CPU)
        l.cpu_seconds = 1;
    if (c.action == NO_THREAD) {
        l.preload_shim = true;
        l.env["SHIM_FAIL_THREADS"] = "1";
    }
    if (c.action == EXIT_WRITING) {
        l.preload_shim = true;
        l.env["SHIM_EXIT_WHILE_WRITING"] = "1";
    }
    const pid_t pid = start_launch(l);
    ASSERT_GT(pid, 0);
    if (c.action == CLOSE_PIPE) {
        close(pipe_fds[1]);
        std::string got;
        char buf[256];
        ssize_t n;
        while (got.find("Training...") == std::string::npos && (n = read(pipe_fds[0], buf, sizeof buf)) > 0)
            got.append(buf, static_cast<std::size_t>(n));
        close(pipe_fds[0]);
    } else if (c.action == SEND_SIGNAL) {
        ASSERT_TRUE(wait_for_file_text(dir + "/stderr.txt", "Training...", 30000));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(pid, c.sig);
    }
    const int status = wait_launch(pid, 120000);
    const std::string console = read_text_file(dir + "/stderr.txt");
    EXPECT_EQ(status, c.status) << console;
    if (c.action == NO_THREAD) {
        EXPECT_NE(console.find("nettrain: the writer of the snapshots could not start (Resource temporarily "
                               "unavailable); training goes on without them\n"),
                  std::string::npos)
            << console;
    }
    if (c.action == EXIT_WRITING) {
        const std::string out_of_memory = "Sorry! Not enough memory for nodes\n";
        EXPECT_EQ(console.substr(console.size() - std::min(console.size(), out_of_memory.size())), out_of_memory);
    }
    if (c.complete)
        expect_every_file(dir, c.iterations);
    expect_no_part_of_a_file(dir);
    remove_scratch_dir(dir);
}

const std::vector<std::string> SNAPSHOTS = {"-e100", "-d0", "-w20"};
const std::vector<std::string> LOG_EVERY_ITERATION = {"-e1", "-d0", "-w20"};

INSTANTIATE_TEST_SUITE_P(
    cases, ending,
    testing::Values(
        // nohup: SIGHUP ignored, as closing the ssh session sends it.
        ending_case{"hup_under_nohup", {SIGHUP}, SEND_SIGNAL, SIGHUP, SNAPSHOTS, 2000, 0, true},
        // A script's background job inherits SIGINT and SIGQUIT ignored.
        ending_case{
            "int_to_a_scripts_background_job", {SIGINT, SIGQUIT}, SEND_SIGNAL, SIGINT, SNAPSHOTS, 2000, 0, true},
        ending_case{
            "quit_to_a_scripts_background_job", {SIGINT, SIGQUIT}, SEND_SIGNAL, SIGQUIT, SNAPSHOTS, 2000, 0, true},
        ending_case{"int", {}, SEND_SIGNAL, SIGINT, SNAPSHOTS, 20000, 128 + SIGINT, false},
        ending_case{"term", {}, SEND_SIGNAL, SIGTERM, SNAPSHOTS, 20000, 128 + SIGTERM, false},
        ending_case{"hup", {}, SEND_SIGNAL, SIGHUP, SNAPSHOTS, 20000, 128 + SIGHUP, false},
        ending_case{"quit", {}, SEND_SIGNAL, SIGQUIT, SNAPSHOTS, 20000, 128 + SIGQUIT, false},
        // nettrain runs 2>&1 | head
        ending_case{"pipe", {}, CLOSE_PIPE, SIGPIPE, SNAPSHOTS, 20000, 128 + SIGPIPE, false},
        ending_case{"file_size_limit", {}, LIMIT_FILE_SIZE, SIGXFSZ, LOG_EVERY_ITERATION, 20000, 128 + SIGXFSZ, false},
        ending_case{"cpu_time_limit", {}, LIMIT_CPU, SIGXCPU, SNAPSHOTS, 20000, 128 + SIGXCPU, false},
        // No thread can start: one thread trains, without snapshots.
        ending_case{"thread_cannot_start", {}, NO_THREAD, 0, SNAPSHOTS, 2000, 0, true},
        // The exit waits for the writer: no temporary of it comes after the
        // exit's cleanup.
        ending_case{"exit_while_the_snapshot_writer_works", {}, EXIT_WRITING, 0, SNAPSHOTS, 20000, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The snapshot writer and the epoch's worker threads block every signal the
// program handles, so that the main thread alone takes them.
TEST(threads, only_the_main_thread_takes_signals)
{
    const std::string dir = make_scratch_dir();
    write_runs(dir, 20000);
    launch l;
    l.dir = dir;
    l.argv = {"nettrain", "-e100", "-d0", "-w5", "runs"};
    l.env["OMP_NUM_THREADS"] = "4";
    const pid_t pid = start_launch(l);
    ASSERT_TRUE(wait_for_file_text(dir + "/stderr.txt", "Training...", 30000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int handled[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE, SIGXFSZ,
                           SIGXCPU, SIGUSR1, SIGUSR2, SIGTSTP, SIGCONT};
    int others = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(tasks.c_str());
    ASSERT_NE(d, nullptr);
    while (dirent* e = readdir(d)) {
        const std::string tid = e->d_name;
        if (tid == "." || tid == ".." || tid == std::to_string(pid))
            continue;
        ++others;
        std::ifstream status(tasks + "/" + tid + "/status");
        std::string line;
        unsigned long long blocked = 0;
        while (std::getline(status, line))
            if (line.rfind("SigBlk:", 0) == 0)
                blocked = std::stoull(line.substr(7), nullptr, 16);
        for (int sig : handled)
            EXPECT_NE(blocked & (1ULL << (sig - 1)), 0u) << "thread " << tid << " takes signal " << sig;
    }
    closedir(d);
    EXPECT_GE(others, 1) << "the snapshot writer runs";
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_launch(pid, 60000), 128 + SIGTERM);
    remove_scratch_dir(dir);
}

// --- on a terminal -----------------------------------------------------------------

enum fifo_role { NO_FIFO, FIFO_PATTERNS, FIFO_TRAINED };
enum pty_action {
    CTRL_C_THEN_ESC,  // Ctrl-C, then Esc ends the first run's training
    HANG_UP,          // the terminal goes away (the ssh session closes)
    CTRL_Z_ON_FIFO,   // Ctrl-Z while the FIFO waits, then fg
    WAIT,             // until a limit or the shim ends it
};

struct pty_case {
    const char* name;
    bool job;                  // run by a job-control shell (Ctrl-Z stops it, fg goes on)
    std::vector<int> ignored;  // inherited as ignored
    long cpu_seconds;
    bool no_thread;
    fifo_role fifo;
    pty_action action;
    int iterations;
    int status;
    bool complete;
    bool check_terminal;
};

void PrintTo(const pty_case& c, std::ostream* os)
{
    *os << c.name;
}

struct pty_run {
    pid_t pid = -1;  // the program, or the shell that runs it as a job
    int master = -1;
    int events = -1;  // the shell's "stopped N" and "exited N" lines
    std::string output;
    std::string event_text;
};

pty_run start_on_pty(const launch& l, bool job)
{
    std::vector<std::string> args = l.argv;
    std::vector<std::string> env = launch_environment(l);
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);
    int events[2] = {-1, -1};
    if (job && pipe(events) != 0)
        return {};
    struct termios t = shell_terminal_modes();
    pty_run r;
    r.pid = forkpty(&r.master, nullptr, &t, nullptr);
    if (r.pid == 0) {
        if (!job)
            exec_launch(l, argv.data(), envp.data());
        // A job-control shell in miniature: the program in a process group
        // of its own in the foreground; a stop is answered by fg.
        close(events[0]);
        signal(SIGTTOU, SIG_IGN);
        const pid_t child = fork();
        if (child == 0) {
            setpgid(0, 0);
            tcsetpgrp(STDIN_FILENO, getpgrp());
            signal(SIGTTOU, SIG_DFL);
            exec_launch(l, argv.data(), envp.data());
        }
        setpgid(child, child);
        tcsetpgrp(STDIN_FILENO, child);
        for (;;) {
            int status = 0;
            if (waitpid(child, &status, WUNTRACED) != child)
                _exit(1);
            char line[32];
            const int n = job_event_line(status, line);
            if (write(events[1], line, static_cast<std::size_t>(n)) != n || !WIFSTOPPED(status))
                _exit(0);
            usleep(50000);
            tcsetpgrp(STDIN_FILENO, child);
            kill(-child, SIGCONT);
        }
    }
    if (job) {
        close(events[1]);
        r.events = events[0];
    }
    return r;
}

// Reads what is there from fd into text, waiting up to ms for something.
void read_some(int fd, std::string& text, int ms)
{
    struct pollfd p {
        fd, POLLIN, 0
    };
    if (fd >= 0 && poll(&p, 1, ms) > 0) {
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            text.append(buf, static_cast<std::size_t>(n));
    }
}

bool wait_for_output(pty_run& r, const std::string& text, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (r.output.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        read_some(r.master, r.output, 20);
    }
    return true;
}

// The program's exit status (from the shell's report for a job), -1 when
// it did not end in time.
int wait_pty_end(pty_run& r, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (r.events >= 0) {
            read_some(r.events, r.event_text, 0);
            const std::size_t at = r.event_text.find("exited ");
            if (at != std::string::npos) {
                waitpid(r.pid, nullptr, 0);
                return std::atoi(r.event_text.c_str() + at + 7);
            }
        } else {
            int wstatus = 0;
            if (waitpid(r.pid, &wstatus, WNOHANG) == r.pid)
                return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(r.pid, SIGKILL);
            waitpid(r.pid, nullptr, 0);
            return -1;
        }
        read_some(r.master, r.output, 10);
    }
}

class on_a_terminal : public testing::TestWithParam<pty_case> {};

TEST_P(on_a_terminal, nothing_is_lost)
{
    const pty_case& c = GetParam();
    const std::string dir = make_scratch_dir();
    const std::string fifo = c.fifo == FIFO_PATTERNS ? "fifo.pat" : "fifo.wts";
    write_runs(dir, c.iterations, c.fifo == FIFO_PATTERNS ? fifo : "big.pat", c.fifo == FIFO_TRAINED ? fifo : "t1.wts");
    if (c.fifo != NO_FIFO) {
        ASSERT_EQ(mkfifo((dir + "/" + fifo).c_str(), 0644), 0);
    }

    // The other end of the FIFO: the patterns written with a pause in the
    // middle, or the trained weights read after a pause.
    std::atomic<bool> paused{false};
    std::string fifo_text;
    std::thread other_end;
    if (c.fifo == FIFO_PATTERNS)
        other_end = std::thread([&] {
            // A reader that went early is a failure to see, not the end of
            // the tests.
            sigset_t pipe_signal;
            sigemptyset(&pipe_signal);
            sigaddset(&pipe_signal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
            const int fd = open((dir + "/" + fifo).c_str(), O_WRONLY);
            const std::string first = slow_patterns(0, NPAT / 2), rest = slow_patterns(NPAT / 2, NPAT);
            bool ok = write(fd, first.data(), first.size()) == static_cast<ssize_t>(first.size());
            paused = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            ok = ok && write(fd, rest.data(), rest.size()) == static_cast<ssize_t>(rest.size());
            EXPECT_TRUE(ok) << "the reader went before all patterns were written";
            close(fd);
        });
    if (c.fifo == FIFO_TRAINED)
        other_end = std::thread([&] {
            const int fd = open((dir + "/" + fifo).c_str(), O_RDONLY);
            paused = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            char buf[65536];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0)
                fifo_text.append(buf, static_cast<std::size_t>(n));
            close(fd);
        });

    launch l;
    l.dir = dir;
    l.argv = {"nettrain", "-e100", "-d0", "runs"};
    l.stdin_path = "";
    l.stderr_fd = -2;
    l.ignored = c.ignored;
    l.cpu_seconds = c.cpu_seconds;
    if (c.no_thread) {
        l.argv.insert(l.argv.begin() + 1, "-w20");
        l.preload_shim = true;
        l.env["SHIM_FAIL_THREADS"] = "1";
    }
    pty_run r = start_on_pty(l, c.job);
    ASSERT_GT(r.pid, 0);
    if (c.action == CTRL_Z_ON_FIFO) {
        while (!paused)
            read_some(r.master, r.output, 10);
        // The program now waits on the FIFO.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ASSERT_EQ(write(r.master, "\x1a", 1), 1);
    } else if (c.action != WAIT) {
        ASSERT_TRUE(wait_for_output(r, "Training...", 30000)) << r.output;
    }
    if (c.action == CTRL_C_THEN_ESC) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(write(r.master, "\x03", 1), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(write(r.master, "\033", 1), 1);
    }
    if (c.action == HANG_UP) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        close(r.master);
        r.master = -1;
    }
    const int status = wait_pty_end(r, 120000);
    if (other_end.joinable())
        other_end.join();
    EXPECT_EQ(status, c.status) << r.output;
    if (c.complete) {
        // After Esc the first run ends early; otherwise it trains to the end.
        if (c.action == CTRL_C_THEN_ESC) {
            EXPECT_EQ(count_numbers(read_text_file(dir + "/t1.wts")).values, weight_count(NIN, NHID, NOUT));
            EXPECT_EQ(count_numbers(read_text_file(dir + "/t2.wts")).values, weight_count(NIN, NHID, NOUT));
        } else {
            expect_every_file(dir, c.iterations, c.fifo != FIFO_TRAINED);
        }
    }
    if (c.fifo == FIFO_TRAINED) {
        EXPECT_EQ(count_numbers(fifo_text).values, weight_count(NIN, NHID, NOUT));
    }
    if (c.action == CTRL_Z_ON_FIFO) {
        EXPECT_NE(r.event_text.find("stopped " + std::to_string(SIGTSTP)), std::string::npos) << r.event_text;
    }
    EXPECT_EQ(r.output.find("can't"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("patterns read"), std::string::npos) << r.output;
    if (c.check_terminal) {
        struct termios after {};
        ASSERT_EQ(tcgetattr(r.master, &after), 0);
        const struct termios before = shell_terminal_modes();
        EXPECT_EQ(after.c_lflag, before.c_lflag) << "the terminal left changed";
        EXPECT_EQ(after.c_iflag, before.c_iflag);
    }
    if (c.status != 0)
        expect_no_part_of_a_file(dir);
    if (r.master >= 0)
        close(r.master);
    if (r.events >= 0)
        close(r.events);
    remove_scratch_dir(dir);
}

INSTANTIATE_TEST_SUITE_P(
    cases, on_a_terminal,
    testing::Values(
        // trap '' INT: Ctrl-C does not stop it.
        pty_case{"ctrl_c_ignored", false, {SIGINT}, 0, false, NO_FIFO, CTRL_C_THEN_ESC, 20000, 0, true, true},
        // The terminal goes away under a program that ignores SIGHUP: no
        // more keys, and the training goes on to its end.
        pty_case{"hang_up_ignored", false, {SIGHUP}, 0, false, NO_FIFO, HANG_UP, 2000, 0, true, false},
        pty_case{"cpu_time_limit", false, {}, 1, false, NO_FIFO, WAIT, 20000, 128 + SIGXCPU, false, true},
        pty_case{"thread_cannot_start", false, {}, 0, true, NO_FIFO, WAIT, 2000, 0, true, true},
        pty_case{
            "ctrl_z_and_fg_while_reading_a_fifo", true, {}, 0, false, FIFO_PATTERNS, CTRL_Z_ON_FIFO, 50, 0, true, true},
        pty_case{
            "ctrl_z_and_fg_while_writing_a_fifo", true, {}, 0, false, FIFO_TRAINED, CTRL_Z_ON_FIFO, 50, 0, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
