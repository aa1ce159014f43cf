// netsweep run as a user runs it, with the real nettrain, GNU parallel and
// gnuplot: the iris example end to end against netscore run by hand, a job
// run again by hand, a sweep stopped by SIGINT and started again, a job
// that fails, the batch scheduler's way (-n, the lines of jobs.txt, -c),
// and bad input refused before any job runs.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "run_program.h"

namespace fs = std::filesystem;

namespace {

// EXAMPLES_DIR comes from the build as a string literal. The tests use these sources as input and
// work on what netprep writes, or on a copy, in the scratch directory.
const std::string IRIS = std::string(EXAMPLES_DIR) + "/iris/iris.csv";
const std::string DIGITS = std::string(EXAMPLES_DIR) + "/digits";

// Splits at each comma, with no notion of quoting, so a line with n commas gives n + 1 cells. A
// cell is pushed before the end is tested, which keeps a trailing empty one: "0.05,0.9,8,1,,,,,"
// has 8 commas and gives 9 cells, the last five empty. An empty line gives one empty cell.
std::vector<std::string> cells_of(const std::string& line)
{
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        cells.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return cells;
        start = comma + 1;
    }
}

// The PATH of the tests' sweeps: the built nettrain first, then the
// system's parallel and gnuplot.
std::string sweep_path()
{
    return path_with_first(TRAINER_DIR);
}

// Runs the built netsweep in dir with argv[0] set to the bare name. An empty path means
// sweep_path(); another value replaces the PATH as a whole, so a test can hide parallel, nettrain
// or gnuplot by passing a directory without them.
program_run netsweep(const std::vector<std::string>& args, const std::string& dir, const std::string& path = "")
{
    return run_program(NETSWEEP_PATH, args, dir, "", {{"PATH", path.empty() ? sweep_path() : path}}, "netsweep");
}

// The iris example prepared by netprep in dir/iris.
// netprep's iris directory, trained with the rule given (bp unless told:
// the sweeps' own workings are the subject, and bp's job names are short).
void prepare_iris(const std::string& dir, const std::string& rule = "bp")
{
    const program_run p = run_program(NETPREP_PATH, {"--rule=" + rule, IRIS, "iris"}, dir, "", {}, "netprep");
    ASSERT_EQ(p.status, 0) << p.stderr_text;
}

// The job log's lines by job number (Seq), each as its fields.
std::multimap<int, std::vector<std::string>> job_log_lines(const std::string& file)
{
    // A multimap, because a job that is started again adds a second line with the same Seq; the
    // test of the failing job counts on seeing both.
    std::multimap<int, std::vector<std::string>> lines;
    for (const std::string& line : lines_of(read_text_file(file))) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string f; std::getline(in, f, '\t');)
            fields.push_back(f);
        // A complete line of GNU parallel's job log has nine tab-separated fields: Seq, Host,
        // Starttime, JobRuntime, Send, Receive, Exitval, Signal and Command. The tests use 1
        // (host), 3 (run time) and 6 (exit value). A line that is still being written and has
        // fewer fields is passed over, and the heading is kept away from stoi, which would throw
        // on "Seq".
        if (fields.size() == 9 && fields[0] != "Seq")
            lines.emplace(std::stoi(fields[0]), fields);
    }
    return lines;
}

// netscore's summary line: "30 patterns, 29 correct (96.67 %), mean squared error 0.012345".
void read_summary(const std::string& text, int& patterns, int& correct, std::string& mse)
{
    // Reading by words takes 30 into patterns, "patterns," with its comma into word, and 29 into
    // correct.
    std::istringstream in(text.substr(0, text.find('\n')));
    std::string word;
    in >> patterns >> word >> correct;
    // The phrase is 19 characters long with its final blank, so the number starts at + 19 and runs
    // to the first newline; the phrase must therefore stand on the first line. It stays text, so
    // that the table's cell is compared digit for digit and not after rounding.
    const std::size_t at = text.find("mean squared error ");
    mse = text.substr(at + 19, text.find('\n') - at - 19);
}

// The accuracy as sweep.csv writes it, a fraction with six decimals: 29 of 30 gives "0.966667".
// The cast comes before the division, which would otherwise be one of whole numbers and give 0.
std::string fraction_text(int correct, int patterns)
{
    char t[32];
    std::snprintf(t, sizeof t, "%.6f", static_cast<double>(correct) / patterns);
    return t;
}

// Reads four bytes, most significant first, as PNG stores its numbers: 00 00 03 20 gives 3 * 256 +
// 32 = 800. The cast to unsigned char keeps a byte above 127 from being sign-extended into the
// higher bits. The caller makes sure that at + 4 is within png.
unsigned png_number(const std::string& png, std::size_t at)
{
    unsigned v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = v << 8 | static_cast<unsigned char>(png[at + i]);
    return v;
}

// Tells whether a file was written again even if its bytes are the same: writing in place changes
// the modification time, and a new file renamed over the old one brings another inode.
struct file_id {
    ino_t inode = 0;
    long long modified = 0;
    bool operator==(const file_id& o) const { return inode == o.inode && modified == o.modified; }
};

// The time is counted in nanoseconds, so that two writes within one second differ: 2 s and 5 ns
// give 2000000005. When stat fails, st keeps its zeros and the result is the same as a default
// file_id.
file_id id_of(const std::string& name)
{
    struct stat st {};
    stat(name.c_str(), &st);
    return {st.st_ino, static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

// Gives each test a scratch directory of its own. TearDown runs after a failed ASSERT_ too, so the
// tests can return early without cleaning up themselves.
class netsweep_test : public testing::Test {
protected:
    std::string dir;
    void SetUp() override { dir = make_scratch_dir(); }
    void TearDown() override { remove_scratch_dir(dir); }
};

// The score netscore gives for a job's results against a pattern file,
// as the tables write it: the fraction correct and the mean squared error.
void netscore_of(const std::string& dir, const std::string& results, const std::string& patterns, int npatterns,
                 std::string& accuracy, std::string& mse)
{
    const program_run s = run_program(NETSCORE_PATH, {results, patterns, "4", "3"}, dir, "", {}, "netscore");
    ASSERT_EQ(s.status, 0) << s.stderr_text;
    int patterns_read = 0, correct = 0;
    read_summary(s.stdout_text, patterns_read, correct, mse);
    EXPECT_EQ(patterns_read, npatterns);
    accuracy = fraction_text(correct, patterns_read);
}

// The lines of a pattern file by class (its largest target), counted.
std::map<int, int> class_counts(const std::string& file)
{
    std::map<int, int> counts;
    for (const std::string& line : lines_of(read_text_file(file))) {
        std::istringstream in(line);
        std::vector<double> v;
        for (double x = 0.0; in >> x;)
            v.push_back(x);
        if (v.size() != 8)
            continue;
        int best = 4;
        for (int k = 5; k < 7; ++k)
            if (v[static_cast<std::size_t>(k)] > v[static_cast<std::size_t>(best)])
                best = k;
        ++counts[best - 4];
    }
    return counts;
}

// A table without its last column (the run time, which differs between
// runs).
std::string without_seconds(const std::string& table)
{
    std::string t;
    for (const std::string& line : lines_of(table))
        t += line.substr(0, line.rfind(',')) + "\n";
    return t;
}

}  // namespace

// Cross-validation on the iris example: the folds' sizes and strata; every
// row against netscore run by hand on that job's files and its error file;
// each setting's mean over its folds and seeds; the choice the best of
// them; the final jobs scored on the held-out file as netscore scores them;
// the plot a PNG; best.run trains the first final job's weights again.
TEST_F(netsweep_test, iris_sweep_end_to_end)
{
    prepare_iris(dir);
    const program_run r = netsweep({"-k3", "-e0.02,0.05", "-h4,8", "-s2", "-i300", "iris"}, dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text << r.stdout_text;
    EXPECT_EQ(r.stderr_text, "");
    EXPECT_EQ(r.stdout_text.rfind("iris/sweep: running 24 jobs, ", 0), 0u) << r.stdout_text;
    const std::string sweep = dir + "/iris/sweep";

    // 120 training patterns, 40 of each class: 3 folds of 40, 13 or 14 of
    // each class in each; the others of each fold its training file.
    const std::map<int, int> all = class_counts(sweep + "/train.pat");
    EXPECT_EQ(all, (std::map<int, int>{{0, 40}, {1, 40}, {2, 40}}));
    for (int f = 1; f <= 3; ++f) {
        const std::string fold = sweep + "/folds/fold" + std::to_string(f) + ".pat";
        const std::string rest = sweep + "/folds/train" + std::to_string(f) + ".pat";
        EXPECT_EQ(lines_of(read_text_file(fold)).size(), 40u);
        EXPECT_EQ(lines_of(read_text_file(rest)).size(), 80u);
        const std::map<int, int> in = class_counts(fold), out = class_counts(rest);
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(in.at(k), 13) << f;
            EXPECT_LE(in.at(k), 14) << f;
            EXPECT_EQ(in.at(k) + out.at(k), 40);
        }
    }

    const std::vector<std::string> rows = lines_of(read_text_file(sweep + "/sweep.csv"));
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0], "rule,error,eta,alpha,hidden,seed,fold,iterations,train_mse,val_accuracy,val_mse,seconds");
    const auto log = job_log_lines(sweep + "/joblog");
    EXPECT_EQ(log.size(), 24u);
    std::map<std::string, double> sums;
    int row = 0;
    for (const char* eta : {"0.02", "0.05"})
        for (const char* hidden : {"4", "8"})
            for (const char* seed : {"1", "2"})
                for (const char* fold : {"1", "2", "3"}) {
                    ++row;
                    const std::vector<std::string> c = cells_of(rows[static_cast<std::size_t>(row)]);
                    ASSERT_EQ(c.size(), 12u) << rows[static_cast<std::size_t>(row)];
                    EXPECT_EQ(c[0], "bp");
                    EXPECT_EQ(c[1], "mse");
                    EXPECT_EQ(c[2], eta);
                    EXPECT_EQ(c[3], "0.9");
                    EXPECT_EQ(c[4], hidden);
                    EXPECT_EQ(c[5], seed);
                    EXPECT_EQ(c[6], fold);
                    const std::string job =
                        sweep + "/jobs/eta" + eta + "-alpha0.9-h" + hidden + "-s" + seed + "-f" + fold;
                    const std::vector<std::string> errors = lines_of(read_text_file(job + "/err1.out"));
                    ASSERT_GE(errors.size(), 2u);
                    EXPECT_EQ(errors[errors.size() - 2], "");
                    EXPECT_EQ(errors.back(), c[7] + "  " + c[8]);
                    EXPECT_EQ(c[7], "300");
                    // Scored on the fold it was not trained on.
                    std::string accuracy, mse;
                    netscore_of(job, "res2.out", std::string("../../folds/fold") + fold + ".pat", 40, accuracy, mse);
                    EXPECT_EQ(c[9], accuracy) << job;
                    EXPECT_EQ(c[10], mse) << job;
                    const auto entry = log.find(row);
                    ASSERT_NE(entry, log.end());
                    EXPECT_EQ(c[11], entry->second[3].substr(entry->second[3].find_first_not_of(' ')));
                    sums[std::string(eta) + "," + hidden] += std::stod(c[9]) / 6.0;
                }

    // summary.csv: each setting's mean over its six jobs; the choice is
    // its best row.
    const std::vector<std::string> summary = lines_of(read_text_file(sweep + "/summary.csv"));
    ASSERT_EQ(summary.size(), 5u);
    EXPECT_EQ(summary[0], "rule,error,eta,alpha,hidden,val_accuracy_mean,val_accuracy_sd,val_mse_mean,jobs");
    std::size_t best_row = 0;
    for (std::size_t i = 1; i < summary.size(); ++i) {
        const std::vector<std::string> c = cells_of(summary[i]);
        ASSERT_EQ(c.size(), 9u);
        EXPECT_NEAR(std::stod(c[5]), sums.at(c[2] + "," + c[4]), 1e-6) << summary[i];
        EXPECT_EQ(c[8], "6");
        if (best_row == 0) {
            best_row = i;
            continue;
        }
        const std::vector<std::string> b = cells_of(summary[best_row]);
        const double m = std::stod(c[5]), bm = std::stod(b[5]);
        if (m > bm || (m == bm && std::stod(c[7]) < std::stod(b[7])) ||
            (m == bm && c[7] == b[7] && std::stoi(c[4]) < std::stoi(b[4])))
            best_row = i;
    }
    const std::vector<std::string> best = cells_of(summary[best_row]);
    EXPECT_NE(r.stdout_text.find("Chosen: rule bp, error mse, eta " + best[2] + ", alpha 0.9, " + best[4] +
                                 " hidden units\n"),
              std::string::npos)
        << r.stdout_text;

    // final.csv: the chosen setting per seed, trained on all 120 and
    // scored on the 30 held-out patterns as netscore scores them.
    const std::vector<std::string> finals = lines_of(read_text_file(sweep + "/final.csv"));
    ASSERT_EQ(finals.size(), 3u);
    EXPECT_EQ(finals[0], "rule,error,eta,alpha,hidden,seed,iterations,train_mse,test_accuracy,test_mse,seconds");
    const auto final_log = job_log_lines(sweep + "/final/joblog");
    EXPECT_EQ(final_log.size(), 2u);
    for (int seed = 1; seed <= 2; ++seed) {
        const std::vector<std::string> c = cells_of(finals[static_cast<std::size_t>(seed)]);
        ASSERT_EQ(c.size(), 11u);
        EXPECT_EQ(c[2], best[2]);
        EXPECT_EQ(c[4], best[4]);
        EXPECT_EQ(c[5], std::to_string(seed));
        const std::string job = sweep + "/final/eta" + best[2] + "-alpha0.9-h" + best[4] + "-s" + std::to_string(seed);
        EXPECT_NE(read_text_file(job + "/job.run").find(" ../../train.pat start.wts train1.wts 120 300 "),
                  std::string::npos);
        std::string accuracy, mse;
        netscore_of(job, "res2.out", "../../test.pat", 30, accuracy, mse);
        EXPECT_EQ(c[8], accuracy);
        EXPECT_EQ(c[9], mse);
    }

    const std::string png = read_text_file(sweep + "/sweep.png");
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(png_number(png, 16), 800u);
    EXPECT_EQ(png_number(png, 20), 500u);

    const std::string first = "eta" + best[2] + "-alpha0.9-h" + best[4] + "-s1";
    EXPECT_NE(r.stdout_text.find("(as final job " + first + " does)"), std::string::npos) << r.stdout_text;
    EXPECT_NE(r.stdout_text.find("\n    cd iris/sweep\n    nettrain -rbp -xmse -d0.0044 best.run\n    netscore "
                                 "best-res2.out test.pat 4 3\n"),
              std::string::npos)
        << r.stdout_text;
    const program_run t =
        run_program(NETTRAIN_PATH, {"-rbp", "-xmse", "-d0.0044", "best.run"}, sweep, "", {}, "nettrain");
    ASSERT_EQ(t.status, 0) << t.stderr_text;
    EXPECT_EQ(read_text_file(sweep + "/best1.wts"), read_text_file(sweep + "/final/" + first + "/train1.wts"));
    EXPECT_EQ(read_text_file(sweep + "/best-res2.out"), read_text_file(sweep + "/final/" + first + "/res2.out"));
}

// The held-out file is read by nothing before the choice: with its targets
// shuffled, a default sweep chooses the same setting from the same tables.
TEST_F(netsweep_test, the_choice_never_looks_at_the_held_out_patterns)
{
#if defined(__SANITIZE_ADDRESS__)
    // Whole default sweeps: hundreds of trainings at ten times the time
    // under the sanitizers. The release build runs this one; the sweeps'
    // own code runs under them in the shorter sweeps here.
    GTEST_SKIP() << "the sanitizer build: the release build's tests run these sweeps";
#endif
    prepare_iris(dir);
    fs::copy(dir + "/iris", dir + "/shuffled", fs::copy_options::recursive);
    // Each held-out pattern gets the targets of the one 7 lines on.
    const std::vector<std::string> lines = lines_of(read_text_file(dir + "/iris/test.pat"));
    ASSERT_EQ(lines.size(), 30u);
    std::string shuffled;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::istringstream a(lines[i]), b(lines[(i + 7) % lines.size()]);
        std::vector<std::string> x, y;
        for (std::string w; a >> w;)
            x.push_back(w);
        for (std::string w; b >> w;)
            y.push_back(w);
        ASSERT_EQ(x.size(), 8u);
        for (std::size_t k = 4; k < 7; ++k)
            x[k] = y[k];
        for (std::size_t k = 0; k < x.size(); ++k)
            shuffled += x[k] + (k + 1 < x.size() ? " " : "\n");
    }
    write_text_file(dir + "/shuffled/test.pat", shuffled);
    ASSERT_NE(read_text_file(dir + "/iris/test.pat"), shuffled);
    const program_run a = netsweep({"-j4", "iris"}, dir);
    ASSERT_EQ(a.status, 0) << a.stderr_text;
    const program_run b = netsweep({"-j4", "shuffled"}, dir);
    ASSERT_EQ(b.status, 0) << b.stderr_text;
    const std::string chosen_a = a.stdout_text.substr(a.stdout_text.find("Chosen: "));
    const std::string chosen_b = b.stdout_text.substr(b.stdout_text.find("Chosen: "));
    EXPECT_EQ(chosen_a.substr(0, chosen_a.find('\n')), chosen_b.substr(0, chosen_b.find('\n')));
    EXPECT_EQ(read_text_file(dir + "/iris/sweep/summary.csv"), read_text_file(dir + "/shuffled/sweep/summary.csv"));
    EXPECT_EQ(without_seconds(read_text_file(dir + "/iris/sweep/sweep.csv")),
              without_seconds(read_text_file(dir + "/shuffled/sweep/sweep.csv")));
    // 5 learning rates, 5 folds, 3 seeds; the final jobs differ only in
    // their held-out scores.
    EXPECT_EQ(lines_of(read_text_file(dir + "/iris/sweep/sweep.csv")).size(), 76u);
    const std::vector<std::string> fa = lines_of(read_text_file(dir + "/iris/sweep/final.csv"));
    const std::vector<std::string> fb = lines_of(read_text_file(dir + "/shuffled/sweep/final.csv"));
    ASSERT_EQ(fa.size(), 4u);
    ASSERT_EQ(fb.size(), 4u);
    for (std::size_t i = 1; i < 4; ++i) {
        const std::vector<std::string> x = cells_of(fa[i]), y = cells_of(fb[i]);
        EXPECT_EQ(std::vector<std::string>(x.begin(), x.begin() + 8),
                  std::vector<std::string>(y.begin(), y.begin() + 8));
        EXPECT_NE(x[9], y[9]) << "the held-out scores are of other targets";
    }
}

// Without lists: netprep's rules, 5 folds. With a validation file
// instead (-k0), the job at the rule's own learning rate, with seed 1,
// trains what netprep's train.run trains, byte for byte.
TEST_F(netsweep_test, the_defaults_are_netpreps_rules)
{
#if defined(__SANITIZE_ADDRESS__)
    // Whole default sweeps: hundreds of trainings at ten times the time
    // under the sanitizers. The release build runs this one; the sweeps'
    // own code runs under them in the shorter sweeps here.
    GTEST_SKIP() << "the sanitizer build: the release build's tests run these sweeps";
#endif
    prepare_iris(dir);
    const program_run r = netsweep({"-s1", "iris"}, dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    const std::string sweep = dir + "/iris/sweep";
    EXPECT_EQ(read_text_file(sweep + "/settings.txt"),
              "netsweep settings\ninputs 4\noutputs 3\ntraining patterns 120\nfolds 5\n"
              "iterations 10000\nerror goal 0.0044\nrule bp\nerror mse\n"
              "eta 0.00833333 0.0166667 0.0333333 0.0666667 0.133333\nalpha 0.9\nhidden 16\nseeds 1\n");
    EXPECT_EQ(lines_of(read_text_file(sweep + "/sweep.csv")).size(), 26u);
    EXPECT_EQ(lines_of(read_text_file(sweep + "/final.csv")).size(), 2u);

    const program_run v = netsweep({"-s1", "-k0", "-viris/test.pat", "-e0.0333333", "-oiris/validated", "iris"}, dir);
    ASSERT_EQ(v.status, 0) << v.stderr_text;
    EXPECT_NE(v.stdout_text.find("by the mean validation accuracy (the 30 validation patterns, 1 seed)"),
              std::string::npos)
        << v.stdout_text;
    const program_run t = run_program(NETTRAIN_PATH, {"-d0.0044", "train.run"}, dir + "/iris", "", {}, "nettrain");
    ASSERT_EQ(t.status, 0) << t.stderr_text;
    const std::string job = dir + "/iris/validated/jobs/eta0.0333333-alpha0.9-h16-s1/";
    for (const char* f : {"err1.out", "train1.wts", "res1.out", "res2.out"})
        EXPECT_EQ(read_text_file(job + f), read_text_file(dir + "/iris/" + f)) << f;
    EXPECT_EQ(read_text_file(job + "start.wts"), read_text_file(dir + "/iris/start.wts"));
}

// netprep's own rule (Adam with the cross-entropy, unless told otherwise)
// is the sweep's default too, with that rule's eta at the middle of the
// etas; its job trains what train.sh trains, byte for byte. Rules given
// without errors, etas or alphas each bring their own.
TEST_F(netsweep_test, the_default_rule_is_the_one_netprep_chose)
{
#if defined(__SANITIZE_ADDRESS__)
    // Whole default sweeps: hundreds of trainings at ten times the time
    // under the sanitizers. The release build runs this one; the sweeps'
    // own code runs under them in the shorter sweeps here.
    GTEST_SKIP() << "the sanitizer build: the release build's tests run these sweeps";
#endif
    prepare_iris(dir, "adam");
    const program_run r = netsweep({"-s1", "-k0", "-viris/test.pat", "iris"}, dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(read_text_file(dir + "/iris/sweep/settings.txt"),
              "netsweep settings\ninputs 4\noutputs 3\ntraining patterns 120\nvalidation patterns 30\n"
              "iterations 10000\nerror goal 0.0044\nrule adam\nerror ce\n"
              "eta 0.00075 0.0015 0.003 0.006 0.012\nalpha 0.9\nhidden 16\nseeds 1\n");
    const program_run t =
        run_program(NETTRAIN_PATH, {"-radam", "-xce", "-d0.0044", "train.run"}, dir + "/iris", "", {}, "nettrain");
    ASSERT_EQ(t.status, 0) << t.stderr_text;
    const std::string job = dir + "/iris/sweep/jobs/adam-ce-eta0.003-alpha0.9-h16-s1/";
    for (const char* f : {"err1.out", "train1.wts", "res1.out", "res2.out"})
        EXPECT_EQ(read_text_file(job + f), read_text_file(dir + "/iris/" + f)) << f;

    const program_run w = netsweep({"-n", "-rbp,rprop", "-oiris/both", "iris"}, dir);
    ASSERT_EQ(w.status, 0) << w.stderr_text;
    EXPECT_EQ(read_text_file(dir + "/iris/both/settings.txt"),
              "netsweep settings\ninputs 4\noutputs 3\ntraining patterns 120\nfolds 5\n"
              "iterations 10000\nerror goal 0.0044\nrule bp rprop\nerror mse ce\n"
              "eta 0.00833333 0.0166667 0.0333333 0.0666667 0.133333 0.0025 0.005 0.01 0.02 0.04\nalpha 0.9 0\n"
              "hidden 16\nseeds 3\n");
}

// Rules and errors are dimensions of the grid; each job's command names
// its own, and a line of jobs.txt, run by hand from the sweep's
// directory, writes the job's files again byte for byte.
TEST_F(netsweep_test, a_job_run_again_by_hand_gives_the_same_bytes)
{
    prepare_iris(dir);
    // One at a time: each fold's bp and Adam jobs in one pack.
    const program_run r =
        netsweep({"-j1", "-rbp,adam", "-x", "ce", "-e0.05", "-h8", "-s1", "-k2", "-i300", "iris"}, dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_NE(r.stdout_text.find("iris/sweep: running 4 jobs, in 2 packs, 1 at a time\n"), std::string::npos)
        << r.stdout_text;
    const std::string sweep = dir + "/iris/sweep";
    // Each job a process of its own: every file the same bytes.
    const program_run alone =
        netsweep({"-u", "-rbp,adam", "-x", "ce", "-e0.05", "-h8", "-s1", "-k2", "-i300", "-oiris/alone", "iris"}, dir);
    ASSERT_EQ(alone.status, 0) << alone.stderr_text;
    for (const char* group : {"/jobs", "/final"})
        for (const auto& e : fs::directory_iterator(sweep + group)) {
            if (!e.is_directory())
                continue;
            const std::string there = dir + "/iris/alone" + group + "/" + e.path().filename().string();
            for (const char* f : {"err1.out", "train1.wts", "res1.out", "res2.out", "stderr.txt"})
                EXPECT_EQ(read_text_file(e.path().string() + "/" + f), read_text_file(there + "/" + f))
                    << e.path() << " " << f;
            EXPECT_EQ(read_text_file(e.path().string() + "/status.txt"), "0\n");
            EXPECT_FALSE(file_exists(there + "/status.txt"));
        }
    for (const char* table : {"/sweep.csv", "/summary.csv", "/final.csv"})
        EXPECT_EQ(without_seconds(read_text_file(sweep + table)),
                  without_seconds(read_text_file(dir + "/iris/alone" + table)))
            << table;
    const std::vector<std::string> commands = lines_of(read_text_file(sweep + "/jobs.txt"));
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0], "cd jobs/bp-ce-eta0.05-alpha0.9-h8-s1-f1 && OMP_NUM_THREADS=1 nettrain -rbp -xce -d0.0044 "
                           "job.run </dev/null 2>stderr.txt");
    EXPECT_EQ(commands[3], "cd jobs/adam-ce-eta0.05-alpha0.9-h8-s1-f2 && OMP_NUM_THREADS=1 nettrain -radam -xce "
                           "-d0.0044 job.run </dev/null 2>stderr.txt");
    const std::vector<std::string> rows = lines_of(read_text_file(sweep + "/sweep.csv"));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1].rfind("bp,ce,0.05,0.9,8,1,1,", 0), 0u) << rows[1];
    EXPECT_EQ(rows[4].rfind("adam,ce,0.05,0.9,8,1,2,", 0), 0u) << rows[4];
    const std::vector<std::string> summary = lines_of(read_text_file(sweep + "/summary.csv"));
    ASSERT_EQ(summary.size(), 3u);
    EXPECT_EQ(summary[2].rfind("adam,ce,0.05,0.9,8,", 0), 0u) << summary[2];
    // The rule reached nettrain: the same run file trains otherwise.
    const std::string bp = sweep + "/jobs/bp-ce-eta0.05-alpha0.9-h8-s1-f1";
    const std::string job = sweep + "/jobs/adam-ce-eta0.05-alpha0.9-h8-s1-f1";
    EXPECT_EQ(read_text_file(bp + "/job.run"), read_text_file(job + "/job.run"));
    EXPECT_NE(read_text_file(bp + "/train1.wts"), read_text_file(job + "/train1.wts"));
    std::map<std::string, std::string> before;
    for (const char* f : {"err1.out", "train1.wts", "res1.out", "res2.out", "stderr.txt"}) {
        before[f] = read_text_file(job + "/" + f);
        EXPECT_FALSE(before[f].empty()) << f;
        fs::remove(job + "/" + f);
    }
    const program_run again = run_program("/bin/sh", {"-c", commands[2]}, sweep, "", {{"PATH", sweep_path()}});
    ASSERT_EQ(again.status, 0) << again.stderr_text;
    for (const auto& [f, text] : before)
        EXPECT_EQ(read_text_file(job + "/" + f), text) << f;
    // The start weights are netinit's for the seed and shape.
    EXPECT_EQ(read_text_file(job + "/start.wts"),
              run_program(std::string(TRAINER_DIR) + "/netinit", {"-s1", "4", "8", "3"}, dir).stdout_text);
    // The final job of the chosen setting, the same way.
    const std::vector<std::string> final_commands = lines_of(read_text_file(sweep + "/final/jobs.txt"));
    ASSERT_EQ(final_commands.size(), 1u);
    const std::string final_job = sweep + "/final/" + final_commands[0].substr(9, final_commands[0].find(" &&") - 9);
    const std::string weights = read_text_file(final_job + "/train1.wts");
    EXPECT_FALSE(weights.empty());
    fs::remove(final_job + "/train1.wts");
    ASSERT_EQ(run_program("/bin/sh", {"-c", final_commands[0]}, sweep, "", {{"PATH", sweep_path()}}).status, 0);
    EXPECT_EQ(read_text_file(final_job + "/train1.wts"), weights);
}

// A directory whose name holds blanks, quotes and a command substitution:
// nothing of it is ever run, and the printed command quotes it.
TEST_F(netsweep_test, names_with_blanks_and_quotes_are_only_names)
{
    prepare_iris(dir);
    const std::string name = "it's a \"$(touch ran)\" `touch ran` dir";
    fs::rename(dir + "/iris", dir + "/" + name);
    const program_run r =
        netsweep({"-e0.05", "-h4", "-s1", "-k2", "-i100", "-o" + name + "/sweep; touch ran", name}, dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(r.stderr_text, "");
    const std::string sweep = dir + "/" + name + "/sweep; touch ran";
    const std::vector<std::string> rows = lines_of(read_text_file(sweep + "/sweep.csv"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(cells_of(rows[1]).size(), 12u);
    EXPECT_EQ(cells_of(rows[1])[7], "100");
    for (const auto& e : fs::recursive_directory_iterator(dir))
        EXPECT_NE(e.path().filename(), "ran") << e.path();
    EXPECT_NE(r.stdout_text.find("\n    cd 'it'\\''s a \"$(touch ran)\" `touch ran` dir/sweep; touch ran'\n"),
              std::string::npos)
        << r.stdout_text;
}

// This machine named in an sshlogin file (":"): its jobs go through the
// same working directory as those of other machines, which here is the
// sweep's directory itself.
TEST_F(netsweep_test, this_machine_in_an_sshlogin_file)
{
    prepare_iris(dir);
    write_text_file(dir + "/machines", ":\n");
    const program_run r = netsweep({"-Smachines", "-j2", "-e0.05", "-h4,8", "-s1", "-k2", "-i100", "iris"}, dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    // parallel may say that with no other machine nothing is sent.
    for (const std::string& line : lines_of(r.stderr_text))
        EXPECT_EQ(line.rfind("parallel: Warning: ", 0), 0u) << line;
    const std::vector<std::string> rows = lines_of(read_text_file(dir + "/iris/sweep/sweep.csv"));
    ASSERT_EQ(rows.size(), 5u);
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_EQ(cells_of(rows[i])[7], "100") << rows[i];
    EXPECT_EQ(lines_of(read_text_file(dir + "/iris/sweep/final.csv")).size(), 2u);
    for (const auto& e : fs::directory_iterator(dir + "/iris/sweep"))
        EXPECT_FALSE(fs::is_symlink(e.path())) << e.path();
    for (const auto& [seq, fields] : job_log_lines(dir + "/iris/sweep/joblog"))
        EXPECT_EQ(fields[1], ":");
    for (const auto& [seq, fields] : job_log_lines(dir + "/iris/sweep/final/joblog"))
        EXPECT_EQ(fields[1], ":");
}

// SIGINT when part of the jobs have finished: they keep their files; the
// same command again runs only the others and ends with every row. Named
// pattern files (the digits example), one job at a time, each a process of
// its own (parallel resumes them).
TEST_F(netsweep_test, a_sweep_stopped_by_sigint_goes_on_with_the_jobs_left)
{
    fs::copy(DIGITS, dir + "/digits", fs::copy_options::recursive);
    const std::vector<std::string> args = {"-u",
                                           "-j1",
                                           "-k0",
                                           "-tdigits/digits-train.pat",
                                           "-vdigits/digits-test.pat",
                                           "-Tdigits/digits-test.pat",
                                           "-l64,10",
                                           "-e0.001,0.002,0.004",
                                           "-a0.5",
                                           "-h16",
                                           "-s2",
                                           "-i500",
                                           "digits"};
    const std::string sweep = dir + "/digits/sweep";
    const int pid = start_program(NETSWEEP_PATH, args, dir, "", {{"PATH", sweep_path()}}, "netsweep");
    for (int waited = 0; job_log_lines(sweep + "/joblog").size() < 2 && waited < 6000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(pid, SIGINT);
    const program_run stopped = wait_program(pid, dir);
    EXPECT_EQ(stopped.status, 128 + SIGINT) << stopped.stderr_text;
    const auto log = job_log_lines(sweep + "/joblog");
    const long finished = static_cast<long>(log.size());
    ASSERT_GE(finished, 2);
    ASSERT_LT(finished, 6) << "every job had finished before the signal";
    EXPECT_NE(stopped.stderr_text.find("netsweep: stopped by signal 2: " + std::to_string(finished) +
                                       " of the 6 jobs have finished and keep their files; the same command runs "
                                       "the other " +
                                       std::to_string(6 - finished) + "\n"),
              std::string::npos)
        << stopped.stderr_text;
    EXPECT_FALSE(file_exists(sweep + "/sweep.csv"));
    std::map<int, file_id> kept;
    std::vector<std::string> names;
    for (const std::string& n : lines_of(read_text_file(sweep + "/names.txt")))
        names.push_back(n);
    ASSERT_EQ(names.size(), 6u);
    for (const auto& [seq, fields] : log) {
        EXPECT_EQ(fields[6], "0");
        kept[seq] = id_of(sweep + "/jobs/" + names[static_cast<std::size_t>(seq - 1)] + "/train1.wts");
    }

    const program_run again = netsweep(args, dir);
    ASSERT_EQ(again.status, 0) << again.stderr_text;
    EXPECT_EQ(again.stdout_text.rfind("digits/sweep: 6 jobs, " + std::to_string(finished) +
                                          " finished before (skipped): running the other " +
                                          std::to_string(6 - finished) + ", 1 at a time\n",
                                      0),
              0u)
        << again.stdout_text;
    const auto log_after = job_log_lines(sweep + "/joblog");
    for (int seq = 1; seq <= 6; ++seq) {
        EXPECT_EQ(log_after.count(seq), 1u) << "job " << seq;
        const auto e = log_after.find(seq);
        if (e != log_after.end()) {
            EXPECT_EQ(e->second[6], "0");
        }
    }
    for (const auto& [seq, id] : kept)
        EXPECT_TRUE(id_of(sweep + "/jobs/" + names[static_cast<std::size_t>(seq - 1)] + "/train1.wts") == id)
            << "job " << seq << " ran again";
    const std::vector<std::string> rows = lines_of(read_text_file(sweep + "/sweep.csv"));
    ASSERT_EQ(rows.size(), 7u);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::vector<std::string> c = cells_of(rows[i]);
        ASSERT_EQ(c.size(), 12u);
        for (const std::string& cell : c)
            EXPECT_FALSE(cell.empty()) << rows[i];
    }
    EXPECT_EQ(lines_of(read_text_file(sweep + "/final.csv")).size(), 3u);

    // Another grid is not taken for this one: refused, nothing touched.
    const std::string table = read_text_file(sweep + "/sweep.csv");
    std::vector<std::string> other = args;
    other[7] = "-e0.001,0.002";
    const program_run refused = netsweep(other, dir);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.stderr_text,
              "netsweep: digits/sweep holds a sweep of other settings (\"eta 0.001 0.002 0.004\" there, \"eta 0.001 "
              "0.002\" here); give the same options to go on with it, another sweep directory with -o, or remove it "
              "(rm -r digits/sweep) to start afresh\n");
    EXPECT_EQ(read_text_file(sweep + "/sweep.csv"), table);
    EXPECT_EQ(job_log_lines(sweep + "/joblog").size(), 6u);
}

namespace {

// The processes (their command names) whose working directory is dir or
// under it: a sweep's parallel, its jobs' shells and nettrain.
std::vector<std::string> processes_in(const std::string& dir)
{
    std::vector<std::string> found;
    const std::string root = fs::canonical(dir).string();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code link_ec;
        const std::string cwd = fs::read_symlink(e.path() / "cwd", link_ec).string();
        if (link_ec || (cwd != root && cwd.rfind(root + "/", 0) != 0))
            continue;
        std::string name = read_text_file(e.path().string() + "/comm");
        found.push_back(pid + " " + name.substr(0, name.find('\n')));
    }
    return found;
}

}  // namespace

namespace {

// The jobs of a sweep whose pack has written their exit status.
std::vector<std::string> jobs_with_status(const std::string& sweep)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(sweep + "/jobs", ec))
        if (file_exists(e.path().string() + "/status.txt"))
            found.push_back(e.path().filename().string());
    return found;
}

// One sweep at a time in a directory: a second start is refused, naming the
// first. Killed outright (SIGKILL), a sweep leaves no parallel and no job
// running a few seconds later; the same command then runs only the jobs
// that had not finished and ends with the tables of a sweep never stopped.
// packed: the jobs of each fold in a pack, the folds' packs one after the
// other, killed while the second runs, after the first has ended.
void kill_a_sweep_and_go_on(const std::string& dir, bool packed)
{
    fs::copy(DIGITS, dir + "/digits", fs::copy_options::recursive);
    // Jobs of over a second each, one at a time: what a leftover parallel
    // would run after the kill takes longer than the test waits.
    const std::vector<std::string> grid = {"-k2",
                                           "-tdigits/digits-train.pat",
                                           "-Tdigits/digits-test.pat",
                                           "-l64,10",
                                           "-a0.5",
                                           "-e0.001,0.002",
                                           "-h32",
                                           "-s2",
                                           "-d0",
                                           "-i12000"};
    std::vector<std::string> args = grid, reference = grid;
    args.insert(args.begin(), packed ? "-j1" : "-u");
    if (!packed)
        args.insert(args.begin(), "-j1");
    args.emplace_back("digits");
    reference.emplace_back("-oreference");
    reference.emplace_back("digits");
    const program_run ref = netsweep(reference, dir);
    ASSERT_EQ(ref.status, 0) << ref.stderr_text;

    const std::string sweep = dir + "/digits/sweep";
    const int pid = start_program(NETSWEEP_PATH, args, dir, "", {{"PATH", sweep_path()}}, "netsweep");
    // The first pack's four jobs end in one epoch, their status files one
    // after the other.
    auto ended = [&] {
        return packed ? jobs_with_status(sweep).size() >= 4 : !job_log_lines(sweep + "/joblog").empty();
    };
    for (int waited = 0; !ended() && waited < 6000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::vector<std::string> done = jobs_with_status(sweep);
    if (packed)
        ASSERT_EQ(done.size(), 4u) << "the first pack is one fold's four jobs";
    else
        ASSERT_LT(job_log_lines(sweep + "/joblog").size(), 5u) << "most jobs had finished";
    std::map<std::string, file_id> kept;
    for (const std::string& name : done)
        kept[name] = id_of(sweep + "/jobs/" + name + "/train1.wts");
    const program_run second = netsweep(args, dir);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.stderr_text, "netsweep: digits/sweep is in use by another netsweep (process " +
                                      std::to_string(pid) + "): one sweep at a time in a directory\n");
    EXPECT_EQ(second.stdout_text, "");

    kill(pid, SIGKILL);
    const program_run killed = wait_program(pid, dir);
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    std::vector<std::string> left = processes_in(sweep);
    for (int waited = 0; !left.empty() && waited < 50; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        left = processes_in(sweep);
    }
    EXPECT_EQ(left, std::vector<std::string>{}) << "still running 5 seconds after the kill";

    const program_run again = netsweep(args, dir);
    ASSERT_EQ(again.status, 0) << again.stderr_text;
    if (packed) {
        EXPECT_EQ(again.stdout_text.rfind("digits/sweep: 8 jobs, 4 finished before (skipped): running the other 4, in "
                                          "1 pack, 1 at a time\n",
                                          0),
                  0u)
            << again.stdout_text;
        for (const auto& [name, id] : kept)
            EXPECT_TRUE(id_of(sweep + "/jobs/" + name + "/train1.wts") == id) << name << " ran again";
        EXPECT_FALSE(file_exists(sweep + "/packs.txt"));
        EXPECT_FALSE(file_exists(sweep + "/packlog"));
    }
    for (const char* table : {"/sweep.csv", "/final.csv"})
        EXPECT_EQ(without_seconds(read_text_file(sweep + table)),
                  without_seconds(read_text_file(dir + "/reference" + table)))
            << table;
    EXPECT_EQ(read_text_file(sweep + "/summary.csv"), read_text_file(dir + "/reference/summary.csv"));
    // Each job ran to the end once in the log (a job cut short by the kill
    // may have a line of its own before that).
    const auto log = job_log_lines(sweep + "/joblog");
    for (int seq = 1; seq <= 8; ++seq) {
        EXPECT_GE(log.count(seq), 1u) << seq;
        EXPECT_LE(log.count(seq), packed ? 1u : 2u) << seq;
    }
}

}  // namespace

TEST_F(netsweep_test, a_sweep_killed_outright_leaves_nothing_running_and_goes_on)
{
#if defined(__SANITIZE_ADDRESS__)
    // Its jobs must each outlast the wait after the kill: a minute and a
    // half under the sanitizers, for process handling they do not look at.
    GTEST_SKIP() << "the sanitizer build: the release build's tests run this sweep";
#endif
    kill_a_sweep_and_go_on(dir, false);
}

TEST_F(netsweep_test, a_packed_sweep_killed_outright_keeps_the_jobs_that_ended)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer build: the release build's tests run this sweep";
#endif
    kill_a_sweep_and_go_on(dir, true);
}

// SIGTERM (as a batch system stops a task): netsweep ends by it within a
// few seconds, though its running jobs had longer to go, and leaves no job
// running and no temporary file in any job's directory.
TEST_F(netsweep_test, a_sweep_stopped_by_sigterm_leaves_no_job_and_no_temporary)
{
    fs::copy(DIGITS, dir + "/digits", fs::copy_options::recursive);
    const std::vector<std::string> args = {"-j2",
                                           "-k2",
                                           "-tdigits/digits-train.pat",
                                           "-Tdigits/digits-test.pat",
                                           "-l64,10",
                                           "-a0.5",
                                           "-e0.001,0.002",
                                           "-h64",
                                           "-s2",
                                           "-d0",
                                           "-i30000",
                                           "digits"};
    const std::string sweep = dir + "/digits/sweep";
    const int pid = start_program(NETSWEEP_PATH, args, dir, "", {{"PATH", sweep_path()}}, "netsweep");
    // Until both of the first jobs have begun writing their files.
    auto started = [&] {
        int n = 0;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(sweep + "/jobs", ec))
            n += e.path().filename() == "err1.out" ? 1 : 0;
        return n;
    };
    for (int waited = 0; started() < 2 && waited < 3000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto signalled = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    const program_run stopped = wait_program(pid, dir);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    EXPECT_EQ(stopped.status, 128 + SIGTERM) << stopped.stderr_text;
    EXPECT_NE(stopped.stderr_text.find("netsweep: stopped by signal 15: 0 of the 8 jobs have finished"),
              std::string::npos)
        << stopped.stderr_text;
    EXPECT_LT(seconds, 12.0);
    EXPECT_EQ(processes_in(sweep), std::vector<std::string>{});
    for (const auto& e : fs::recursive_directory_iterator(sweep))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

// A job that fails is named with the last line of its messages; the others
// give their rows; the status is 1. Started again, the failed one runs
// again and the others do not.
TEST_F(netsweep_test, a_failing_job_is_listed_and_the_others_go_on)
{
    prepare_iris(dir);
    fs::create_directory(dir + "/bin");
    write_text_file(dir + "/bin/nettrain", std::string("#!/bin/sh\n"
                                                       "case $PWD in *-h8-*) printf 'Training...\\nnettrain: made to "
                                                       "fail\\n' >&2; exit 3;; esac\n"
                                                       "exec ") +
                                               NETTRAIN_PATH + " \"$@\"\n");
    fs::permissions(dir + "/bin/nettrain", fs::perms::owner_all);
    // Each job a process of its own, which the stand-in tells by its directory.
    const std::vector<std::string> args = {"-u", "-e0.05", "-h4,8", "-s1", "-k2", "-i100", "iris"};
    const program_run r = netsweep(args, dir, path_with_first(dir + "/bin"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, "netsweep: job eta0.05-alpha0.9-h8-s1-f1 failed (exit status 3: nettrain: made to fail)\n"
                             "netsweep: job eta0.05-alpha0.9-h8-s1-f2 failed (exit status 3: nettrain: made to fail)\n"
                             "netsweep: no setting is chosen while 2 jobs of 4 have no score\n");
    const std::vector<std::string> rows = lines_of(read_text_file(dir + "/iris/sweep/sweep.csv"));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1].rfind("bp,mse,0.05,0.9,4,1,1,100,", 0), 0u) << rows[1];
    EXPECT_EQ(cells_of(rows[1]).size(), 12u);
    EXPECT_EQ(rows[3], "bp,mse,0.05,0.9,8,1,1,,,,,");
    EXPECT_EQ(r.stdout_text.find("Chosen"), std::string::npos) << r.stdout_text;
    EXPECT_FALSE(file_exists(dir + "/iris/sweep/final.csv"));
    EXPECT_FALSE(file_exists(dir + "/iris/sweep/test.pat")) << "read before a choice";

    const program_run again = netsweep(args, dir);
    EXPECT_EQ(again.status, 0) << again.stderr_text;
    EXPECT_EQ(again.stdout_text.rfind("iris/sweep: 4 jobs, 2 finished before (skipped): running the other 2, ", 0), 0u)
        << again.stdout_text;
    const auto log = job_log_lines(dir + "/iris/sweep/joblog");
    EXPECT_EQ(log.count(1), 1u);
    EXPECT_EQ(log.count(3), 2u);
    EXPECT_EQ(cells_of(lines_of(read_text_file(dir + "/iris/sweep/sweep.csv"))[3])[7], "100");
    EXPECT_EQ(lines_of(read_text_file(dir + "/iris/sweep/final.csv")).size(), 2u);
}

namespace {

// The environment of a sweep whose reads of a file fail: the test shim
// preloaded, with the failing file's path end, on the PATH given.
std::map<std::string, std::string> failing_reads(const std::string& failing, const std::string& path)
{
    std::map<std::string, std::string> env = {{"PATH", path}, {"LD_PRELOAD", SHIM_PATH}, {"SHIM_FAIL_READ", failing}};
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's runtime wants to be loaded first; the shim only
    // passes calls on.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
#endif
    return env;
}

struct read_fault_case {
    std::string name;
    std::string failing;  // the end of the path of the file whose reads fail
    std::string message;  // a line of the standard error text
    std::string absent;   // a file of the sweep that is not written
};

void PrintTo(const read_fault_case& c, std::ostream* os)
{
    *os << c.name;
}

class read_faults : public testing::TestWithParam<read_fault_case> {};

}  // namespace

// A read that fails (EIO) is no end of file: the sweep names the file and
// the system's reason and ends with status 1, writing no table it could
// not fill; started again without the fault, the same command finishes.
TEST_P(read_faults, are_errors_that_name_the_file)
{
    const read_fault_case& c = GetParam();
    const std::string dir = make_scratch_dir();
    prepare_iris(dir);
    const std::vector<std::string> args = {"-e0.05", "-h4", "-s1", "-k2", "-i100", "iris"};
    const program_run r = run_program(NETSWEEP_PATH, args, dir, "", failing_reads(c.failing, sweep_path()), "netsweep");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.stderr_text.find(c.message), std::string::npos) << r.stderr_text;
    EXPECT_FALSE(file_exists(dir + "/iris/sweep/" + c.absent));
    const program_run again = netsweep(args, dir);
    EXPECT_EQ(again.status, 0) << again.stderr_text;
    EXPECT_EQ(lines_of(read_text_file(dir + "/iris/sweep/final.csv")).size(), 2u);
    remove_scratch_dir(dir);
}

INSTANTIATE_TEST_SUITE_P(
    cases, read_faults,
    testing::Values(read_fault_case{"copy_of_the_training_patterns", "/iris/train.pat",
                                    "netsweep: can't read file iris/train.pat: Input/output error\n", "sweep.csv"},
                    read_fault_case{"held_out_patterns", "/iris/test.pat",
                                    "netsweep: can't read file iris/test.pat: Input/output error\n", "final.csv"},
                    read_fault_case{"job_log", "/iris/sweep/joblog",
                                    "netsweep: can't read file iris/sweep/joblog: Input/output error\n", "sweep.csv"},
                    read_fault_case{
                        "a_jobs_error_file", "eta0.05-alpha0.9-h4-s1-f2/err1.out",
                        "netsweep: job eta0.05-alpha0.9-h4-s1-f2 failed (iris/sweep/jobs/eta0.05-alpha0.9-h4-s1-f2/"
                        "err1.out is unreadable (Input/output error))\n",
                        "final.csv"}),
    [](const auto& info) { return info.param.name; });

// A job of a pack that fails (its trained weights cannot be written where
// a directory stands) is named with the last line of its messages; the
// other jobs of its pack and of the others give their rows. Started again,
// only it runs again.
TEST_F(netsweep_test, a_failing_job_of_a_pack_leaves_the_others)
{
    prepare_iris(dir);
    const std::vector<std::string> args = {"-j1", "-e0.05", "-h4,8", "-s1", "-k2", "-i100", "iris"};
    std::vector<std::string> write_only = args;
    write_only.insert(write_only.begin(), "-n");
    ASSERT_EQ(netsweep(write_only, dir).status, 0);
    const std::string in_the_way = dir + "/iris/sweep/jobs/eta0.05-alpha0.9-h8-s1-f1/train1.wts";
    fs::create_directories(in_the_way + "/x");
    const program_run r = netsweep(args, dir);
    EXPECT_EQ(r.status, 1);
    const std::string messages = read_text_file(fs::path(in_the_way).parent_path().string() + "/stderr.txt");
    const std::string last = lines_of(messages).empty() ? "" : lines_of(messages).back();
    EXPECT_NE(last.find("train1.wts"), std::string::npos) << messages;
    EXPECT_EQ(r.stderr_text, "netsweep: job eta0.05-alpha0.9-h8-s1-f1 failed (exit status 1: " + last +
                                 ")\nnetsweep: no setting is chosen while 1 job of 4 has no score\n");
    const std::vector<std::string> rows = lines_of(read_text_file(dir + "/iris/sweep/sweep.csv"));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[3], "bp,mse,0.05,0.9,8,1,1,,,,,");
    for (const std::size_t i : {1u, 2u, 4u})
        EXPECT_EQ(cells_of(rows[i])[7], "100") << rows[i];

    fs::remove_all(in_the_way);
    const program_run again = netsweep(args, dir);
    EXPECT_EQ(again.status, 0) << again.stderr_text;
    EXPECT_EQ(again.stdout_text.rfind("iris/sweep: 4 jobs, 3 finished before (skipped): running the other 1, in 1 "
                                      "pack, 1 at a time\n",
                                      0),
              0u)
        << again.stdout_text;
    const auto log = job_log_lines(dir + "/iris/sweep/joblog");
    EXPECT_EQ(log.count(1), 1u);
    EXPECT_EQ(log.count(3), 2u);
    EXPECT_EQ(cells_of(lines_of(read_text_file(dir + "/iris/sweep/sweep.csv"))[3])[7], "100");
}

// parallel's job log lacks a job that finished (parallel says nothing when
// its writes of the log fail): the sweep does not take the job's files on
// trust but says so, with status 1.
TEST_F(netsweep_test, a_finished_job_missing_from_the_log_is_an_error)
{
    prepare_iris(dir);
    const program_run which = run_program("/bin/sh", {"-c", "command -v parallel"}, dir);
    ASSERT_EQ(which.status, 0);
    fs::create_directory(dir + "/bin");
    // parallel, then the log's last line gone.
    write_text_file(dir + "/bin/parallel", "#!/bin/sh\n" + which.stdout_text.substr(0, which.stdout_text.find('\n')) +
                                               " \"$@\"\nstatus=$?\n"
                                               "if [ -f joblog ]; then sed -i '$d' joblog; fi\nexit $status\n");
    fs::permissions(dir + "/bin/parallel", fs::perms::owner_all);
    // One job at a time, so that the last line is the second fold's.
    const program_run r = netsweep({"-u", "-j1", "-e0.05", "-h4", "-s1", "-k2", "-i100", "iris"}, dir,
                                   path_with_first(dir + "/bin:" + std::string(TRAINER_DIR)));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, "netsweep: job eta0.05-alpha0.9-h4-s1-f2 failed (it finished, but iris/sweep/joblog has "
                             "no line of it: the log could not be written)\n"
                             "netsweep: no setting is chosen while 1 job of 2 has no score\n");
    EXPECT_FALSE(file_exists(dir + "/iris/sweep/final.csv"));
}

// A failed job whose messages cannot be read is said to be so, not to
// have none.
TEST_F(netsweep_test, a_failed_jobs_unreadable_messages_are_named)
{
    prepare_iris(dir);
    fs::create_directory(dir + "/bin");
    write_text_file(dir + "/bin/nettrain", "#!/bin/sh\necho 'nettrain: made to fail' >&2\nexit 3\n");
    fs::permissions(dir + "/bin/nettrain", fs::perms::owner_all);
    const program_run r = run_program(NETSWEEP_PATH, {"-u", "-e0.05", "-h4", "-s1", "-k2", "-i100", "iris"}, dir, "",
                                      failing_reads("-f2/stderr.txt", path_with_first(dir + "/bin")), "netsweep");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, "netsweep: job eta0.05-alpha0.9-h4-s1-f1 failed (exit status 3: nettrain: made to fail)\n"
                             "netsweep: job eta0.05-alpha0.9-h4-s1-f2 failed (exit status 3, "
                             "iris/sweep/jobs/eta0.05-alpha0.9-h4-s1-f2/stderr.txt is unreadable (Input/output "
                             "error))\n"
                             "netsweep: no setting is chosen while 2 jobs of 2 have no score\n");
}

// The way of a batch scheduler: -n writes the jobs and runs none; each line
// of jobs.txt is run by sh from the sweep's directory; -c collects. Without
// gnuplot the table is written all the same, and the missing plot is said.
TEST_F(netsweep_test, jobs_written_run_elsewhere_and_collected)
{
    prepare_iris(dir);
    const std::vector<std::string> grid = {"-e0.05", "-h4,8", "-s1", "-k2", "-i100", "iris"};
    std::vector<std::string> args = {"-n"};
    args.insert(args.end(), grid.begin(), grid.end());
    // No parallel and no nettrain needed to write them.
    fs::create_directory(dir + "/empty");
    const program_run written = netsweep(args, dir, dir + "/empty");
    ASSERT_EQ(written.status, 0) << written.stderr_text;
    EXPECT_EQ(written.stderr_text, "");
    const std::string sweep = dir + "/iris/sweep";
    EXPECT_FALSE(file_exists(sweep + "/joblog"));
    EXPECT_FALSE(file_exists(sweep + "/jobs/eta0.05-alpha0.9-h4-s1/err1.out"));
    const std::vector<std::string> commands = lines_of(read_text_file(sweep + "/jobs.txt"));
    ASSERT_EQ(commands.size(), 4u);
    for (const std::string& c : commands) {
        const program_run j = run_program("/bin/sh", {"-c", c}, sweep, "", {{"PATH", sweep_path()}});
        ASSERT_EQ(j.status, 0) << c << j.stderr_text;
    }
    args[0] = "-c";
    const std::string no_plot = "netsweep: gnuplot is not installed, so there will be no sweep.png: install the "
                                "Debian package gnuplot-nox for it\n";
    const program_run collected = netsweep(args, dir, dir + "/empty");
    EXPECT_EQ(collected.status, 0) << collected.stderr_text;
    EXPECT_EQ(collected.stderr_text, no_plot);
    EXPECT_FALSE(file_exists(sweep + "/sweep.png"));
    const std::vector<std::string> rows = lines_of(read_text_file(sweep + "/sweep.csv"));
    ASSERT_EQ(rows.size(), 5u);
    for (std::size_t i = 1; i < 5; ++i) {
        const std::vector<std::string> c = cells_of(rows[i]);
        ASSERT_EQ(c.size(), 12u) << rows[i];
        EXPECT_EQ(c[7], "100");
        EXPECT_FALSE(c[9].empty());
        EXPECT_EQ(c[11], "") << "no job log, no run time";
    }
    // The choice made, its final job is written for the scheduler too.
    EXPECT_NE(collected.stdout_text.find("the chosen setting's final job is written, not run: run the lines of "
                                         "final/jobs.txt"),
              std::string::npos)
        << collected.stdout_text;
    EXPECT_FALSE(file_exists(sweep + "/final.csv"));
    const std::vector<std::string> finals = lines_of(read_text_file(sweep + "/final/jobs.txt"));
    ASSERT_EQ(finals.size(), 1u);
    ASSERT_EQ(run_program("/bin/sh", {"-c", finals[0]}, sweep, "", {{"PATH", sweep_path()}}).status, 0);
    const program_run done = netsweep(args, dir, dir + "/empty");
    EXPECT_EQ(done.status, 0) << done.stderr_text;
    EXPECT_EQ(done.stderr_text, no_plot);
    const std::vector<std::string> final_rows = lines_of(read_text_file(sweep + "/final.csv"));
    ASSERT_EQ(final_rows.size(), 2u);
    EXPECT_EQ(cells_of(final_rows[1])[6], "100");
}

namespace {

// One command line that must be refused, with what it needs around it. The name becomes part of
// the test's name, so it has to be unique and made of letters, digits and underscores.
struct bad_case {
    std::string name;
    std::vector<std::string> args;
    std::string message;  // the whole standard error text, or its start when prefix
    bool prefix = false;
    std::string path;  // "": the tests' PATH; "only-nettrain", "only-parallel": a directory with that alone
    std::map<std::string, std::string> files;  // made in the scratch directory first
};

// GoogleTest finds this through the namespace of bad_case, so it has to stay in the same one. It
// makes a failure show the case's name in place of the raw bytes of the struct.
void PrintTo(const bad_case& c, std::ostream* os)
{
    *os << c.name;
}

void add(std::vector<bad_case>& c, const bad_case& x)
{
    c.push_back(x);
}

// The defaults let most cases give just a name, the arguments and the exact message; the PATH and
// the files are for those that need a special setting.
bad_case make_case(std::string name, std::vector<std::string> args, std::string message, bool prefix = false,
                   std::string path = "", std::map<std::string, std::string> files = {})
{
    bad_case b;
    b.name = std::move(name);
    b.args = std::move(args);
    b.message = std::move(message);
    b.prefix = prefix;
    b.path = std::move(path);
    b.files = std::move(files);
    return b;
}

std::vector<bad_case> bad_cases()
{
    const std::string usage = "Usage:  netsweep [options] dir\n";
    const std::string not_above_0 = "the learning rates must be numbers above 0 (within single precision), not ";
    const std::string hidden = "the hidden units must be whole numbers from 1 to 16382, not ";
    const std::string refit = " are not all it holds: are the numbers of inputs and outputs right?\n";
    std::vector<bad_case> c;
    add(c, make_case("no_directory", {}, usage, true));
    add(c, make_case("two_directories", {"iris", "iris"}, usage, true));
    add(c, make_case("unknown_option", {"-q", "iris"}, "netsweep: -q: unknown option\n" + usage, true));
    add(c, make_case("empty_list", {"iris", "-e"},
                     "netsweep: -e: no learning rates after the letter (a list such as -e0.01,0.03,0.1)\n"));
    add(c, make_case("empty_alpha_list", {"iris", "-a"},
                     "netsweep: -a: no momentum factors after the letter (a list such as -a0.5,0.9)\n"));
    add(c, make_case("empty_hidden_list", {"iris", "-h"},
                     "netsweep: -h: no hidden units after the letter (a list such as -h8,16,32)\n"));
    add(c, make_case("value_as_the_next_argument", {"-e", "0", "iris"}, "netsweep: -e0: " + not_above_0 + "0\n"));
    add(c, make_case("unknown_rule", {"-rbp,sgd", "iris"},
                     "netsweep: -rbp,sgd: the rules are bp, adam or rprop, not \"sgd\"\n"));
    add(c, make_case("rule_twice", {"-r", "adam,adam", "iris"}, "netsweep: -radam,adam: adam is in the list twice\n"));
    add(c, make_case("unknown_error", {"-xmse,ce,abs", "iris"},
                     "netsweep: -xmse,ce,abs: the errors are mse or ce, not \"abs\"\n"));
    add(c, make_case("empty_error_list", {"iris", "-x"},
                     "netsweep: -x: no errors after the letter (a list of mse or ce)\n"));
    add(c, make_case("one_fold", {"-k1", "iris"},
                     "netsweep: -k1: one fold leaves nothing to train on: give 2 folds or more, or -k0 and validation "
                     "patterns with -vFILE\n"));
    add(c, make_case("folds_not_whole", {"-k2.5", "iris"},
                     "netsweep: -k2.5: the folds must be a whole number from 0 to 100\n"));
    add(c, make_case("more_folds_than_patterns", {"-k100", "-tfew.pat", "iris"},
                     "netsweep: -k100: more folds than the 2 training patterns\n", false, "",
                     {{"few.pat", "0 0 0 0 1 0 0 1\n0 0 0 0 0 1 0 2\n"}}));
    add(c, make_case("no_folds_no_validation", {"-k0", "iris"},
                     "netsweep: -k0: the choice is made on validation patterns then: give them with -vFILE\n"));
    add(c, make_case("validation_with_folds", {"-viris/test.pat", "iris"},
                     "netsweep: -viris/test.pat: validation patterns are for -k0 (without it the folds of the training "
                     "patterns choose); the held-out patterns are -TFILE\n"));
    add(c, make_case("not_a_number", {"-e0.1,x", "iris"}, "netsweep: -e0.1,x: \"x\" is not a number\n"));
    add(c, make_case("empty_item", {"-a0.5,,0.9", "iris"}, "netsweep: -a0.5,,0.9: an empty item in the list\n"));
    add(c, make_case("eta_zero", {"-e0,0.1", "iris"}, "netsweep: -e0,0.1: " + not_above_0 + "0\n"));
    add(c, make_case("eta_negative", {"-e-0.1", "iris"}, "netsweep: -e-0.1: " + not_above_0 + "-0.1\n"));
    add(c, make_case("eta_beyond_single_precision", {"-e1e39", "iris"}, "netsweep: -e1e39: " + not_above_0 + "1e39\n"));
    add(c, make_case("eta_not_finite", {"-einf", "iris"}, "netsweep: -einf: \"inf\" is not a number\n"));
    add(c, make_case("alpha_negative", {"-a-0.5", "iris"},
                     "netsweep: -a-0.5: the momentum factors must be numbers from 0 up (within single precision), not "
                     "-0.5\n"));
    add(c, make_case("hidden_zero", {"-h0,4", "iris"}, "netsweep: -h0,4: " + hidden + "0\n"));
    add(c, make_case("hidden_beyond_nettrain", {"-h16383", "iris"}, "netsweep: -h16383: " + hidden + "16383\n"));
    add(c, make_case("hidden_not_whole", {"-h1.5", "iris"}, "netsweep: -h1.5: " + hidden + "1.5\n"));
    add(c, make_case("value_twice", {"-h8,4,8", "iris"}, "netsweep: -h8,4,8: 8 is in the list twice\n"));
    add(c, make_case("same_float_twice", {"-e0.1,0.10", "iris"}, "netsweep: -e0.1,0.10: 0.10 is in the list twice\n"));
    add(c, make_case("no_seeds", {"-s0", "iris"},
                     "netsweep: -s0: the number of seeds must be a whole number from 1 to 10000\n"));
    add(c, make_case("no_iterations", {"-i0", "iris"},
                     "netsweep: -i0: the iterations must be a whole number from 1 to 32767\n"));
    add(c, make_case("iterations_beyond_16_bits", {"-i32768", "iris"},
                     "netsweep: -i32768: the iterations must be a whole number from 1 to 32767\n"));
    add(c, make_case("goal_not_a_number", {"-dx", "iris"},
                     "netsweep: -dx: the error goal must be a number (within single precision)\n"));
    add(c, make_case("no_jobs_at_once", {"-j0", "iris"},
                     "netsweep: -j0: the jobs at a time must be a whole number from 1 to 100000\n"));
    add(c, make_case("one_size", {"-l4", "iris"},
                     "netsweep: -l4: the sizes must be the inputs (1 to 16382) and the outputs (1 to 16383), such as "
                     "-l64,10\n"));
    add(c, make_case("write_and_collect", {"-n", "-c", "iris"},
                     "netsweep: -n and -c: one writes the jobs and runs none, the other collects what they left; give "
                     "one\n"));
    add(c, make_case("not_a_directory", {"nothere"}, "netsweep: nothere is not a directory\n"));
    add(c,
        make_case("no_prep_txt", {"."},
                  "netsweep: can't open file ./prep.txt, which gives the numbers of inputs and outputs (or give them "
                  "with -lNINPUTS,NOUTPUTS)\n"));
    add(c, make_case("missing_training_patterns", {"-tnone.pat", "iris"}, "netsweep: can't open file none.pat\n"));
    add(c, make_case("missing_held_out_patterns", {"-Tnone.pat", "iris"}, "netsweep: can't open file none.pat\n"));
    add(c, make_case("missing_validation_patterns", {"-k0", "-vnone.pat", "iris"},
                     "netsweep: can't open file none.pat\n"));
    add(c, make_case("no_patterns", {"-tempty.pat", "iris"},
                     "netsweep: empty.pat: no patterns of 4 inputs, 3 targets and a tag\n", false, "",
                     {{"empty.pat", "\n"}}));
    add(c, make_case("sizes_that_do_not_fit", {"-l5,3", "iris"},
                     "netsweep: iris/train.pat: its 107 patterns of 5 inputs, 3 targets and a tag" + refit));
    add(c, make_case("half_a_pattern", {"-k0", "-vhalf.pat", "iris"},
                     "netsweep: half.pat: its 2 patterns of 4 inputs, 3 targets and a tag" + refit, false, "",
                     {{"half.pat", "0 0 0 0 1 0 0 2\n0 0 0 0 0 1\n"}}));
    add(c,
        make_case("no_parallel", {"iris"},
                  "netsweep: GNU parallel is not installed (it runs the jobs): install the Debian package parallel\n",
                  false, "only-nettrain"));
    add(c, make_case("not_gnu_parallel", {"iris"},
                     "netsweep: ./fake/parallel is not GNU parallel: install the Debian package parallel\n", false,
                     "./fake:only-nettrain", {{"fake/parallel", "#!/bin/sh\necho 'parallel from elsewhere'\n"}}));
    add(c, make_case("no_nettrain", {"iris"},
                     "netsweep: nettrain is not on the PATH: the jobs run the nettrain that the PATH finds\n", false,
                     "only-parallel"));
    add(c, make_case("missing_sshlogin_file", {"-Snone", "iris"}, "netsweep: can't open file none\n"));
    add(c, make_case("nothing_to_collect", {"-c", "iris"},
                     "netsweep: iris/sweep holds no sweep to collect (no settings.txt)\n"));
    add(c, make_case("sweep_directory_holds_other_files", {"iris"},
                     "netsweep: iris/sweep holds files, but no sweep (it has no settings.txt): give an empty or new "
                     "directory with -o\n",
                     false, "", {{"iris/sweep/notes.txt", "mine\n"}}));
    add(c, make_case("sweep_directory_is_a_file", {"-oiris/sweep.txt", "iris"},
                     "netsweep: iris/sweep.txt is not a directory\n", false, "", {{"iris/sweep.txt", "mine\n"}}));
    return c;
}

// Has no scratch directory of its own, unlike netsweep_test, so the test body makes and removes
// one.
class bad_input : public testing::TestWithParam<bad_case> {};

}  // namespace

// Refused before any job runs: the message, status 1, and nothing written.
TEST_P(bad_input, is_refused_before_any_job_runs)
{
    const bad_case& c = GetParam();
    const std::string dir = make_scratch_dir();
    prepare_iris(dir);
    for (const auto& [name, text] : c.files) {
        fs::create_directories(fs::path(dir + "/" + name).parent_path());
        write_text_file(dir + "/" + name, text);
        fs::permissions(dir + "/" + name, fs::perms::owner_all);
    }
    // Each "only-" name in the PATH becomes a directory of the scratch one
    // with that program alone.
    std::string path = c.path;
    // An empty path matches neither name and stays empty, which means the usual PATH. With
    // "./fake:only-nettrain" just the second part is replaced, by its full path in the scratch
    // directory, and the ./fake before it stays.
    for (const std::string only : {"only-nettrain", "only-parallel"}) {
        const std::size_t at = path.find(only);
        if (at == std::string::npos)
            continue;
        const std::string bin = dir + "/" + only;
        fs::create_directory(bin);
        if (only == "only-nettrain") {
            fs::create_symlink(NETTRAIN_PATH, bin + "/nettrain");
        } else {
            // Asks the shell where parallel is with the test's own PATH. The answer ends with a
            // newline, which is cut off before it is used as the target of the link.
            const program_run which = run_program("/bin/sh", {"-c", "command -v parallel"}, dir);
            ASSERT_EQ(which.status, 0) << "GNU parallel is needed for this case";
            fs::create_symlink(which.stdout_text.substr(0, which.stdout_text.find('\n')), bin + "/parallel");
        }
        path.replace(at, only.size(), bin);
    }
    // Taken after the case's files and program directories are in place, so that any difference
    // afterwards is netsweep's doing.
    const auto before = tree_of(dir);
    const program_run r = netsweep(c.args, dir, path);
    EXPECT_EQ(r.status, 1);
    if (c.prefix)
        EXPECT_EQ(r.stderr_text.rfind(c.message, 0), 0u) << r.stderr_text;
    else
        EXPECT_EQ(r.stderr_text, c.message);
    EXPECT_EQ(r.stdout_text, "");
    // Compares names and contents, so a sweep directory created before the refusal would show up
    // too, even an empty one.
    EXPECT_EQ(tree_of(dir), before);
    remove_scratch_dir(dir);
}

// Names each test after its case, as in cases/bad_input.is_refused_before_any_job_runs/eta_zero,
// in place of a running number.
INSTANTIATE_TEST_SUITE_P(cases, bad_input, testing::ValuesIn(bad_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(netsweep_info, help_and_version)
{
    const std::string dir = make_scratch_dir();
    const program_run help = netsweep({"--help"}, dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.stdout_text.rfind("Usage:  netsweep [options] dir\n", 0), 0u);
    for (const char* option : {"-rLIST", "-xLIST", "-eLIST", "-aLIST", "-hLIST", "-sN", "-iN", "-dF", "-jN", "-SFILE",
                               "-kN", "-tFILE", "-vFILE", "-TFILE", "-lI,K", "-oDIR", "-n ", "-c "})
        EXPECT_NE(help.stdout_text.find(std::string("   ") + option), std::string::npos) << option;
    const program_run version = netsweep({"--version"}, dir);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.stdout_text, "netsweep (nettools) " NETTOOLS_VERSION "\n");
    remove_scratch_dir(dir);
}

namespace {

// A numeric target of two columns: y = 10 + 5 a - 3 b and a small wobble.
std::string numeric_csv(int rows)
{
    std::string csv = "a,b,y\n";
    for (int i = 0; i < rows; ++i) {
        const double a = std::fmod(i * 0.618034, 1.0), b = std::fmod(i * 0.414214, 1.0);
        char line[96];
        std::snprintf(line, sizeof line, "%.4f,%.4f,%.3f\n", a, b, 10.0 + 5.0 * a - 3.0 * b + 0.2 * std::sin(i));
        csv += line;
    }
    return csv;
}

}  // namespace

// A netprep --regression directory: one output per target, folds dealt
// without classes, the choice by the least mean cross-validated error, and
// the held-out error as netscore gives it.
TEST_F(netsweep_test, numeric_targets_choose_by_the_mean_squared_error)
{
    write_text_file(dir + "/d.csv", numeric_csv(75));
    const program_run p = run_program(NETPREP_PATH, {"--regression", "d.csv", "num"}, dir, "", {}, "netprep");
    ASSERT_EQ(p.status, 0) << p.stderr_text;
    const program_run r = netsweep({"-k3", "-e0.05,0.3", "-h2,5", "-s1", "-i150", "num"}, dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text << r.stdout_text;
    EXPECT_EQ(r.stderr_text, "");
    const std::string sweep = dir + "/num/sweep";
    EXPECT_FALSE(fs::exists(sweep + "/sweep.png"));
    EXPECT_NE(r.stdout_text.find("by the mean cross-validated mean squared error (3 folds of the 60 training "
                                 "patterns, 1 seed):\n"),
              std::string::npos)
        << r.stdout_text;

    // The folds: every training pattern in one of them (as numbers: the
    // folds' files write each the shortest way), their sizes even.
    const auto numbers_of = [](const std::string& line) {
        std::vector<double> v;
        for (const std::string& w : words_of(line))
            v.push_back(std::stod(w));
        return v;
    };
    std::multiset<std::vector<double>> all, dealt;
    for (const std::string& line : lines_of(read_text_file(sweep + "/train.pat")))
        all.insert(numbers_of(line));
    for (int f = 1; f <= 3; ++f) {
        const std::vector<std::string> in =
            lines_of(read_text_file(sweep + "/folds/fold" + std::to_string(f) + ".pat"));
        EXPECT_EQ(in.size(), 20u) << f;
        EXPECT_EQ(lines_of(read_text_file(sweep + "/folds/train" + std::to_string(f) + ".pat")).size(), 40u) << f;
        for (const std::string& line : in)
            dealt.insert(numbers_of(line));
    }
    EXPECT_EQ(dealt, all);

    // The summary's row of the least mean error (the fewer hidden units
    // on a tie) is the choice.
    const std::vector<std::string> summary = lines_of(read_text_file(sweep + "/summary.csv"));
    ASSERT_EQ(summary.size(), 5u);
    std::vector<std::string> best;
    for (std::size_t i = 1; i < summary.size(); ++i) {
        const std::vector<std::string> c = cells_of(summary[i]);
        ASSERT_EQ(c.size(), 9u) << summary[i];
        EXPECT_EQ(c[5], "");
        EXPECT_EQ(c[6], "");
        EXPECT_EQ(c[8], "3");
        if (best.empty() || std::stod(c[7]) < std::stod(best[7]) ||
            (std::stod(c[7]) == std::stod(best[7]) && std::stoi(c[4]) < std::stoi(best[4])))
            best = c;
    }
    EXPECT_NE(r.stdout_text.find("Chosen by the least mean squared error: rule " + best[0] + ", error " + best[1] +
                                 ", eta " + best[2] + ", alpha " + best[3] + ", " + best[4] + " hidden units\n"),
              std::string::npos)
        << r.stdout_text;
    for (const std::string& row : lines_of(read_text_file(sweep + "/sweep.csv")))
        if (row.rfind("rule,", 0) != 0) {
            EXPECT_EQ(cells_of(row).at(9), "") << row;
        }

    // final.csv: the chosen setting, its held-out error netscore's on the
    // final job's results.
    const std::vector<std::string> final_rows = lines_of(read_text_file(sweep + "/final.csv"));
    ASSERT_EQ(final_rows.size(), 2u);
    const std::vector<std::string> f = cells_of(final_rows[1]);
    ASSERT_EQ(f.size(), 11u) << final_rows[1];
    EXPECT_EQ(std::vector<std::string>(f.begin(), f.begin() + 5),
              std::vector<std::string>(best.begin(), best.begin() + 5));
    EXPECT_EQ(f[8], "");
    std::string job;
    for (const auto& e : fs::directory_iterator(sweep + "/final"))
        if (e.is_directory())
            job = e.path().filename().string();
    ASSERT_FALSE(job.empty());
    const std::size_t at = r.stdout_text.find("netscore best-res2.out test.pat ");
    ASSERT_NE(at, std::string::npos) << r.stdout_text;
    const std::vector<std::string> sizes = words_of(r.stdout_text.substr(at, r.stdout_text.find('\n', at) - at));
    ASSERT_EQ(sizes.size(), 5u);
    EXPECT_EQ(sizes[4], "1");
    const program_run s =
        run_program(NETSCORE_PATH, {"-c../prep.txt", "final/" + job + "/res2.out", "test.pat", sizes[3], "1"}, sweep,
                    "", {}, "netscore");
    ASSERT_EQ(s.status, 0) << s.stderr_text;
    const std::string first = s.stdout_text.substr(0, s.stdout_text.find('\n'));
    EXPECT_EQ(first.rfind("15 patterns, the numeric target in its units, mean squared error ", 0), 0u) << first;
    const std::size_t m = first.find("mean squared error ");
    ASSERT_NE(m, std::string::npos);
    EXPECT_EQ(first.substr(m + 19, first.find(' ', m + 19) - m - 19), f[9]) << first;
}
