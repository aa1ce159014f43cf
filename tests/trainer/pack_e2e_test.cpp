// nettrain --pack against nettrain alone: each job's run file run by hand
// in its own directory, then all of them in one pack on copies of the same
// directories; every file of every job, its messages and its exit status
// (the pack's status file) must come out the same, byte for byte, and the
// pack's exit status be the worst of them, on one thread and on four.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

// Numbers for the files: the same every run.
struct number_source {
    uint64_t state;
};

double next_number(number_source& s, double lo, double hi)
{
    s.state = s.state * 6364136223846793005ull + 1442695040888963407ull;
    return lo + (hi - lo) * static_cast<double>(s.state >> 11) / 9007199254740992.0;
}

// np patterns of ni inputs and no outputs (one of them 1), each with its tag.
std::string pattern_text(int np, int ni, int no, uint64_t seed)
{
    number_source s{seed};
    std::string t;
    char buf[32];
    for (int p = 0; p < np; ++p) {
        for (int i = 0; i < ni; ++i) {
            std::snprintf(buf, sizeof buf, "%.4f ", next_number(s, 0.0, 1.0));
            t += buf;
        }
        const int hot = static_cast<int>(next_number(s, 0.0, no));
        for (int k = 0; k < no; ++k)
            t += k == hot ? "1 " : "0 ";
        t += std::to_string(p) + "\n";
    }
    return t;
}

std::string weight_text(int ni, int nh, int no, uint64_t seed)
{
    number_source s{seed};
    std::string t;
    char buf[32];
    const int count = nh * (ni + 1) + no * (nh + 1);
    for (int w = 0; w < count; ++w) {
        std::snprintf(buf, sizeof buf, "%.5f\n", next_number(s, -0.5, 0.5));
        t += buf;
    }
    return t;
}

constexpr int NI = 6, NO = 3;

// write_text_file, its directories made first.
void write_file(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    write_text_file(path, text);
}

// A training run on ../../train.pat and its test run on ../../test.pat, as
// a sweep's job has them.
std::string train_and_test(int nh, int iterations, const std::string& eta_alpha, int npatterns = 40)
{
    const std::string shape = " " + std::to_string(NI) + " " + std::to_string(nh) + " " + std::to_string(NO) + " ";
    return "2\nres1.out err1.out ../../train.pat start.wts train1.wts " + std::to_string(npatterns) + " " +
           std::to_string(iterations) + shape + eta_alpha +
           "\nres2.out /dev/null ../../test.pat train1.wts /dev/null 15 1" + shape + "0 0\n";
}

struct pack_job {
    std::string name;                  // its directory under jobs/
    std::vector<std::string> options;  // before its run file in the pack
    std::map<std::string, std::string> files;
};

pack_job job(const std::string& name, std::vector<std::string> options, int nh, const std::string& run, uint64_t seed)
{
    return {name, std::move(options), {{"run.txt", run}, {"start.wts", weight_text(NI, nh, NO, seed)}}};
}

struct pack_case {
    std::string name;
    std::vector<pack_job> jobs;
    bool messages_file = true;  // -mmessages, else the pack's standard error stream
    // Jobs that stop at their goals, in this order, the first before the
    // second and so on, all before their last iteration (the case checks
    // itself).
    std::vector<std::string> early = {};
};

// The iteration a job's training run ended at: the last line of err1.out.
int last_iteration(const std::string& error_text)
{
    const std::vector<std::string> lines = lines_of(error_text);
    return lines.empty() ? -1 : std::stoi(lines.back());
}

void PrintTo(const pack_case& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<pack_case> cases()
{
    std::vector<pack_case> c;
    // Shapes, settings, rules and errors of every kind side by side; the
    // options carry over from one run file to the next, as nettrain's
    // do from left to right; one job on patterns of its own, one whose
    // pattern file holds fewer patterns than its run says.
    pack_job own = job("own", {"-e3"}, 5, "", 6);
    own.files["run.txt"] = "1\nres.out err.out own.pat start.wts t.wts 30 40 6 5 3 0.2 0.5\n";
    own.files["own.pat"] = pattern_text(30, NI, NO, 99);
    c.push_back({"mixed_shapes_settings_and_rules",
                 {job("bp_small", {"-d0.001"}, 2, train_and_test(2, 120, "0.5 0.9"), 1),
                  job("adam", {"-radam"}, 7, train_and_test(7, 90, "0.01 0.9"), 2),
                  job("rprop_ce", {"-rrprop", "-xce"}, 13, train_and_test(13, 80, "0.05 0"), 3),
                  job("bp_wide", {"-rbp", "-xmse", "-e7"}, 40, train_and_test(40, 60, "0.1 0.5"), 4),
                  job("short_file", {}, 3, train_and_test(3, 50, "0.3 0.2", 45), 5), own}});

    // Goals reached early, at different epochs, while the others go on;
    // runs that fail as nettrain's would, each ending its own run file.
    pack_job no_start = job("no_start", {"-d0.001"}, 4, train_and_test(4, 100, "0.2 0.5"), 11);
    no_start.files.erase("start.wts");
    pack_job short_runs = job("run_file_ends", {}, 4, train_and_test(4, 30, "0.2 0.5"), 12);
    short_runs.files["run.txt"][0] = '3';
    pack_job bad_line = job("bad_count", {}, 4, "", 13);
    bad_line.files["run.txt"] = "1\nres.out err.out ../../train.pat start.wts t.wts 40 99999 6 4 3 0.2 0.5\n";
    pack_job no_run_file = job("no_run_file", {}, 4, "", 14);
    no_run_file.files.erase("run.txt");
    c.push_back({"goals_and_failures",
                 {job("goal_soon", {"-d0.2", "-e1"}, 6, train_and_test(6, 200, "0.3 0.5"), 15),
                  job("goal_later", {"-d0.185"}, 9, train_and_test(9, 200, "0.2 0.5"), 16), no_start,
                  job("goes_on", {"-d0.001", "-e10"}, 8, train_and_test(8, 150, "0.1 0.5"), 17), short_runs, bad_line,
                  no_run_file},
                 true,
                 {"goal_soon", "goal_later"}});

    // Without -m a lone job's messages are the pack's.
    c.push_back({"one_job_messages_on_standard_error",
                 {job("only", {"-e5", "-d0.001"}, 5, train_and_test(5, 40, "0.2 0.5"), 21)},
                 false});
    return c;
}

class pack_as_alone : public testing::TestWithParam<std::tuple<pack_case, int>> {};

TEST_P(pack_as_alone, every_job_same_bytes)
{
    const pack_case& c = std::get<0>(GetParam());
    const std::string threads = std::to_string(std::get<1>(GetParam()));
    const std::map<std::string, std::string> env = {{"OMP_NUM_THREADS", threads}};
    const std::string dir = make_scratch_dir();
    for (const std::string side : {"alone", "packed"}) {
        write_file(dir + "/" + side + "/train.pat", pattern_text(40, NI, NO, 7));
        write_file(dir + "/" + side + "/test.pat", pattern_text(15, NI, NO, 8));
        for (const pack_job& j : c.jobs) {
            std::filesystem::create_directories(dir + "/" + side + "/jobs/" + j.name);
            for (const auto& [name, text] : j.files)
                write_file(dir + "/" + side + "/jobs/" + j.name + "/" + name, text);
        }
    }

    // Alone: each job with the options the pack gives it (those of the jobs
    // before it, then its own), its messages kept beside its files.
    int alone_status = 0;
    std::string alone_messages;
    std::vector<std::string> options, pack_args = {"--pack", "-sstatus"};
    if (c.messages_file)
        pack_args.push_back("-mmessages");
    for (const pack_job& j : c.jobs) {
        options.insert(options.end(), j.options.begin(), j.options.end());
        std::vector<std::string> args = options;
        args.push_back("run.txt");
        const std::string job_dir = dir + "/alone/jobs/" + j.name;
        const program_run r = run_program(NETTRAIN_PATH, args, job_dir, "", env, "nettrain");
        alone_status = std::max(alone_status, r.status);
        if (c.messages_file)
            write_text_file(job_dir + "/messages", r.stderr_text);
        // The status nettrain ended with, as the pack writes it.
        write_text_file(job_dir + "/status", std::to_string(r.status) + "\n");
        alone_messages += r.stderr_text;
        pack_args.insert(pack_args.end(), j.options.begin(), j.options.end());
        pack_args.push_back("jobs/" + j.name + "/run.txt");
    }

    const program_run r = run_program(NETTRAIN_PATH, pack_args, dir + "/packed", "", env, "nettrain");
    EXPECT_EQ(r.status, alone_status);
    EXPECT_EQ(r.stderr_text, c.messages_file ? "" : alone_messages);
    EXPECT_EQ(r.stdout_text, "");
    const std::map<std::string, std::string> alone = tree_of(dir + "/alone/jobs");
    const std::map<std::string, std::string> packed = tree_of(dir + "/packed/jobs");
    for (const auto& [name, text] : alone) {
        const auto it = packed.find(name);
        if (it == packed.end())
            ADD_FAILURE() << name << " is missing from the pack's files";
        else
            EXPECT_TRUE(it->second == text) << name << " differs:\n"
                                            << text.substr(0, 600) << "\n---\n"
                                            << it->second.substr(0, 600);
    }
    for (const auto& [name, text] : packed)
        EXPECT_TRUE(alone.count(name) == 1) << name << " made by the pack alone";
    int before = 0;
    for (const std::string& name : c.early) {
        const int at = last_iteration(alone.count(name + "/err1.out") == 1 ? alone.at(name + "/err1.out") : "");
        EXPECT_GT(at, before) << name;
        EXPECT_LT(at, 200) << name << ":\n"
                           << (alone.count(name + "/err1.out") == 1 ? alone.at(name + "/err1.out") : "");
        before = at;
    }
    // The cases are meant to train: some job wrote trained weights.
    EXPECT_TRUE(alone.count(c.jobs[0].name + "/train1.wts") == 1 || alone.count(c.jobs[0].name + "/t.wts") == 1);
    remove_scratch_dir(dir);
}

INSTANTIATE_TEST_SUITE_P(cases, pack_as_alone, testing::Combine(testing::ValuesIn(cases()), testing::Values(1, 4)),
                         [](const testing::TestParamInfo<std::tuple<pack_case, int>>& info) {
                             return std::get<0>(info.param).name + "_" + std::to_string(std::get<1>(info.param)) +
                                    "_threads";
                         });

struct refusal_case {
    std::string name;
    std::vector<std::string> args;
    std::string console;
};

void PrintTo(const refusal_case& c, std::ostream* os)
{
    *os << c.name;
}

class pack_refuses : public testing::TestWithParam<refusal_case> {};

TEST_P(pack_refuses, with_a_message)
{
    const refusal_case& c = GetParam();
    const std::string dir = make_scratch_dir();
    write_text_file(dir + "/run.txt", "0\n");
    const program_run r = run_program(NETTRAIN_PATH, c.args, dir, "", {}, "nettrain");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, c.console);
    EXPECT_EQ(tree_of(dir), (std::map<std::string, std::string>{{"run.txt", "0\n"}}));
    remove_scratch_dir(dir);
}

INSTANTIATE_TEST_SUITE_P(cases, pack_refuses,
                         testing::Values(refusal_case{"snapshots",
                                                      {"--pack", "run.txt", "-w5", "run.txt"},
                                                      "nettrain: -w: no snapshots with --pack\n"},
                                         refusal_case{"help_among_run_files",
                                                      {"--pack", "run.txt", "--help", "run.txt"},
                                                      "nettrain: --help and --version come before the run files\n"},
                                         refusal_case{"bad_rule_between_run_files",
                                                      {"--pack", "run.txt", "-rsgd", "run.txt"},
                                                      "nettrain: -rsgd: the rule must be bp, adam or rprop\n"}),
                         [](const testing::TestParamInfo<refusal_case>& info) { return info.param.name; });

// A directory that cannot be opened ends only its run file, with the
// message on the pack's standard error stream.
TEST(pack, missing_directory_ends_its_run_file_alone)
{
    const std::string dir = make_scratch_dir();
    write_file(dir + "/a/run.txt", "0\n");
    const program_run r = run_program(
        NETTRAIN_PATH, {"--pack", "-mmessages", "-sstatus", "nowhere/run.txt", "a/run.txt"}, dir, "", {}, "nettrain");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, "nettrain: can't open file nowhere\n");
    EXPECT_EQ(tree_of(dir + "/a"),
              (std::map<std::string, std::string>{{"messages", ""}, {"run.txt", "0\n"}, {"status", "0\n"}}));
    remove_scratch_dir(dir);
}

}  // namespace
