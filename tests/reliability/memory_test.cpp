// A run file of many chained runs (each starting from the weights the one
// before it wrote) leaves the trainer's memory flat: its peak resident size
// after 2,000 runs stays within a small margin of that after 10.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "run_program.h"

extern char** environ;

namespace {

constexpr int NINPUTS = 24;
constexpr int NHIDDEN = 48;
constexpr int NOUTPUTS = 6;
constexpr int NPATTERNS = 12;

std::string weights_of(int run)
{
    std::string name = "w";
    name.append(std::to_string(run % 2)).append(".wts");
    return name;
}

// Run n reads what run n - 1 wrote; the first starts from start.wts.
std::string chained_run_file(int nruns)
{
    std::ostringstream text;
    text << nruns << "\n";
    for (int run = 0; run < nruns; ++run)
        text << "res.out err.out train.pat " << (run == 0 ? std::string("start.wts") : weights_of(run)) << " "
             << weights_of(run + 1) << " " << NPATTERNS << " 3 " << NINPUTS << " " << NHIDDEN << " " << NOUTPUTS
             << " 0.5 0.9\n";
    return text.str();
}

struct measured_run {
    int status = -1;
    long peak_kib = 0;
    std::string stderr_text;
};

// nettrain in dir on runs.txt; its peak resident size from wait4.
measured_run run_measured(const std::string& dir)
{
    measured_run m;
    const std::string err_path = dir + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    // The address sanitizer keeps freed blocks in quarantine, which would
    // hide a flat profile; a small one keeps its checks meaningful.
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0)
            env_text.emplace_back(*e);
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string asan_options = "ASAN_OPTIONS=";
    if (asan != nullptr)
        asan_options.append(asan);
    asan_options.append(":quarantine_size_mb=1");
    env_text.push_back(asan_options);
    std::vector<char*> env;
    for (std::string& e : env_text)
        env.push_back(e.data());
    env.push_back(nullptr);
    std::string program = NETTRAIN_PATH;
    std::string arg0 = "nettrain", arg1 = "runs.txt";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return m;
    }
    posix_spawn_file_actions_destroy(&actions);
    int wstatus = 0;
    rusage usage{};
    if (wait4(pid, &wstatus, 0, &usage) == pid && WIFEXITED(wstatus))
        m.status = WEXITSTATUS(wstatus);
    m.peak_kib = usage.ru_maxrss;
    m.stderr_text = read_text_file(err_path);
    return m;
}

measured_run chained_runs(int nruns)
{
    const std::string dir = make_scratch_dir();
    write_text_file(dir + "/start.wts", weight_text(weight_count(NINPUTS, NHIDDEN, NOUTPUTS)));
    write_text_file(dir + "/train.pat", pattern_text(NPATTERNS, NINPUTS, NOUTPUTS));
    write_text_file(dir + "/runs.txt", chained_run_file(nruns));
    measured_run m = run_measured(dir);
    // The last run's weights are complete.
    const number_count w = count_numbers(read_text_file(dir + "/" + weights_of(nruns)));
    EXPECT_EQ(w.values, weight_count(NINPUTS, NHIDDEN, NOUTPUTS));
    remove_scratch_dir(dir);
    return m;
}

long count_of(const std::string& text, const std::string& word)
{
    long n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

}  // namespace

TEST(Memory, TwoThousandChainedRunsLeaveThePeakFlat)
{
    const measured_run few = chained_runs(10);
    const measured_run many = chained_runs(2000);
    ASSERT_EQ(few.status, 0) << few.stderr_text;
    ASSERT_EQ(many.status, 0) << many.stderr_text.substr(0, 2000);
    EXPECT_EQ(count_of(many.stderr_text, "Training...\n"), 2000);
    // One run's arrays take about 25 KiB; losing them on every run would
    // add some 50 MiB over 2,000 runs.
    std::fprintf(stderr, "peak resident size: %ld KiB after 10 runs, %ld KiB after 2000 runs\n", few.peak_kib,
                 many.peak_kib);
    EXPECT_LE(many.peak_kib, few.peak_kib + 4096);
}
