// Inputs that are not plain files, run through the three programs as a user
// would: endless devices and FIFOs are read only as far as needed, under a
// memory limit; a directory as an input is a read error, reported; and the
// export refuses to write a picture over what it reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "run_program.h"

extern char** environ;

namespace {

const std::string TESTED = "Testing\nIteration     0/0      Error 0.500000\n";
const std::string NONE_READ = "nettrain:  0 out of 4 patterns read\nTesting\nIteration     0/0      Error 0.000000\n";

// Address space for one program run. The sanitizer build reserves far more
// than any limit could allow, so there only the resident peak is held to
// the bound.
constexpr long LIMIT_MIB = 1024;
constexpr long PEAK_BOUND_KIB = 400 * 1024;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool LIMIT_ADDRESS_SPACE = false;
#else
constexpr bool LIMIT_ADDRESS_SPACE = true;
#endif

struct measured_run {
    int status = -1;  // exit status, or 128 + signal
    long peak_kib = 0;
    std::string stderr_text;
};

// Keeps writing the text ("y\n" as `yes` does) into the FIFO until its
// reader goes.
pid_t start_yes(const std::string& fifo, const std::string& unit)
{
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        const int fd = open(fifo.c_str(), O_WRONLY);
        char text[4096];
        for (std::size_t i = 0; i < sizeof text; ++i)
            text[i] = unit[i % unit.size()];
        while (fd >= 0 && write(fd, text, sizeof text) > 0) {
        }
        _exit(0);
    }
    return pid;
}

// program with argv in dir, standard input from a file of keys, under the
// memory limit and with no display; its status, peak and standard error.
measured_run run_limited(const std::string& program, const std::vector<std::string>& argv, const std::string& dir,
                         const std::string& keys)
{
    write_text_file(dir + "/keys.in", keys);
    const std::string err_path = dir + "/stderr.txt";
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0)
            env_text.emplace_back(*e);
    std::vector<char*> env;
    for (std::string& e : env_text)
        env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> arg_ptrs;
    for (std::string& a : args)
        arg_ptrs.push_back(a.data());
    arg_ptrs.push_back(nullptr);

    measured_run m;
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        const int in = open("keys.in", O_RDONLY);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(err, 2) < 0)
            _exit(126);
        if (LIMIT_ADDRESS_SPACE) {
            rlimit limit{static_cast<rlim_t>(LIMIT_MIB) << 20, static_cast<rlim_t>(LIMIT_MIB) << 20};
            setrlimit(RLIMIT_AS, &limit);
        }
        execve(program.c_str(), arg_ptrs.data(), env.data());
        _exit(127);
    }
    // A reader that never stops would hang the suite: a minute at most.
    int wstatus = 0;
    rusage usage{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (wait4(pid, &wstatus, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            wait4(pid, &wstatus, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    m.peak_kib = usage.ru_maxrss;
    m.stderr_text = read_text_file(err_path);
    return m;
}

struct input_case {
    std::string name;
    std::string program;  // NETTRAIN_PATH, WTBOX_PATH or EXPORT_PATH
    std::vector<std::string> argv;
    std::map<std::string, std::string> files;  // a name ending in "/" is a directory
    std::string fifo;                          // a FIFO fed by "yes", or none
    std::string keys;
    int status;
    std::string console;
    std::map<std::string, std::string> unchanged = {};  // files that must read the same afterwards
    std::string fifo_unit = "y\n";                      // what the FIFO repeats
};

void PrintTo(const input_case& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<input_case> cases()
{
    const std::map<std::string, std::string> xor_files = {{"xor.pat", XOR_PAT}, {"w.wts", XOR_WTS}};
    auto with = [&](std::map<std::string, std::string> extra) {
        std::map<std::string, std::string> f = xor_files;
        f.insert(extra.begin(), extra.end());
        return f;
    };
    auto run = [](const std::string& patterns, const std::string& weights) {
        return "1\nres.out err.out " + patterns + " " + weights + " t.wts 4 0 2 2 1 0 0\n";
    };
    const std::string T = NETTRAIN_PATH, V = WTBOX_PATH, X = EXPORT_PATH;
    return {
        // Endless inputs: the first byte that is not a number ends reading.
        {"trainer_weights_from_dev_zero",
         T,
         {"nettrain", "runs"},
         with({{"runs", run("xor.pat", "/dev/zero")}}),
         "",
         "",
         0,
         TESTED},
        {"trainer_patterns_from_dev_zero",
         T,
         {"nettrain", "runs"},
         with({{"runs", run("/dev/zero", "w.wts")}}),
         "",
         "",
         0,
         NONE_READ},
        {"trainer_weights_from_a_fifo",
         T,
         {"nettrain", "runs"},
         with({{"runs", run("xor.pat", "fifo")}}),
         "fifo",
         "",
         0,
         TESTED},
        {"trainer_patterns_from_a_fifo",
         T,
         {"nettrain", "runs"},
         with({{"runs", run("fifo", "w.wts")}}),
         "fifo",
         "",
         0,
         NONE_READ},
        // Endless digits: one number longer than any a reader converts,
        // which does not convert.
        {"trainer_weights_endless_digits",
         T,
         {"nettrain", "runs"},
         with({{"runs", run("xor.pat", "fifo")}}),
         "fifo",
         "",
         0,
         TESTED,
         {},
         "1"},
        {"trainer_patterns_endless_digits",
         T,
         {"nettrain", "runs"},
         with({{"runs", run("fifo", "w.wts")}}),
         "fifo",
         "",
         0,
         NONE_READ,
         {},
         "1"},
        {"viewer_data_endless_digits", V, {"wtbox", "fifo", "2", "2", "1"}, xor_files, "fifo", "q", 0, "", {}, "1"},
        {"viewer_settings_from_dev_zero",
         V,
         {"wtbox", "-f/dev/zero", "w.wts", "2", "2", "1"},
         xor_files,
         "",
         "q",
         0,
         ""},
        {"viewer_data_from_dev_zero", V, {"wtbox", "/dev/zero", "2", "2", "1"}, xor_files, "", "q", 0, ""},
        {"viewer_settings_from_a_fifo", V, {"wtbox", "-ffifo", "w.wts", "2", "2", "1"}, xor_files, "fifo", "q", 0, ""},
        {"export_settings_from_dev_zero",
         X,
         {"wtbox-export", "-f/dev/zero", "-oout.png", "-g", "w.wts", "2", "2", "1"},
         xor_files,
         "",
         "",
         0,
         ""},
        {"export_data_from_dev_zero",
         X,
         {"wtbox-export", "-oout.png", "-g", "/dev/zero", "2", "2", "1"},
         xor_files,
         "",
         "",
         0,
         ""},
        // A directory is a read error, not an empty file.
        {"trainer_weights_a_directory",
         T,
         {"nettrain", "runs"},
         with({{"runs", run("xor.pat", "d")}, {"d/", ""}}),
         "",
         "",
         1,
         "nettrain: can't read file d\n"},
        {"viewer_data_a_directory",
         V,
         {"wtbox", "d", "2", "2", "1"},
         with({{"d/", ""}}),
         "",
         "q",
         1,
         "wtbox: can't read file d\n"},
        {"viewer_settings_a_directory",
         V,
         {"wtbox", "-fd", "w.wts", "2", "2", "1"},
         with({{"d/", ""}}),
         "",
         "q",
         1,
         "wtbox: can't read file d\n"},
        {"export_data_a_directory",
         X,
         {"wtbox-export", "d", "2", "2", "1"},
         with({{"d/", ""}}),
         "",
         "",
         1,
         "wtbox-export: can't read file d\n"},
        // A picture over a directory fails and leaves it there.
        {"export_picture_over_a_directory",
         X,
         {"wtbox-export", "-opictures", "-g", "w.wts", "2", "2", "1"},
         with({{"pictures/", ""}, {"pictures/keep", "kept"}}),
         "",
         "",
         1,
         "wtbox-export: can't write file pictures\n",
         {{"pictures/keep", "kept"}}},
        // No picture over the files it reads.
        {"export_default_png_over_its_data",
         X,
         {"wtbox-export", "net.png", "2", "2", "1"},
         {{"net.png", XOR_WTS}},
         "",
         "",
         1,
         "wtbox-export: the picture file net.png is the same file as the data file net.png\n",
         {{"net.png", XOR_WTS}}},
        {"export_svg_over_its_data",
         X,
         {"wtbox-export", "-o", "-g./w.wts", "w.wts", "2", "2", "1"},
         xor_files,
         "",
         "",
         1,
         "wtbox-export: the picture file ./w.wts is the same file as the data file w.wts\n",
         {{"w.wts", XOR_WTS}}},
        {"export_png_over_its_settings",
         X,
         {"wtbox-export", "-fmy.ini", "-omy.ini", "-g", "w.wts", "2", "2", "1"},
         with({{"my.ini", "FONT = 0\n"}}),
         "",
         "",
         1,
         "wtbox-export: the picture file my.ini is the same file as the settings file my.ini\n",
         {{"my.ini", "FONT = 0\n"}}},
        {"export_png_over_the_default_settings",
         X,
         {"wtbox-export", "-owtbox.ini", "-g", "w.wts", "2", "2", "1"},
         with({{"wtbox.ini", "FONT = 0\n"}}),
         "",
         "",
         1,
         "wtbox-export: the picture file wtbox.ini is the same file as the settings file wtbox.ini\n",
         {{"wtbox.ini", "FONT = 0\n"}}},
    };
}

class input_files : public testing::TestWithParam<input_case> {};

TEST_P(input_files, read_as_far_as_needed)
{
    const input_case& c = GetParam();
    const std::string dir = make_scratch_dir();
    for (const auto& [name, text] : c.files) {
        if (name.back() == '/')
            ASSERT_EQ(mkdir((dir + "/" + name).c_str(), 0755), 0) << name;
        else
            write_text_file(dir + "/" + name, text);
    }
    pid_t yes = -1;
    if (!c.fifo.empty()) {
        ASSERT_EQ(mkfifo((dir + "/" + c.fifo).c_str(), 0644), 0);
        yes = start_yes(dir + "/" + c.fifo, c.fifo_unit);
    }
    const measured_run r = run_limited(c.program, c.argv, dir, c.keys);
    if (yes > 0) {
        kill(yes, SIGKILL);
        waitpid(yes, nullptr, 0);
    }
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.stderr_text, c.console);
    EXPECT_LT(r.peak_kib, PEAK_BOUND_KIB);
    for (const auto& [name, text] : c.unchanged)
        EXPECT_EQ(read_text_file(dir + "/" + name), text) << name;
    remove_scratch_dir(dir);
}

INSTANTIATE_TEST_SUITE_P(cases, input_files, testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
