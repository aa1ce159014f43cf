// The pack trainer in this process on every instruction-set target this
// machine runs, at one thread and at four: jobs of mixed shapes, rules,
// errors and goals, each run alone as nettrain runs a run file (in its
// directory, its messages kept) and then all of them as one pack on a copy
// of the same directories; every file must come out the same, byte for
// byte. Among the jobs, eight networks wide enough together that the
// packed products take several threads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <hwy/targets.h>
#include <omp.h>

#include "fast_epoch.h"
#include "keyboard.h"
#include "pack_epoch.h"
#include "pack_trainer.h"
#include "program_name.h"
#include "run_sequence.h"
#include "team_size.h"

namespace {

namespace fs = std::filesystem;

// Writes two identical trees of job directories, runs the jobs of one singly through run_sequence
// and those of the other together through run_pack, then compares all files under both. Fixed
// seeds feed the pattern and weight texts, so make_jobs gives both trees the same input. The
// single runs need in_directory, because their run files name files relative to the job; the pack
// gets full paths. Keyboard source, Highway target, tuning and thread count are process-wide, so
// the test sets them before any job runs.
uint64_t next_bits(uint64_t& state)
{
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 11;
}

double next_number(uint64_t& state, double lo, double hi)
{
    // next_bits returns 53 bits and the divisor is 2^53, so the fraction is exact in a double and
    // stays below 1.
    return lo + (hi - lo) * static_cast<double>(next_bits(state)) / 9007199254740992.0;
}

// The run file of the job "own" spells 24 and 4 out as digits, so a change of NI or NO must be
// made there too.
constexpr int NI = 24, NO = 4, NP = 200;

// seed is a copy, so equal arguments give equal text. A line holds NI inputs, NO targets of which
// exactly one is 1, and the pattern's number.
std::string pattern_text(int np, uint64_t seed)
{
    std::string t;
    char buf[32];
    for (int p = 0; p < np; ++p) {
        for (int i = 0; i < NI; ++i) {
            std::snprintf(buf, sizeof buf, "%.4f ", next_number(seed, 0.0, 1.0));
            t += buf;
        }
        // Truncation picks the class: a draw of 3.2 gives 3, and a draw stays below NO, so some
        // target is always set.
        const int hot = static_cast<int>(next_number(seed, 0.0, NO));
        for (int k = 0; k < NO; ++k)
            t += k == hot ? "1 " : "0 ";
        t += std::to_string(p) + "\n";
    }
    return t;
}

// One weight a line, as many as both layers hold: for 2 hidden units 2 * 25 + 4 * 3 = 62.
std::string weight_text(int nh, uint64_t seed)
{
    std::string t;
    char buf[32];
    for (int w = 0; w < nh * (NI + 1) + NO * (nh + 1); ++w) {
        std::snprintf(buf, sizeof buf, "%.5f\n", next_number(seed, -0.3, 0.3));
        t += buf;
    }
    return t;
}

// name is also the directory name. eta_alpha stays text because it is pasted into the run file,
// while rule, error and goal travel through settings_of.
struct job {
    std::string name;
    int nhidden;
    int iterations;
    const char* eta_alpha;
    weight_rule rule;
    output_error error;
    float goal;
};

// The iteration counts differ so that jobs finish at different epochs while others go on. The goal
// of bp_ce_goal is tuned to the generated data: changing a seed or a generator can move or remove
// its early stop.
const job JOBS[] = {
    {"bp_2", 2, 40, "0.05 0.9", RULE_BP, ERROR_SQUARED, 0.001f},
    {"adam_7", 7, 35, "0.01 0.9", RULE_ADAM, ERROR_SQUARED, 0.001f},
    {"rprop_ce_13", 13, 30, "0.05 0", RULE_RPROP, ERROR_CROSS_ENTROPY, 0.001f},
    {"bp_ce_goal", 17, 60, "0.02 0.5", RULE_BP, ERROR_CROSS_ENTROPY, 0.1865f},
    {"wide_0", 64, 20, "0.01 0.5", RULE_BP, ERROR_SQUARED, 0.001f},
    {"wide_1", 64, 25, "0.02 0.5", RULE_BP, ERROR_SQUARED, 0.001f},
    {"wide_2", 64, 20, "0.005 0.9", RULE_ADAM, ERROR_SQUARED, 0.001f},
    {"wide_3", 64, 20, "0.02 0", RULE_RPROP, ERROR_SQUARED, 0.001f},
    {"wide_4", 64, 30, "0.01 0.2", RULE_BP, ERROR_CROSS_ENTROPY, 0.001f},
    {"wide_5", 64, 20, "0.01 0.5", RULE_BP, ERROR_SQUARED, 0.001f},
    {"wide_6", 64, 22, "0.03 0.5", RULE_BP, ERROR_SQUARED, 0.001f},
    {"wide_7", 64, 20, "0.01 0.9", RULE_ADAM, ERROR_CROSS_ENTROPY, 0.001f},
};

void write_file(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream closes at the end of the statement, so the text is written out before a
    // run opens the file.
    std::ofstream(path, std::ios::binary) << text;
}

// Keys are paths relative to dir, which lets trees under different roots be compared; binary mode
// keeps the bytes as they are.
std::map<std::string, std::string> tree(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            files[fs::relative(e.path(), dir).string()] = text.str();
        }
    return files;
}

// The jobs' directories under root: a training run and a test run each, on
// the shared patterns; one job on patterns of its own (alone on them, it
// takes the epoch of one network, which spreads over the threads).
void make_jobs(const std::string& root)
{
    write_file(root + "/train.pat", pattern_text(NP, 5));
    write_file(root + "/test.pat", pattern_text(50, 6));
    // Restarts at 100 on each call, so a job gets the same starting weights in both trees, yet
    // different ones from its neighbours.
    uint64_t seed = 100;
    for (const job& j : JOBS) {
        const std::string shape =
            " " + std::to_string(NI) + " " + std::to_string(j.nhidden) + " " + std::to_string(NO) + " ";
        // The leading 2 is the number of runs. For bp_2 the first ends in "200 40 24 2 4 0.05
        // 0.9". The second names train1.wts where the first names start.wts, so it depends on the
        // weights the first run leaves; its 50 matches the length of test.pat.
        write_file(root + "/jobs/" + j.name + "/run.txt",
                   "2\nres1.out err1.out ../../train.pat start.wts train1.wts " + std::to_string(NP) + " " +
                       std::to_string(j.iterations) + shape + j.eta_alpha +
                       "\nres2.out /dev/null ../../test.pat train1.wts /dev/null 50 1" + shape + "0 0\n");
        write_file(root + "/jobs/" + j.name + "/start.wts", weight_text(j.nhidden, ++seed));
    }
    // 97 and 9 must match the pattern and weight texts written below.
    write_file(root + "/jobs/own/run.txt", "1\nres.out err.out own.pat start.wts t.wts 97 30 24 9 4 0.05 0.5\n");
    write_file(root + "/jobs/own/own.pat", pattern_text(97, 7));
    write_file(root + "/jobs/own/start.wts", weight_text(9, 99));
}

trainer_settings settings_of(const job& j)
{
    trainer_settings s;
    s.rule = j.rule;
    s.error = j.error;
    s.loop.error_goal = j.goal;
    s.loop.report_every = 5;
    // The same name in_directory gives its redirected error stream, so the messages are among the
    // files compared.
    s.messages = "messages";
    return s;
}

// Runs f with the standard error stream going to `messages` in dir, the
// working directory dir.
template <class F>
void in_directory(const std::string& dir, F&& f)
{
    const fs::path home = fs::current_path();
    fs::current_path(dir);
    // Keeps a duplicate of the real error stream, since dup2 below replaces descriptor 2 itself. f
    // has to return normally, because the stream and the working directory are put back only after
    // it.
    const int saved = dup(2);
    const int out = open("messages", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(out, 2);
    close(out);
    f();
    dup2(saved, 2);
    close(saved);
    fs::current_path(home);
}

// Reports no key press, so nothing typed at the terminal can influence a run.
bool no_key()
{
    return false;
}

int never_key()
{
    return 0;
}

class pack_trainer_targets : public testing::TestWithParam<int> {};

TEST_P(pack_trainer_targets, each_job_as_alone)
{
    set_program_name("nettrain", "nettrain");
    keyboard_set_source({no_key, never_key, nullptr});
    // Without tuning the team size is the limit the work allows, not a choice from measured times
    // that could vary between runs.
    team.tuning = false;
    omp_set_num_threads(GetParam());
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char base[] = "/tmp/pack_trainer_test.XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    const std::string root = base;
    const int64_t mask = fast_epoch_compiled_targets() & hwy::SupportedTargets();
    for (int64_t bits = mask; bits != 0; bits &= bits - 1) {
        const int64_t target = bits & -bits;
        hwy::SetSupportedTargetsForTest(target);
        const std::string alone = root + "/alone", packed = root + "/packed";
        // Both trees are made anew for each target and removed at the end of the pass, so a
        // leftover output cannot pass for a new one.
        make_jobs(alone);
        make_jobs(packed);
        std::vector<pack_run_file> run_files;
        for (const job& j : JOBS) {
            trainer_settings s = settings_of(j);
            in_directory(alone + "/jobs/" + j.name, [&] {
                std::FILE* f = std::fopen("run.txt", "r");
                EXPECT_EQ(run_sequence(f, "run.txt", s), 0) << j.name;
                std::fclose(f);
            });
            // Takes fresh settings instead of s, which has already been through a run.
            run_files.push_back({packed + "/jobs/" + j.name + "/run.txt", settings_of(j)});
        }
        trainer_settings own = settings_of(JOBS[0]);
        in_directory(alone + "/jobs/own", [&] {
            std::FILE* f = std::fopen("run.txt", "r");
            EXPECT_EQ(run_sequence(f, "run.txt", own), 0);
            std::fclose(f);
        });
        run_files.push_back({packed + "/jobs/own/run.txt", settings_of(JOBS[0])});

        EXPECT_EQ(run_pack(run_files), 0);
        const std::map<std::string, std::string> a = tree(alone + "/jobs"), p = tree(packed + "/jobs");
        // Equal counts, together with every name of a being found in p, mean that neither side has
        // an extra file.
        EXPECT_EQ(a.size(), p.size());
        for (const auto& [name, text] : a)
            EXPECT_TRUE(p.count(name) == 1 && p.at(name) == text)
                << name << " on " << hwy::TargetName(target) << " at " << GetParam() << " threads";
        // The goal job stopped early (its error file's last line).
        const std::string& errors = a.at("bp_ce_goal/err1.out");
        // Starting the search at size - 2 skips the final newline and finds the one before the
        // last line. In "5 0.3\n10 0.2\n" it finds index 5, and atoi reads 10 from index 6.
        const int last = std::atoi(errors.c_str() + errors.rfind('\n', errors.size() - 2) + 1);
        EXPECT_GT(last, 0) << errors;
        // 60 is the iteration count of bp_ce_goal in JOBS; reaching it would mean the goal never
        // stopped the run.
        EXPECT_LT(last, 60) << errors;
        fs::remove_all(alone);
        fs::remove_all(packed);
    }
    hwy::SetSupportedTargetsForTest(0);
    keyboard_set_source(standard_input_keys());
    free_pack_epoch_scratch();
    free_fast_epoch_scratch();
    fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(threads, pack_trainer_targets, testing::Values(1, 4),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "_threads";
                         });

}  // namespace
