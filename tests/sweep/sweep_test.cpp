// The pieces of a sweep that need no process: the grid's jobs, names, run
// files and commands, the settings record, parallel's command line and job
// log, and what the results make (rows, combinations, the best, the plot).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "folds.h"
#include "job_log.h"
#include "random_numbers.h"
#include "sweep_grid.h"
#include "sweep_table.h"

namespace {

// The base grid of most tests here: 2 etas x 1 alpha x 2 hidden sizes x 2 seeds make 8 jobs, with
// one rule and one error. Tests take a copy and change fields, and their expected texts and job
// indexes are worked out from these numbers, so a change here moves them all.
sweep_settings iris_settings()
{
    sweep_settings s;
    s.ninputs = 4;
    s.noutputs = 3;
    s.training = 120;
    s.held_out = 30;
    s.validation = 30;  // folds 0: scored on a validation file
    s.niterations = 300;
    s.error_goal = 0.0044f;
    s.etas = {0.02f, 0.05f};
    s.alphas = {0.9f};
    s.hidden = {4, 8};
    s.rules = {"bp"};
    s.errors = {"mse"};
    s.seeds = 2;
    return s;
}

// Matches a whole argument, not a prefix: "-j4" is found only when the count is attached in the
// same string.
bool has_argument(const std::vector<std::string>& a, const std::string& x)
{
    return std::find(a.begin(), a.end(), x) != a.end();
}

// The argument after the first x, "" when none.
std::string after(const std::vector<std::string>& a, const std::string& x)
{
    const auto it = std::find(a.begin(), a.end(), x);
    // The end test must come before it + 1 is formed. An x that is missing, an x that stands last
    // and an x followed by an empty argument all give "", so a test that expects "" can't tell
    // them apart.
    return it == a.end() || it + 1 == a.end() ? "" : *(it + 1);
}

std::vector<std::string> values_after(const std::vector<std::string>& a, const std::string& x)
{
    std::vector<std::string> v;
    // Written as i + 1 < a.size() so that an empty list doesn't wrap round to a huge bound, and so
    // that an x in last place, which has no value, is passed over.
    for (std::size_t i = 0; i + 1 < a.size(); ++i)
        if (a[i] == x)
            v.push_back(a[i + 1]);
    return v;
}

}  // namespace

TEST(real_text, is_the_shortest_text_that_reads_back)
{
    EXPECT_EQ(real_text(0.9f), "0.9");
    EXPECT_EQ(real_text(0.0044f), "0.0044");
    EXPECT_EQ(real_text(1e-05f), "1e-05");
    EXPECT_EQ(real_text(0.0333333f), "0.0333333");
    // As floats the sum rounds to the float nearest 0.3, so one digit is enough; the same sum in
    // double would need 17.
    EXPECT_EQ(real_text(0.1f + 0.2f), "0.3");
    // This is 2 to the 24th, whose neighbouring floats are 16777215 and 16777218: all eight digits
    // are needed, and they must come without an exponent.
    EXPECT_EQ(real_text(16777216.0f), "16777216");
    // Any float that a learning rate may be: it reads back, and one digit
    // fewer would not.
    random_stream r = seed_stream(7, 0);
    // The stream's seed is fixed, so every run tries the same 20000 bit patterns and a failure can
    // be repeated.
    for (int i = 0; i < 20000; ++i) {
        // The mask clears the sign bit, so the values are never negative. Random exponent bits
        // spread them over the float's whole range, very small and very large alike; infinities,
        // NaNs and zero can turn up too and are skipped below.
        uint32_t bits = static_cast<uint32_t>(next_random(r)) & 0x7fffffffu;
        float x = 0.0f;
        std::memcpy(&x, &bits, sizeof x);
        if (!std::isfinite(x) || x == 0.0f)
            continue;
        const std::string t = real_text(x);
        // An assertion that stops the test: the digit count below means nothing for a text that
        // doesn't read back.
        ASSERT_EQ(std::strtof(t.c_str(), nullptr), x) << t;
        // Its significant digits: the mantissa's, leading zeros left out.
        std::string mantissa = t.substr(0, t.find('e'));
        mantissa.erase(std::remove(mantissa.begin(), mantissa.end(), '.'), mantissa.end());
        // For "0.0044" the mantissa without its point is "00044": 5 characters less 3 leading
        // zeros leaves 2 digits. The min turns npos, from a mantissa of zeros only, into a count
        // of 0 instead of a wrapped one.
        const int digits =
            static_cast<int>(mantissa.size() - std::min(mantissa.find_first_not_of('0'), mantissa.size()));
        // A one-digit text such as "1e-05" has nothing shorter to try: %g takes a precision of 0
        // as 1 and would print the same digit again.
        if (digits > 1) {
            char shorter[400];
            std::snprintf(shorter, sizeof shorter, "%.*g", digits - 1, static_cast<double>(x));
            EXPECT_NE(std::strtof(shorter, nullptr), x) << t << " " << shorter;
        }
    }
}

// The seed changes fastest, then the hidden size, then the eta. Rule and error don't show in these
// names, though "adam" and "ce" do in the fold test below.
TEST(sweep_jobs, come_in_the_grids_order_with_names_of_their_values)
{
    const sweep_settings s = iris_settings();
    const std::vector<sweep_job> jobs = sweep_jobs(s);
    const std::vector<std::string> expected = {
        "eta0.02-alpha0.9-h4-s1", "eta0.02-alpha0.9-h4-s2", "eta0.02-alpha0.9-h8-s1", "eta0.02-alpha0.9-h8-s2",
        "eta0.05-alpha0.9-h4-s1", "eta0.05-alpha0.9-h4-s2", "eta0.05-alpha0.9-h8-s1", "eta0.05-alpha0.9-h8-s2"};
    // Stops the test when the counts differ, since the loop and the checks of jobs[6] index both
    // lists without a bounds check.
    ASSERT_EQ(jobs.size(), expected.size());
    for (std::size_t i = 0; i < jobs.size(); ++i)
        EXPECT_EQ(jobs[i].name, expected[i]);
    // Index 6 is 1 x 4 + 1 x 2 + 0: the second eta (4 jobs each), the second hidden size (2 jobs
    // each) and the first seed.
    EXPECT_EQ(jobs[6].setting.eta, 0.05f);
    EXPECT_EQ(jobs[6].setting.alpha, 0.9f);
    EXPECT_EQ(jobs[6].setting.hidden, 8);
    EXPECT_EQ(jobs[6].seed, 1);
    EXPECT_EQ(jobs[6].fold, 0);
}

TEST(sweep_jobs, names_are_distinct_and_plain_for_every_grid)
{
    sweep_settings s = iris_settings();
    // Values whose shortest texts bring in an exponent with a minus, an exponent with a plus, and
    // longer fractions, the forms most likely to upset a name.
    s.etas = {1e-05f, 2.5e+10f, 0.1f, 0.125f};
    s.alphas = {0.0f, 0.5f, 1.5f};
    s.hidden = {1, 16382};
    s.seeds = 3;
    s.rules = {"bp", "adam", "rprop"};
    s.errors = {"mse", "ce"};
    s.folds = 2;
    s.fold_sizes = {60, 60};
    const std::vector<sweep_job> jobs = sweep_jobs(s);
    // 4 etas x 3 alphas x 2 hidden sizes x 3 seeds are 72, times 3 rules x 2 errors, times 2
    // folds: 864 jobs.
    EXPECT_EQ(jobs.size(), 72u * 6 * 2);
    std::set<std::string> names;
    for (const sweep_job& j : jobs) {
        names.insert(j.name);
        // A name goes unquoted into the shell command "cd jobs/NAME", so a space, a quote or a
        // slash in it would break the command. The cast is needed because isalnum is undefined for
        // a negative char.
        for (const char c : j.name)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) != 0 || std::strchr(".-+", c) != nullptr) << j.name;
    }
    // The set drops duplicates, so equal sizes mean no two jobs share a name, and with it a
    // directory where one would overwrite the other's files.
    EXPECT_EQ(names.size(), jobs.size());
}

TEST(job_files, run_file_trains_then_tests_on_the_sweeps_patterns)
{
    const sweep_settings s = iris_settings();
    const sweep_job j = sweep_jobs(s)[6];
    // The second run starts from train1.wts, which the first one writes, so their order matters.
    // It makes one pass over the 30 scoring patterns with eta and alpha 0 and throws its weights
    // away. The ../../ climbs out of jobs/NAME to the sweep's own directory.
    EXPECT_EQ(job_run_text(s, j, false),
              "2\n"
              "res1.out err1.out ../../train.pat start.wts train1.wts 120 300 4 8 3 0.05 0.9\n"
              "res2.out /dev/null ../../validation.pat train1.wts /dev/null 30 1 4 8 3 0 0\n");
    // The && keeps nettrain from running in the wrong directory when cd fails. One OpenMP thread
    // per job leaves the sharing of processors to the number of jobs run at once, and stderr.txt
    // lands in the job's own directory.
    EXPECT_EQ(job_command(s, j, false), "cd jobs/eta0.05-alpha0.9-h8-s1 && OMP_NUM_THREADS=1 nettrain -rbp -xmse "
                                        "-d0.0044 job.run </dev/null 2>stderr.txt");
    // A final job trains on all training patterns and is scored on the
    // held-out ones, from a directory of its own.
    EXPECT_EQ(job_run_text(s, j, true),
              "2\n"
              "res1.out err1.out ../../train.pat start.wts train1.wts 120 300 4 8 3 0.05 0.9\n"
              "res2.out /dev/null ../../test.pat train1.wts /dev/null 30 1 4 8 3 0 0\n");
    EXPECT_EQ(job_command(s, j, true), "cd final/eta0.05-alpha0.9-h8-s1 && OMP_NUM_THREADS=1 nettrain -rbp -xmse "
                                       "-d0.0044 job.run </dev/null 2>stderr.txt");
}

TEST(job_files, a_folds_job_trains_on_the_others_and_is_scored_on_its_own)
{
    sweep_settings s = iris_settings();
    s.folds = 3;
    // The sizes add up to the 120 training patterns. A job on fold 2 is scored on that fold's 41
    // and trains on the other 120 - 41 = 79, the two counts expected in the run file below.
    s.fold_sizes = {40, 41, 39};
    s.rules = {"adam"};
    s.errors = {"ce"};
    const std::vector<sweep_job> jobs = sweep_jobs(s);
    // The 8 jobs of the base grid times 3 folds. The fold changes fastest of all, so jobs[1]
    // differs from jobs[0] in its fold alone.
    ASSERT_EQ(jobs.size(), 24u);
    const sweep_job& j = jobs[1];  // eta 0.02, h4, seed 1, fold 2
    EXPECT_EQ(j.name, "adam-ce-eta0.02-alpha0.9-h4-s1-f2");
    // Folds of a job count from 1, because 0 stands for a job without folds.
    EXPECT_EQ(j.fold, 2);
    EXPECT_EQ(job_run_text(s, j, false),
              "2\n"
              "res1.out err1.out ../../folds/train2.pat start.wts train1.wts 79 300 4 4 3 0.02 0.9\n"
              "res2.out /dev/null ../../folds/fold2.pat train1.wts /dev/null 41 1 4 4 3 0 0\n");
    EXPECT_EQ(job_command(s, j, false), "cd jobs/adam-ce-eta0.02-alpha0.9-h4-s1-f2 && OMP_NUM_THREADS=1 nettrain "
                                        "-radam -xce -d0.0044 job.run </dev/null 2>stderr.txt");
    // Three columns with tabs between them: split at the tab, they fill {1}, {2} and {3} in the
    // command template that parallel_arguments gives.
    EXPECT_EQ(job_name_line(j), "adam-ce-eta0.02-alpha0.9-h4-s1-f2\tadam\tce");
    // The final jobs: one per seed, no fold.
    const std::vector<sweep_job> f = final_jobs(s, j.setting);
    ASSERT_EQ(f.size(), 2u);
    // Without a fold the name has no "-f" ending, and the setting is the one passed in, here taken
    // from a fold's job.
    EXPECT_EQ(f[1].name, "adam-ce-eta0.02-alpha0.9-h4-s2");
    EXPECT_EQ(f[1].fold, 0);
}

TEST(settings_record, tells_the_first_line_that_differs)
{
    const sweep_settings s = iris_settings();
    // The whole text is pinned, since settings_differ compares such texts line by line. With folds
    // at 0 there is no folds line; the next check shows it appear once folds are set.
    EXPECT_EQ(settings_text(s), "netsweep settings\ninputs 4\noutputs 3\ntraining patterns 120\n"
                                "validation patterns 30\niterations 300\nerror goal 0.0044\nrule bp\nerror mse\n"
                                "eta 0.02 0.05\nalpha 0.9\nhidden 4 8\nseeds 2\n");
    sweep_settings folds = s;
    folds.folds = 5;
    EXPECT_NE(settings_text(folds).find("\nfolds 5\n"), std::string::npos);
    std::string there, here;
    EXPECT_FALSE(settings_differ(settings_text(s), settings_text(s), there, here));
    sweep_settings other = s;
    other.hidden = {4, 8, 16};
    // Of the two out-parameters, the first takes the line of the first text and the second that of
    // the other, both without the line end.
    ASSERT_TRUE(settings_differ(settings_text(s), settings_text(other), there, here));
    EXPECT_EQ(there, "hidden 4 8");
    EXPECT_EQ(here, "hidden 4 8 16");
    // Starts again from s, so that the iterations are the only difference and the hidden sizes
    // changed above play no part.
    other = s;
    other.niterations = 400;
    ASSERT_TRUE(settings_differ(settings_text(s), settings_text(other), there, here));
    EXPECT_EQ(there, "iterations 300");
    // When one text is the other with more lines after it, the side that has ended reports an
    // empty line.
    ASSERT_TRUE(settings_differ(settings_text(s), settings_text(s) + "more\n", there, here));
    EXPECT_EQ(there, "");
    EXPECT_EQ(here, "more");
}

TEST(list_items, splits_at_every_comma)
{
    // Empty text gives no items at all, while a lone comma gives two empty ones: otherwise n
    // commas make n + 1 items, and empty items are kept for the caller to judge.
    EXPECT_EQ(list_items(""), std::vector<std::string>{});
    EXPECT_EQ(list_items("0.1"), std::vector<std::string>{"0.1"});
    // The outer parentheses are for the preprocessor, which would otherwise take the comma inside
    // the braces as one between macro arguments.
    EXPECT_EQ(list_items("0.1,0.2"), (std::vector<std::string>{"0.1", "0.2"}));
    EXPECT_EQ(list_items("0.1,,0.2"), (std::vector<std::string>{"0.1", "", "0.2"}));
    EXPECT_EQ(list_items("0.1,"), (std::vector<std::string>{"0.1", ""}));
    EXPECT_EQ(list_items(","), (std::vector<std::string>{"", ""}));
}

TEST(parallel_arguments, on_this_machine_only_the_log_the_input_and_the_template)
{
    const sweep_settings s = iris_settings();
    parallel_plan p;
    p.jobs_at_once = 4;
    const std::vector<std::string> a = parallel_arguments(s, p);
    EXPECT_EQ(a.front(), "parallel");
    // With names as the input, the command template is the last argument. Its placeholders stand
    // where job_command writes the values of a single job, so the two must be kept in step.
    EXPECT_EQ(a.back(),
              "cd jobs/{1} && OMP_NUM_THREADS=1 nettrain -r{2} -x{3} -d0.0044 job.run </dev/null 2>stderr.txt");
    EXPECT_EQ(after(a, "--colsep"), "\t");
    EXPECT_TRUE(has_argument(a, "-j4"));
    EXPECT_EQ(after(a, "--joblog"), "joblog");
    // GNU parallel finds the jobs to run again in the file named by --joblog, so this option is of
    // use only together with that one.
    EXPECT_TRUE(has_argument(a, "--resume-failed"));
    EXPECT_EQ(after(a, "--arg-file"), "names.txt");
    // The plan names no sshloginfile, and that alone must keep out every option that moves files
    // between machines.
    for (const char* remote_only :
         {"--sshloginfile", "--workdir", "--basefile", "--transferfile", "--return", "--cleanup"})
        EXPECT_FALSE(has_argument(a, remote_only)) << remote_only;
    EXPECT_FALSE(has_argument(a, "--progress"));
    p.progress = true;
    EXPECT_TRUE(has_argument(parallel_arguments(s, p), "--progress"));
}

TEST(parallel_arguments, on_other_machines_every_file_goes_there_and_back)
{
    const sweep_settings s = iris_settings();
    parallel_plan p;
    p.sshloginfile = "/home/u/machines";
    p.workdir = "netsweep-here-123";
    const std::vector<std::string> a = parallel_arguments(s, p);
    EXPECT_EQ(after(a, "--sshloginfile"), "/home/u/machines");
    EXPECT_EQ(after(a, "--workdir"), "netsweep-here-123");
    // Without folds, every job reads the same two pattern files, so they are sent once per machine
    // and not with each job.
    EXPECT_EQ(values_after(a, "--basefile"), (std::vector<std::string>{"train.pat", "validation.pat"}));
    // The job's directory, whole, each way.
    EXPECT_EQ(values_after(a, "--transferfile"), std::vector<std::string>{"jobs/{1}"});
    EXPECT_EQ(values_after(a, "--return"), std::vector<std::string>{"jobs/{1}"});
    EXPECT_TRUE(has_argument(a, "--cleanup"));
    // Each machine's processors: parallel's own choice.
    for (const std::string& x : a)
        EXPECT_NE(x.rfind("-j", 0), 0u) << x;
    EXPECT_EQ(after(a, "--joblog"), "joblog");
    // The folds go once to each machine; the final stage has its own
    // records beside its jobs.
    sweep_settings k = s;
    // Only the count is set: the file names follow from the fold numbers 1 to 2, and fold_sizes,
    // still empty, isn't needed for them.
    k.folds = 2;
    EXPECT_EQ(values_after(parallel_arguments(k, p), "--basefile"),
              (std::vector<std::string>{"folds/train1.pat", "folds/fold1.pat", "folds/train2.pat", "folds/fold2.pat"}));
    p.final = true;
    const std::vector<std::string> f = parallel_arguments(k, p);
    // The final stage trains on all training patterns and is scored on the held-out ones, so the
    // fold files stay behind although k has 2 folds.
    EXPECT_EQ(values_after(f, "--basefile"), (std::vector<std::string>{"train.pat", "test.pat"}));
    EXPECT_EQ(after(f, "--joblog"), "final/joblog");
    EXPECT_EQ(after(f, "--arg-file"), "final/names.txt");
    EXPECT_EQ(f.back().rfind("cd final/{1} && ", 0), 0u) << f.back();

    // Packs: each pack's archive there and back, by its line in packs.txt;
    // the lines are the commands.
    p.packs = true;
    const std::vector<std::string> pf = parallel_arguments(k, p);
    // GNU parallel replaces {#} by the job's sequence number, so line n of packs.txt goes with
    // final/pack-n.tar. Reordering the lines without renaming the archives would pair commands
    // with the wrong files.
    EXPECT_EQ(values_after(pf, "--transferfile"), std::vector<std::string>{"final/pack-{#}.tar"});
    EXPECT_EQ(values_after(pf, "--return"), std::vector<std::string>{"final/pack-{#}.out.tar"});
    EXPECT_EQ(values_after(pf, "--basefile"), (std::vector<std::string>{"train.pat", "test.pat"}));
    EXPECT_EQ(after(pf, "--workdir"), "netsweep-here-123");
    EXPECT_EQ(after(pf, "--joblog"), "final/packlog");
    EXPECT_EQ(pf.back(), "final/packs.txt");
    // Each line of packs.txt is a complete command, so it must not be split into columns at tabs,
    // and no template follows the file name.
    EXPECT_FALSE(has_argument(pf, "--colsep"));
    // The other stage keeps its packs beside the sweep itself: the "final/" in front of the names
    // goes and the rest stays.
    p.final = false;
    EXPECT_EQ(values_after(parallel_arguments(k, p), "--transferfile"), std::vector<std::string>{"pack-{#}.tar"});
}

TEST(job_log, last_line_of_each_job_tells)
{
    const std::string text = "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n"
                             "1\t:\t1700000000.001\t     0.250\t0\t0\t0\t0\tcd jobs/a && nettrain\n"
                             "2\t:\t1700000000.002\t     1.500\t0\t0\t1\t0\tcd jobs/b && nettrain\n"
                             "3\tssh -p 22 host\t1700000000.003\t     2.000\t10\t20\t0\t15\tcd jobs/c &&\tnettrain\n"
                             "not a line of the log\n"
                             "2\t:\t1700000009.000\t     0.750\t0\t0\t0\t0\tcd jobs/b && nettrain\n"
                             "4\t:\t1700000009.100\t     0.1";
    // Entries are keyed by the Seq column. Job 2 stands twice, first with exit value 1 and then
    // with 0, and the later line replaces the earlier one. The header, the stray line and the
    // cut-off line of job 4 give no entry, which leaves 3.
    const std::map<int, job_log_entry> log = parse_job_log(text);
    ASSERT_EQ(log.size(), 3u);
    // The log pads the run time with spaces; the entry holds it without them, still as text.
    EXPECT_EQ(log.at(1).runtime, "0.250");
    EXPECT_TRUE(job_succeeded(log.at(1)));
    EXPECT_EQ(log.at(2).runtime, "0.750");
    EXPECT_TRUE(job_succeeded(log.at(2)));
    EXPECT_EQ(log.at(3).host, "ssh -p 22 host");
    EXPECT_EQ(log.at(3).signal, 15);
    // The exit value of job 3 is 0, but signal 15 ended it: success needs both columns to be 0.
    EXPECT_FALSE(job_succeeded(log.at(3)));
    // The command is everything after the eighth tab, so a tab of its own belongs to it and
    // doesn't start another column.
    EXPECT_EQ(log.at(3).command, "cd jobs/c &&\tnettrain");
    EXPECT_EQ(log.count(4), 0u);
}

struct final_line_case {
    const char* name;
    const char* text;
    bool found;
    const char* iterations;
    const char* error;
};

// GoogleTest finds this overload through the namespace of the type and prints a case by its name
// instead of as raw bytes. It must stay in the same namespace as final_line_case.
void PrintTo(const final_line_case& c, std::ostream* os)
{
    *os << c.name;
}

class final_error_lines : public testing::TestWithParam<final_line_case> {};

TEST_P(final_error_lines, come_after_the_empty_line)
{
    const final_line_case& c = GetParam();
    // The question marks are in none of the expected values, so a call that returns true without
    // setting its outputs is caught.
    std::string iterations = "?", error = "?";
    EXPECT_EQ(final_error_line(c.text, iterations, error), c.found);
    // When no final line is found, the test leaves open what the two outputs hold; the empty
    // strings in those cases are never compared.
    if (c.found) {
        EXPECT_EQ(iterations, c.iterations);
        EXPECT_EQ(error, c.error);
    }
}

// Both values come back as text, so "0.005710" keeps its last zero. The empty line is what marks
// the final one: well-formed lines without it count as no result, as does a line after it with
// words or a third column.
INSTANTIATE_TEST_SUITE_P(
    cases, final_error_lines,
    testing::Values(final_line_case{"all_iterations", "0  0.257000\n100  0.010000\n\n300  0.005710\n", true, "300",
                                    "0.005710"},
                    final_line_case{"goal_stop", "0  0.25\n\n0  0.001\n", true, "0", "0.001"},
                    final_line_case{"final_line_only", "\n0  0.250000\n", true, "0", "0.250000"},
                    final_line_case{"no_empty_line", "0  0.257000\n100  0.010000\n", false, "", ""},
                    final_line_case{"cut_short", "0  0.257000\n100  0.0100", false, "", ""},
                    final_line_case{"empty", "", false, "", ""},
                    final_line_case{"not_numbers", "0  0.25\n\nfinal  line\n", false, "", ""},
                    final_line_case{"more_on_the_line", "0  0.25\n\n300  0.1  7\n", false, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// A finished job's result where only the two scores vary. The fixed texts for iterations, training
// error and seconds turn up again as "300", "0.010000" and "0.5" in the tables expected below.
job_result finished(double accuracy, double mse)
{
    job_result r;
    r.finished = true;
    r.iterations = "300";
    r.train_mse = "0.010000";
    r.accuracy = accuracy;
    r.mse = mse;
    r.seconds = "0.5";
    return r;
}

}  // namespace

TEST(combinations, mean_and_spread_over_the_finished_seeds)
{
    const sweep_settings s = iris_settings();
    const std::vector<sweep_job> jobs = sweep_jobs(s);
    // eta 0.02: h4 seeds 0.9 / 0.8, h8 seeds 1.0 / (failed)
    // eta 0.05: h4 seeds 0.95 / 0.95 (mse 0.02), h8 seeds 0.95 / 0.95 (mse 0.01)
    std::vector<job_result> r = {finished(0.9, 0.05),  finished(0.8, 0.07),  finished(1.0, 0.03),
                                 job_result{},         finished(0.95, 0.02), finished(0.95, 0.02),
                                 finished(0.95, 0.01), finished(0.95, 0.01)};
    // Results are matched to jobs by position, so r must follow the grid's order: two seeds for
    // each hidden size, two hidden sizes for each eta.
    const std::vector<combination> c = sweep_combinations(jobs, r);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].setting.hidden, 4);
    EXPECT_EQ(c[0].jobs, 2);
    EXPECT_EQ(c[0].finished, 2);
    EXPECT_DOUBLE_EQ(c[0].mean, 0.85);
    EXPECT_DOUBLE_EQ(c[0].lowest, 0.8);
    EXPECT_DOUBLE_EQ(c[0].highest, 0.9);
    EXPECT_DOUBLE_EQ(c[0].mean_mse, 0.06);
    // The failed seed is left out instead of counting as 0, so the mean is that of the one
    // finished job, 1.0, not 0.5.
    EXPECT_EQ(c[1].finished, 1);
    EXPECT_DOUBLE_EQ(c[1].mean, 1.0);
    // The best mean first; a tie goes to the lower error.
    EXPECT_EQ(ranked_combinations(c), (std::vector<int>{1, 3, 2, 0}));
    // Now neither seed of combination 1 has finished. It has no mean to rank by, so its index is
    // missing from the order instead of coming last.
    r[2] = job_result{};
    EXPECT_EQ(ranked_combinations(sweep_combinations(jobs, r)), (std::vector<int>{3, 2, 0}));
    // Equal in accuracy and error: the fewer hidden units.
    r[4] = r[5] = r[6] = r[7] = finished(0.95, 0.01);
    EXPECT_EQ(ranked_combinations(sweep_combinations(jobs, r)), (std::vector<int>{2, 3, 0}));
}

TEST(combinations, numeric_targets_rank_by_the_error_then_the_fewer_hidden_units)
{
    const sweep_settings s = iris_settings();
    const std::vector<sweep_job> jobs = sweep_jobs(s);
    // Mean errors: eta 0.02 h4 0.02, h8 0.02; eta 0.05 h4 0.03, h8 0.02;
    // the accuracies would rank them otherwise.
    const std::vector<job_result> r = {finished(0.9, 0.02), finished(0.8, 0.02), finished(0.5, 0.02),
                                       finished(0.5, 0.02), finished(1.0, 0.03), finished(1.0, 0.03),
                                       finished(0.3, 0.02), finished(0.3, 0.02)};
    const std::vector<combination> c = sweep_combinations(jobs, r);
    // Combinations 0, 1 and 3 share the error 0.02. Number 0 leads with 4 hidden units; 1 and 3
    // both have 8 and keep the grid's order; 2 is last with 0.03.
    EXPECT_EQ(ranked_combinations(c, true), (std::vector<int>{0, 1, 3, 2}));
    // The same data ranked by accuracy, with means 1.0, 0.85, 0.5 and 0.3, shows that the flag
    // alone changes the order.
    EXPECT_EQ(ranked_combinations(c), (std::vector<int>{2, 0, 1, 3}));
    // The lowest error wins whatever its hidden units.
    std::vector<job_result> lower = r;
    lower[6] = lower[7] = finished(0.3, 0.01);
    EXPECT_EQ(ranked_combinations(sweep_combinations(jobs, lower), true), (std::vector<int>{3, 0, 1, 2}));
}

TEST(sweep_table, numeric_targets_leave_the_accuracy_cells_empty)
{
    sweep_settings s = iris_settings();
    s.etas = {0.05f};
    s.hidden = {8};
    const std::vector<sweep_job> jobs = sweep_jobs(s);
    const std::vector<job_result> r = {finished(1.0, 0.0123), job_result{}};
    // The flag empties the accuracy cells but keeps their column, so the header is the same for
    // both kinds of target. The unfinished second job still has its row, with its setting filled
    // in and five empty cells.
    EXPECT_EQ(sweep_csv(jobs, r, true),
              "rule,error,eta,alpha,hidden,seed,fold,iterations,train_mse,val_accuracy,val_mse,seconds\n"
              "bp,mse,0.05,0.9,8,1,0,300,0.010000,,0.012300,0.5\n"
              "bp,mse,0.05,0.9,8,2,0,,,,,\n");
    // The last column counts finished jobs, here 1 of the 2 that were in the grid.
    EXPECT_EQ(summary_csv(sweep_combinations(jobs, r), true),
              "rule,error,eta,alpha,hidden,val_accuracy_mean,val_accuracy_sd,val_mse_mean,jobs\n"
              "bp,mse,0.05,0.9,8,,,0.012300,1\n");
    const std::vector<sweep_job> f = final_jobs(s, jobs[0].setting);
    // The final table has no fold column, and its scores are headed test_ where the sweep's are
    // headed val_.
    EXPECT_EQ(final_csv(f, {job_result{}, finished(1.0, 0.02)}, true),
              "rule,error,eta,alpha,hidden,seed,iterations,train_mse,test_accuracy,test_mse,seconds\n"
              "bp,mse,0.05,0.9,8,1,,,,,\n"
              "bp,mse,0.05,0.9,8,2,300,0.010000,,0.020000,0.5\n");
}

TEST(sweep_table, one_row_per_job_and_empty_cells_without_a_score)
{
    sweep_settings s = iris_settings();
    s.etas = {0.05f};
    s.hidden = {8};
    const std::vector<sweep_job> jobs = sweep_jobs(s);
    const std::vector<job_result> r = {finished(29.0 / 30.0, 0.0123), job_result{}};
    EXPECT_EQ(sweep_csv(jobs, r),
              "rule,error,eta,alpha,hidden,seed,fold,iterations,train_mse,val_accuracy,val_mse,seconds\n"
              "bp,mse,0.05,0.9,8,1,0,300,0.010000,0.966667,0.012300,0.5\n"
              "bp,mse,0.05,0.9,8,2,0,,,,,\n");
    // A single finished seed gives a spread of 0.000000, not an empty cell; 29/30 is rounded to
    // six places.
    EXPECT_EQ(summary_csv(sweep_combinations(jobs, r)),
              "rule,error,eta,alpha,hidden,val_accuracy_mean,val_accuracy_sd,val_mse_mean,jobs\n"
              "bp,mse,0.05,0.9,8,0.966667,0.000000,0.012300,1\n");
    // With no finished job the row remains, its three statistics empty and its count 0, so no
    // division by zero reaches the table.
    EXPECT_EQ(summary_csv(sweep_combinations(jobs, {job_result{}, job_result{}})),
              "rule,error,eta,alpha,hidden,val_accuracy_mean,val_accuracy_sd,val_mse_mean,jobs\n"
              "bp,mse,0.05,0.9,8,,,,0\n");
    const std::vector<sweep_job> f = final_jobs(s, jobs[0].setting);
    EXPECT_EQ(final_csv(f, {job_result{}, finished(0.9, 0.02)}),
              "rule,error,eta,alpha,hidden,seed,iterations,train_mse,test_accuracy,test_mse,seconds\n"
              "bp,mse,0.05,0.9,8,1,,,,,\n"
              "bp,mse,0.05,0.9,8,2,300,0.010000,0.900000,0.020000,0.5\n");
}

TEST(plot_script, one_line_per_hidden_size_at_the_alpha_asked)
{
    sweep_settings s = iris_settings();
    s.alphas = {0.5f, 0.9f};
    s.seeds = 1;
    const std::vector<sweep_job> jobs = sweep_jobs(s);  // eta, alpha, hidden: 8 combinations
    std::vector<job_result> r;
    // The accuracy rises by 0.05 with each job, so a point in the plot tells which job it came
    // from: 0.60 is job 2, 0.65 job 3 and 0.80 job 6.
    for (std::size_t i = 0; i < jobs.size(); ++i)
        r.push_back(finished(0.5 + 0.05 * static_cast<double>(i), 0.01));
    r[7] = job_result{};  // eta 0.05, alpha 0.9, h8: no score
    sweep_setting chosen;
    chosen.alpha = 0.9f;
    const std::string t = plot_script(s, sweep_combinations(jobs, r), chosen, "validation");
    EXPECT_NE(t.find("set terminal pngcairo"), std::string::npos);
    EXPECT_EQ(t.find("set output"), std::string::npos);  // the standard output
    // alpha 0.9 is jobs 2, 3 (eta 0.02) and 6 (eta 0.05, h4).
    EXPECT_NE(t.find("$sweep << EOD\n"
                     "0.02 60.0000 60.0000 60.0000\n"
                     "0.05 80.0000 80.0000 80.0000\n"
                     "\n\n"
                     "0.02 65.0000 65.0000 65.0000\n"
                     "EOD\n"),
              std::string::npos)
        << t;
    // In gnuplot, two blank lines end a data block and index picks a block, so block 0 is the
    // curve of 4 hidden units and block 1 that of 8. The four columns are the eta, the mean and
    // the ends of the error bar, which coincide with a single seed.
    EXPECT_NE(t.find("index 0 using 1:2:3:4 with yerrorlines linewidth 2 pointtype 7 title \"4\""), std::string::npos);
    EXPECT_NE(t.find("index 1 using 1:2:3:4 with yerrorlines linewidth 2 pointtype 7 title \"8\""), std::string::npos);
    EXPECT_EQ(t.find("index 2"), std::string::npos);
    EXPECT_NE(t.find("set xtics (\"0.02\" 0.02, \"0.05\" 0.05)"), std::string::npos) << t;
    // The space after "job" is part of the check: "1 jobs" would not match.
    EXPECT_NE(t.find("validation accuracy at bp mse alpha 0.9, mean of 1 job "), std::string::npos) << t;
}

namespace {

// A pattern file's text: 2 inputs, 3 targets (one-hot of the class), a tag;
// class c of pattern i given by classes[i].
std::string patterns_text(const std::vector<int>& classes)
{
    std::string t;
    for (std::size_t i = 0; i < classes.size(); ++i) {
        // The first input is the pattern's own number, so each line of a fold's file shows which
        // pattern it is.
        t += std::to_string(i) + " 0.5";
        for (int k = 0; k < 3; ++k)
            t += k == classes[i] ? " 0.9" : " 0.1";
        t += " 0\n";
    }
    return t;
}

}  // namespace

TEST(folds, are_stratified_even_and_seeded)
{
    // 7 of class 0, 11 of class 1, 5 of class 2, mixed.
    std::vector<int> classes;
    // Patterns 0 to 13 alternate between classes 0 and 1, 7 each; 14 to 17 add 4 of class 1,
    // making 11; 18 to 22 are the 5 of class 2.
    for (int i = 0; i < 23; ++i)
        classes.push_back(i < 14 ? (i % 2 == 0 ? 0 : 1) : (i < 18 ? 1 : 2));
    pattern_set p;
    ASSERT_TRUE(parse_patterns(patterns_text(classes), 2, 3, 23, p));
    for (int i = 0; i < 23; ++i)
        ASSERT_EQ(pattern_class(p, i), classes[static_cast<std::size_t>(i)]);
    for (const int k : {2, 3, 5, 23}) {
        const std::vector<int> fold = fold_of_patterns(p, k, FOLD_SEED);
        ASSERT_EQ(fold.size(), 23u);
        std::vector<int> size(static_cast<std::size_t>(k), 0);
        std::vector<std::vector<int>> per_class(3, std::vector<int>(static_cast<std::size_t>(k), 0));
        for (int i = 0; i < 23; ++i) {
            const int f = fold[static_cast<std::size_t>(i)];
            ASSERT_GE(f, 0);
            ASSERT_LT(f, k);
            ++size[static_cast<std::size_t>(f)];
            ++per_class[static_cast<std::size_t>(classes[static_cast<std::size_t>(i)])][static_cast<std::size_t>(f)];
        }
        // For k = 5 the 23 patterns must fall as 5, 5, 5, 4 and 4. The loop after it asks the same
        // of each class, so dealing every class from fold 0 would pass that loop but could fail
        // here.
        EXPECT_LE(*std::max_element(size.begin(), size.end()) - *std::min_element(size.begin(), size.end()), 1) << k;
        for (const std::vector<int>& c : per_class)
            EXPECT_LE(*std::max_element(c.begin(), c.end()) - *std::min_element(c.begin(), c.end()), 1) << k;
        // The same seed, the same folds; another seed shuffles otherwise.
        EXPECT_EQ(fold_of_patterns(p, k, FOLD_SEED), fold);
        // With 23 folds each holds exactly one pattern whatever the seed, so the split is the same
        // but for the fold numbers, and no difference is asked for.
        if (k < 23) {
            EXPECT_NE(fold_of_patterns(p, k, FOLD_SEED + 1), fold) << k;
        }
    }
    // Too few patterns for the count asked.
    EXPECT_FALSE(parse_patterns(patterns_text(classes), 2, 3, 24, p));
}

TEST(folds, files_split_the_patterns_in_their_order)
{
    const std::vector<int> classes = {0, 1, 2, 0, 1, 2};
    pattern_set p;
    ASSERT_TRUE(parse_patterns(patterns_text(classes), 2, 3, 6, p));
    const std::vector<int> fold = {1, 0, 1, 0, 0, 1};
    // The flag picks the fold's own patterns, here 0, 2 and 5, for scoring; false picks all the
    // others, for training. Lines are copied whole, with the tag at their end, and keep the file's
    // order.
    EXPECT_EQ(fold_text(p, fold, 1, true), "0 0.5 0.9 0.1 0.1 0\n2 0.5 0.1 0.1 0.9 0\n5 0.5 0.1 0.1 0.9 0\n");
    EXPECT_EQ(fold_text(p, fold, 1, false), "1 0.5 0.1 0.9 0.1 0\n3 0.5 0.9 0.1 0.1 0\n4 0.5 0.1 0.9 0.1 0\n");
}

TEST(job_log, machines_named_by_ssh_commands_become_one_word_for_a_resume)
{
    const std::string header = "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n";
    const std::string text = header + "1\tssh -p 22 -i k host\t1.0\t 0.5\t0\t0\t3\t0\tcd jobs/a b && nettrain\n" +
                             "2\t:\t1.0\t 0.5\t0\t0\t0\t0\tcd jobs/c && nettrain\t-x\n" + "3\tssh  h";
    // Only the Host column changes, one underscore for each space: the spaces in "cd jobs/a b"
    // stay, and so does the tab in the second command. The unfinished last line is treated
    // likewise, its two spaces becoming two underscores.
    const std::string fixed = job_log_for_resume(text);
    EXPECT_EQ(fixed, header + "1\tssh_-p_22_-i_k_host\t1.0\t 0.5\t0\t0\t3\t0\tcd jobs/a b && nettrain\n" +
                         "2\t:\t1.0\t 0.5\t0\t0\t0\t0\tcd jobs/c && nettrain\t-x\n" + "3\tssh__h");
    const std::map<int, job_log_entry> log = parse_job_log(fixed);
    // The unfinished line is rewritten but still isn't an entry.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log.at(1).exit_value, 3);
    EXPECT_EQ(log.at(1).command, "cd jobs/a b && nettrain");
    EXPECT_EQ(job_log_for_resume(header), header);
}

TEST(folds, unstratified_folds_are_even_shuffled_and_seeded)
{
    for (const int k : {2, 3, 5, 23}) {
        const std::vector<int> fold = fold_of_patterns_unstratified(23, k, FOLD_SEED);
        ASSERT_EQ(fold.size(), 23u);
        std::vector<int> size(static_cast<std::size_t>(k), 0);
        bool dealt_in_order = true;
        for (int i = 0; i < 23; ++i) {
            const int f = fold[static_cast<std::size_t>(i)];
            ASSERT_GE(f, 0);
            ASSERT_LT(f, k);
            ++size[static_cast<std::size_t>(f)];
            // Stays true only while every pattern i so far sits in fold i % k, the result of
            // dealing without a shuffle; one pattern elsewhere is enough to clear it.
            dealt_in_order = dealt_in_order && f == i % k;
        }
        EXPECT_LE(*std::max_element(size.begin(), size.end()) - *std::min_element(size.begin(), size.end()), 1) << k;
        EXPECT_FALSE(dealt_in_order) << k;
        EXPECT_EQ(fold_of_patterns_unstratified(23, k, FOLD_SEED), fold);
        // Unlike the stratified test, this one compares the fold numbers at k = 23 too. Both seeds
        // are fixed, so the outcome doesn't vary from run to run.
        EXPECT_NE(fold_of_patterns_unstratified(23, k, FOLD_SEED + 1), fold) << k;
    }
}
