// nettrain on a pseudo-terminal: raw keys while it trains, and the terminal
// as it was afterwards, however the program ends.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "run_program.h"

namespace {

// 50-500-1 over 100 patterns: long enough to act on it while it trains.
void write_slow_run(const std::string& dir, const std::string& second_run = "")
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
                                       "\nres.out err.out big.pat none.wts t.wts 100 30000 50 500 1 0.0001 0\n" +
                                       second_run);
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

// Reads what the program wrote until it has written `text` or time is up.
bool wait_for_output(pty_run& r, const std::string& text, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (r.output.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        struct pollfd p {r.master, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char buf[512];
            const ssize_t n = read(r.master, buf, sizeof buf);
            if (n <= 0)
                return r.output.find(text) != std::string::npos;
            r.output.append(buf, static_cast<std::size_t>(n));
        }
    }
    return true;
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
    write_slow_run(dir, std::string(e.name) == "status_1"
                            ? "r2 e2 missing.pat none.wts t2.wts 1 1 50 500 1\n"
                            : "");
    struct termios initial {};
    cfmakeraw(&initial);
    initial.c_lflag |= ICANON | ECHO | ISIG;
    initial.c_iflag |= ICRNL;
    initial.c_cc[VINTR] = 3;
    initial.c_cc[VMIN] = 1;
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
                         testing::Values(ending{"normal_end", 0}, ending{"status_1", 1},
                                         ending{"ctrl_c", 128 + SIGINT}, ending{"sigterm", 128 + SIGTERM}),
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

} // namespace
