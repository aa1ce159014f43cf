// netsweep run as a user runs it, with the real nettrain, GNU parallel and
// gnuplot: the iris example end to end against netscore run by hand, a job
// run again by hand, a sweep stopped by SIGINT and started again, a job
// that fails, the batch scheduler's way (-n, the lines of jobs.txt, -c),
// and bad input refused before any job runs.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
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
void prepare_iris(const std::string& dir)
{
    // The ASSERT_ macros return from the function they stand in, so this one has to be void. A
    // failure here is recorded, but the calling test still goes on with its next statement.
    const program_run p = run_program(NETPREP_PATH, {IRIS, "iris"}, dir, "", {}, "netprep");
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

}  // namespace

// A small grid on the iris example: every row against netscore run by hand
// on that job's files and against its error file, the plot a PNG, and the
// printed command that trains the best gives that job's weights.
TEST_F(netsweep_test, iris_sweep_end_to_end)
{
    prepare_iris(dir);
    // Two learning rates, two hidden sizes and two seeds (-s2 stands for seeds 1 and 2) make 8
    // jobs. With no -a, the momentum factor is the default 0.9.
    const program_run r = netsweep({"-e0.02,0.05", "-h4,8", "-s2", "-i300", "iris"}, dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text << r.stdout_text;
    EXPECT_EQ(r.stderr_text, "");
    // rfind with position 0 can match at the start alone, so this asks whether the text begins
    // with the words. What follows, the number of jobs at a time, is left open.
    EXPECT_EQ(r.stdout_text.rfind("iris/sweep: running 8 jobs, ", 0), 0u) << r.stdout_text;

    const std::string sweep = dir + "/iris/sweep";
    const std::vector<std::string> rows = lines_of(read_text_file(sweep + "/sweep.csv"));
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0], "eta,alpha,hidden,seed,iterations,train_mse,test_accuracy,test_mse,seconds");
    const auto log = job_log_lines(sweep + "/joblog");
    EXPECT_EQ(log.size(), 8u);
    double best_mean = -1.0;
    std::map<std::string, double> sums;
    int row = 0;
    for (const char* eta : {"0.02", "0.05"})
        for (const char* hidden : {"4", "8"})
            for (const char* seed : {"1", "2"}) {
                ++row;
                const std::vector<std::string> c = cells_of(rows[static_cast<std::size_t>(row)]);
                ASSERT_EQ(c.size(), 9u) << rows[static_cast<std::size_t>(row)];
                EXPECT_EQ(c[0], eta);
                EXPECT_EQ(c[1], "0.9");
                EXPECT_EQ(c[2], hidden);
                EXPECT_EQ(c[3], seed);
                // A job's directory is named after its settings and lies two levels below the
                // sweep's, which is why netscore, run in it, finds the held-out patterns as
                // ../../test.pat.
                const std::string job = sweep + "/jobs/eta" + eta + "-alpha0.9-h" + hidden + "-s" + seed;
                // The error file's final line, after its empty line.
                const std::vector<std::string> errors = lines_of(read_text_file(job + "/err1.out"));
                // The next check reads the line before the last, so there must be two.
                ASSERT_GE(errors.size(), 2u);
                EXPECT_EQ(errors[errors.size() - 2], "");
                EXPECT_EQ(errors.back(), c[4] + "  " + c[5]);
                EXPECT_EQ(c[4], "300");
                // The held-out score as netscore gives it for the job's files.
                const program_run s =
                    run_program(NETSCORE_PATH, {"res2.out", "../../test.pat", "4", "3"}, job, "", {}, "netscore");
                ASSERT_EQ(s.status, 0) << s.stderr_text;
                int patterns = 0, correct = 0;
                std::string mse;
                read_summary(s.stdout_text, patterns, correct, mse);
                EXPECT_EQ(patterns, 30);
                // patterns is 30 here, and the accuracy is worked out again from netscore's two
                // counts instead of its rounded percentage, which has too few digits for the six
                // in the table.
                EXPECT_EQ(c[6], fraction_text(correct, patterns)) << job;
                EXPECT_EQ(c[7], mse) << job;
                // The run time is the job log's.
                const auto entry = log.find(row);
                // Has to stop the test when the job is missing from the log, as the next line
                // dereferences entry.
                ASSERT_NE(entry, log.end());
                // The log pads the run time with blanks on the left; the table has it without
                // them.
                EXPECT_EQ(c[8], entry->second[3].substr(entry->second[3].find_first_not_of(' ')));
                // Half of each seed's accuracy, so that after both seeds the sum is their mean:
                // 29/30 and 28/30 give 0.95. The key, such as "0.02,4", leaves out the momentum
                // factor because the grid has one.
                sums[std::string(eta) + "," + hidden] += static_cast<double>(correct) / patterns / 2.0;
            }
    // best_mean started at -1, below any accuracy, so the first mean replaces it even if it is 0.
    for (const auto& [combination, mean] : sums)
        best_mean = std::max(best_mean, mean);

    const std::string png = read_text_file(sweep + "/sweep.png");
    // The 24 bytes read below: the signature in 0 to 7, the length and the type IHDR of the first
    // chunk in 8 to 15, then the width at 16 and the height at 20.
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(png_number(png, 16), 800u);
    EXPECT_EQ(png_number(png, 20), 500u);

    // The best combination's line, and the command that trains it.
    const std::size_t at = r.stdout_text.find("The best of 4 combinations");
    ASSERT_NE(at, std::string::npos) << r.stdout_text;
    const std::vector<std::string> best = lines_of(r.stdout_text.substr(at));
    ASSERT_GE(best.size(), 3u);
    // The third line, counted from the one that names the 4 combinations, holds the best one's
    // settings and its accuracy in percent.
    std::istringstream line(best[2]);
    std::string eta, alpha, hidden, accuracy;
    line >> eta >> alpha >> hidden >> accuracy;
    char mean_text[32];
    std::snprintf(mean_text, sizeof mean_text, "%.2f", 100.0 * best_mean);
    EXPECT_EQ(accuracy, mean_text) << r.stdout_text;
    // An exact comparison of doubles is right here, since best_mean is a copy of one of the values
    // in sums. It shows that the combination printed is one that reaches the best mean, not just
    // that the printed percentage is right.
    EXPECT_EQ(sums.at(eta + "," + hidden), best_mean);
    // The best is chosen by the mean over the seeds, but the command trains a single network: the
    // one of the job with seed 1.
    const std::string first = "eta" + eta + "-alpha" + alpha + "-h" + hidden + "-s1";
    EXPECT_NE(r.stdout_text.find("(as job " + first + " does)"), std::string::npos) << r.stdout_text;
    EXPECT_NE(r.stdout_text.find("\n    cd iris/sweep\n    nettrain -d0.0044 best.run\n    netscore best-res2.out "
                                 "test.pat 4 3\n"),
              std::string::npos)
        << r.stdout_text;
    // Carries out the printed command in the sweep's directory. best.run names its outputs
    // best1.wts and best-res2.out, so they can be compared with the files of the job it repeats.
    const program_run t = run_program(NETTRAIN_PATH, {"-d0.0044", "best.run"}, sweep, "", {}, "nettrain");
    ASSERT_EQ(t.status, 0) << t.stderr_text;
    EXPECT_EQ(read_text_file(sweep + "/best1.wts"), read_text_file(sweep + "/jobs/" + first + "/train1.wts"));
    EXPECT_EQ(read_text_file(sweep + "/best-res2.out"), read_text_file(sweep + "/jobs/" + first + "/res2.out"));
}

// Without lists: netprep's rules. The job at the rule's own learning rate,
// with seed 1, trains what netprep's train.run trains, byte for byte.
TEST_F(netsweep_test, the_defaults_are_netpreps_rules)
{
    prepare_iris(dir);
    // Just the number of seeds is given, so the learning rates, momentum, hidden units and
    // iterations are the defaults: five rates and one seed, 5 jobs.
    const program_run r = netsweep({"-s1", "iris"}, dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    const std::string sweep = dir + "/iris/sweep";
    // The rates go up by factors of two around the rule's own: 0.0333333 is the middle one, with a
    // quarter and a half of it below, twice and four times above.
    EXPECT_EQ(read_text_file(sweep + "/settings.txt"),
              "netsweep settings\ninputs 4\noutputs 3\ntraining patterns 120\nheld-out patterns 30\n"
              "iterations 10000\nerror goal 0.0044\neta 0.00833333 0.0166667 0.0333333 0.0666667 0.133333\n"
              "alpha 0.9\nhidden 16\nseeds 1\n");
    // Trains by netprep's own run file in dir/iris, outside the sweep's directory, so the two sets
    // of files compared below come from separate runs.
    const program_run t = run_program(NETTRAIN_PATH, {"-d0.0044", "train.run"}, dir + "/iris", "", {}, "nettrain");
    ASSERT_EQ(t.status, 0) << t.stderr_text;
    const std::string job = sweep + "/jobs/eta0.0333333-alpha0.9-h16-s1/";
    for (const char* f : {"err1.out", "train1.wts", "res1.out", "res2.out"})
        EXPECT_EQ(read_text_file(job + f), read_text_file(dir + "/iris/" + f)) << f;
    EXPECT_EQ(read_text_file(job + "start.wts"), read_text_file(dir + "/iris/start.wts"));
}

// The line of jobs.txt, run by hand from the sweep's directory, writes
// the job's files again byte for byte.
TEST_F(netsweep_test, a_job_run_again_by_hand_gives_the_same_bytes)
{
    prepare_iris(dir);
    const program_run r = netsweep({"-e0.05", "-h8", "-s1", "-i300", "iris"}, dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    const std::string sweep = dir + "/iris/sweep";
    const std::vector<std::string> commands = lines_of(read_text_file(sweep + "/jobs.txt"));
    ASSERT_EQ(commands.size(), 1u);
    // The whole line is fixed, as people and schedulers run it as it stands. Its cd is relative,
    // so it has to start in the sweep's directory; one thread, no input and a stderr.txt of its
    // own keep it apart from other jobs on the machine.
    EXPECT_EQ(commands[0],
              "cd jobs/eta0.05-alpha0.9-h8-s1 && OMP_NUM_THREADS=1 nettrain -d0.0044 job.run </dev/null 2>stderr.txt");
    const std::string job = sweep + "/jobs/eta0.05-alpha0.9-h8-s1";
    std::map<std::string, std::string> before;
    // The files are read, checked not to be empty and then removed. Without the check two empty
    // texts would pass as equal, and without the removal a command that wrote nothing would pass
    // on the old files.
    for (const char* f : {"err1.out", "train1.wts", "res1.out", "res2.out", "stderr.txt"}) {
        before[f] = read_text_file(job + "/" + f);
        EXPECT_FALSE(before[f].empty()) << f;
        fs::remove(job + "/" + f);
    }
    const program_run again = run_program("/bin/sh", {"-c", commands[0]}, sweep, "", {{"PATH", sweep_path()}});
    ASSERT_EQ(again.status, 0) << again.stderr_text;
    for (const auto& [f, text] : before)
        EXPECT_EQ(read_text_file(job + "/" + f), text) << f;
    // The start weights are netinit's for the seed and shape.
    EXPECT_EQ(read_text_file(job + "/start.wts"),
              run_program(std::string(TRAINER_DIR) + "/netinit", {"-s1", "4", "8", "3"}, dir).stdout_text);
}

// A directory whose name holds blanks, quotes and a command substitution:
// nothing of it is ever run, and the printed command quotes it.
TEST_F(netsweep_test, names_with_blanks_and_quotes_are_only_names)
{
    prepare_iris(dir);
    // If a shell took any part of the name or of the -o value below as code, touch would create a
    // file called "ran": through $( ), through the backquotes, or through the ";" that ends a
    // command.
    const std::string name = "it's a \"$(touch ran)\" `touch ran` dir";
    fs::rename(dir + "/iris", dir + "/" + name);
    const program_run r = netsweep({"-e0.05", "-h4", "-s1", "-i100", "-o" + name + "/sweep; touch ran", name}, dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(r.stderr_text, "");
    const std::string sweep = dir + "/" + name + "/sweep; touch ran";
    const std::vector<std::string> rows = lines_of(read_text_file(sweep + "/sweep.csv"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(cells_of(rows[1]).size(), 9u);
    EXPECT_EQ(cells_of(rows[1])[4], "100");
    // Looks through the whole scratch directory, because a stray touch could run in the starting
    // directory, the sweep's or a job's. The comparison is with the full file name, so the
    // directories that merely contain the word do not match.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        EXPECT_NE(e.path().filename(), "ran") << e.path();
    // Inside single quotes a shell leaves $, backquotes and double quotes alone; just the
    // apostrophe needs help. It is written '\'' : close the quotes, an escaped apostrophe, open
    // them again.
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
    // Both names are relative to dir, where netsweep runs. -j2 allows the two jobs to run side by
    // side.
    const program_run r = netsweep({"-Smachines", "-j2", "-e0.05", "-h4,8", "-s1", "-i100", "iris"}, dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    // parallel may say that with no other machine nothing is sent.
    for (const std::string& line : lines_of(r.stderr_text))
        EXPECT_EQ(line.rfind("parallel: Warning: ", 0), 0u) << line;
    const std::vector<std::string> rows = lines_of(read_text_file(dir + "/iris/sweep/sweep.csv"));
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_EQ(cells_of(rows[i])[4], "100") << rows[i];
    // Looks at the sweep directory's top level after the run: no symbolic link may be left there.
    for (const auto& e : fs::directory_iterator(dir + "/iris/sweep"))
        EXPECT_FALSE(fs::is_symlink(e.path())) << e.path();
    // The host field is ":" for a job that ran on this machine without ssh.
    for (const auto& [seq, fields] : job_log_lines(dir + "/iris/sweep/joblog"))
        EXPECT_EQ(fields[1], ":");
}

// SIGINT when part of the jobs have finished: they keep their files; the
// same command again runs only the others and ends with every row. Named
// pattern files (the digits example), one job at a time.
TEST_F(netsweep_test, a_sweep_stopped_by_sigint_goes_on_with_the_jobs_left)
{
    fs::copy(DIGITS, dir + "/digits", fs::copy_options::recursive);
    // Three learning rates and two seeds make 6 jobs, and -j1 runs them one after another, which
    // leaves time for the signal to arrive between the second and the last. -l gives the inputs
    // and outputs that would otherwise be read from a prep.txt. The -e list must stay at index 4,
    // where it is replaced further down.
    const std::vector<std::string> args = {"-j1",
                                           "-tdigits/digits-train.pat",
                                           "-vdigits/digits-test.pat",
                                           "-l64,10",
                                           "-e0.001,0.002,0.004",
                                           "-a0.5",
                                           "-h16",
                                           "-s2",
                                           "-i500",
                                           "digits"};
    const std::string sweep = dir + "/digits/sweep";
    const int pid = start_program(NETSWEEP_PATH, args, dir, "", {{"PATH", sweep_path()}}, "netsweep");
    // Waits until two jobs are in the log, looking every 20 ms and at most 6000 times, about two
    // minutes. If they never appear, the test goes on to a failed ASSERT_GE instead of hanging.
    for (int waited = 0; job_log_lines(sweep + "/joblog").size() < 2 && waited < 6000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(pid, SIGINT);
    const program_run stopped = wait_program(pid, dir);
    EXPECT_EQ(stopped.status, 128 + SIGINT) << stopped.stderr_text;
    const auto log = job_log_lines(sweep + "/joblog");
    const long finished = static_cast<long>(log.size());
    // Both limits are needed: with fewer than 2 finished there is little to keep, and with all 6
    // the signal came too late to stop anything. The exact number depends on timing, so the
    // messages below are built from it.
    ASSERT_GE(finished, 2);
    ASSERT_LT(finished, 6) << "every job had finished before the signal";
    EXPECT_NE(stopped.stderr_text.find("netsweep: stopped by signal 2: " + std::to_string(finished) +
                                       " of the 6 jobs have finished and keep their files; the same command runs "
                                       "the other " +
                                       std::to_string(6 - finished) + "\n"),
              std::string::npos)
        << stopped.stderr_text;
    // A stopped sweep leaves no table that could be taken for a complete one.
    EXPECT_FALSE(file_exists(sweep + "/sweep.csv"));
    std::map<int, file_id> kept;
    std::vector<std::string> names;
    // Line n of names.txt is the directory of the job with Seq n; Seq counts from 1 and the vector
    // from 0, hence seq - 1.
    for (const std::string& n : lines_of(read_text_file(sweep + "/names.txt")))
        names.push_back(n);
    ASSERT_EQ(names.size(), 6u);
    for (const auto& [seq, fields] : log) {
        EXPECT_EQ(fields[6], "0");
        // Remembers the identity of each finished job's weights before the second start. Equal
        // bytes would prove nothing later, since a job run again writes the same ones.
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
        // One line for each job after both starts: a finished job was not run a second time, and
        // the one cut off by the signal left no line of its own from the first.
        EXPECT_EQ(log_after.count(seq), 1u) << "job " << seq;
        const auto e = log_after.find(seq);
        // The EXPECT_ above does not stop the test, so a missing job must not be dereferenced
        // here.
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
        ASSERT_EQ(c.size(), 9u);
        // A job that gave no result would leave empty cells, as in the test of the failing job, so
        // this shows that the jobs of both starts are in the table.
        for (const std::string& cell : c)
            EXPECT_FALSE(cell.empty()) << rows[i];
    }

    // Another grid is not taken for this one: refused, nothing touched.
    const std::string table = read_text_file(sweep + "/sweep.csv");
    std::vector<std::string> other = args;
    // One learning rate fewer, everything else the same. The directory holds results for the old
    // grid, and the refusal quotes the setting that differs as it is in both.
    other[4] = "-e0.001,0.002";
    const program_run refused = netsweep(other, dir);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.stderr_text,
              "netsweep: digits/sweep holds a sweep of other settings (\"eta 0.001 0.002 0.004\" there, \"eta 0.001 "
              "0.002\" here); give the same options to go on with it, another sweep directory with -o, or remove it "
              "(rm -r digits/sweep) to start afresh\n");
    EXPECT_EQ(read_text_file(sweep + "/sweep.csv"), table);
    EXPECT_EQ(job_log_lines(sweep + "/joblog").size(), 6u);
}

// A job that fails is named with the last line of its messages; the others
// give their rows; the status is 1. Started again, the failed one runs
// again and the others do not.
TEST_F(netsweep_test, a_failing_job_is_listed_and_the_others_go_on)
{
    prepare_iris(dir);
    fs::create_directory(dir + "/bin");
    // A nettrain that fails for the jobs with 8 hidden units, recognised by the job directory it
    // is started in, and otherwise becomes the real one with the same arguments. It writes two
    // lines before it exits with 3, to show that the last one is picked for the message.
    write_text_file(dir + "/bin/nettrain", std::string("#!/bin/sh\n"
                                                       "case $PWD in *-h8-*) printf 'Training...\\nnettrain: made to "
                                                       "fail\\n' >&2; exit 3;; esac\n"
                                                       "exec ") +
                                               NETTRAIN_PATH + " \"$@\"\n");
    // Without the execute permission the search of the PATH would pass the script by.
    fs::permissions(dir + "/bin/nettrain", fs::perms::owner_all);
    const std::vector<std::string> args = {"-e0.05", "-h4,8", "-s1", "-i100", "iris"};
    const program_run r = netsweep(args, dir, path_with_first(dir + "/bin"));
    EXPECT_EQ(r.status, 1);
    // The job's own exit status, 3, appears in the message, while netsweep itself ends with 1.
    EXPECT_EQ(r.stderr_text, "netsweep: job eta0.05-alpha0.9-h8-s1 failed (exit status 3: nettrain: made to fail)\n");
    const std::vector<std::string> rows = lines_of(read_text_file(dir + "/iris/sweep/sweep.csv"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].rfind("0.05,0.9,4,1,100,", 0), 0u) << rows[1];
    EXPECT_EQ(cells_of(rows[1]).size(), 9u);
    // The settings are known even for a failed job; the five cells from iterations to seconds stay
    // empty, so the row still has nine.
    EXPECT_EQ(rows[2], "0.05,0.9,8,1,,,,,");
    EXPECT_NE(r.stdout_text.find("as job eta0.05-alpha0.9-h4-s1 does"), std::string::npos) << r.stdout_text;

    // Now with the usual PATH, where the real nettrain is found, so the job that failed can
    // succeed.
    const program_run again = netsweep(args, dir);
    EXPECT_EQ(again.status, 0) << again.stderr_text;
    EXPECT_EQ(again.stdout_text.rfind("iris/sweep: 2 jobs, 1 finished before (skipped): running the other 1, ", 0), 0u)
        << again.stdout_text;
    const auto log = job_log_lines(dir + "/iris/sweep/joblog");
    EXPECT_EQ(log.count(1), 1u);
    // One line for the failure and one for the success, where job 1 still has its single line.
    EXPECT_EQ(log.count(2), 2u);
    EXPECT_EQ(cells_of(lines_of(read_text_file(dir + "/iris/sweep/sweep.csv"))[2])[4], "100");
}

// The way of a batch scheduler: -n writes the jobs and runs none; each line
// of jobs.txt is run by sh from the sweep's directory; -c collects. Without
// gnuplot the table is written all the same, and the missing plot is said.
TEST_F(netsweep_test, jobs_written_run_elsewhere_and_collected)
{
    prepare_iris(dir);
    const std::vector<std::string> grid = {"-e0.05", "-h4,8", "-s1", "-i100", "iris"};
    // The first argument is the mode, -n now and -c later; the grid after it has to be the same
    // both times, as a sweep of other settings is refused.
    std::vector<std::string> args = {"-n"};
    args.insert(args.end(), grid.begin(), grid.end());
    // No parallel and no nettrain needed to write them.
    fs::create_directory(dir + "/empty");
    const program_run written = netsweep(args, dir, dir + "/empty");
    ASSERT_EQ(written.status, 0) << written.stderr_text;
    EXPECT_EQ(written.stderr_text, "");
    const std::string sweep = dir + "/iris/sweep";
    // Neither a job log nor an error file: the jobs were written but none was started.
    EXPECT_FALSE(file_exists(sweep + "/joblog"));
    EXPECT_FALSE(file_exists(sweep + "/jobs/eta0.05-alpha0.9-h4-s1/err1.out"));
    const std::vector<std::string> commands = lines_of(read_text_file(sweep + "/jobs.txt"));
    ASSERT_EQ(commands.size(), 2u);
    for (const std::string& c : commands) {
        // Stands in for the scheduler: one shell for each line, started in the sweep's directory
        // because the line's cd is relative to it, and with a PATH that has nettrain.
        const program_run j = run_program("/bin/sh", {"-c", c}, sweep, "", {{"PATH", sweep_path()}});
        ASSERT_EQ(j.status, 0) << c << j.stderr_text;
    }
    args[0] = "-c";
    // The PATH is the empty directory again, so collecting works from the files alone. The lack of
    // gnuplot costs the plot and a message, not the status.
    const program_run collected = netsweep(args, dir, dir + "/empty");
    EXPECT_EQ(collected.status, 0) << collected.stderr_text;
    EXPECT_EQ(collected.stderr_text, "netsweep: gnuplot is not installed, so there will be no sweep.png: install the "
                                     "Debian package gnuplot-nox for it\n");
    EXPECT_FALSE(file_exists(sweep + "/sweep.png"));
    const std::vector<std::string> rows = lines_of(read_text_file(sweep + "/sweep.csv"));
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 1; i < 3; ++i) {
        const std::vector<std::string> c = cells_of(rows[i]);
        ASSERT_EQ(c.size(), 9u) << rows[i];
        EXPECT_EQ(c[4], "100");
        EXPECT_FALSE(c[6].empty());
        // The run time comes from parallel's job log, and here parallel never ran.
        EXPECT_EQ(c[8], "") << "no job log, no run time";
    }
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

// The cases run in a scratch directory with the prepared iris example, which has 4 inputs and 3
// outputs, so paths and numbers in the messages refer to that.
std::vector<bad_case> bad_cases()
{
    const std::string usage = "Usage:  netsweep [options] dir\n";
    const std::string not_above_0 = "the learning rates must be numbers above 0 (within single precision), not ";
    const std::string hidden = "the hidden units must be whole numbers from 1 to 16382, not ";
    const std::string refit = " are not all it holds: are the numbers of inputs and outputs right?\n";
    std::vector<bad_case> c;
    // The usage text goes on after its first line, so these first cases compare just the
    // beginning.
    add(c, make_case("no_directory", {}, usage, true));
    add(c, make_case("two_directories", {"iris", "iris"}, usage, true));
    add(c, make_case("unknown_option", {"-x", "iris"}, "netsweep: -x: unknown option\n" + usage, true));
    add(c, make_case("empty_list", {"-e", "iris"},
                     "netsweep: -e: no learning rates after the letter (a list such as -e0.01,0.03,0.1)\n"));
    add(c, make_case("empty_alpha_list", {"-a", "iris"},
                     "netsweep: -a: no momentum factors after the letter (a list such as -a0.5,0.9)\n"));
    add(c, make_case("empty_hidden_list", {"-h", "iris"},
                     "netsweep: -h: no hidden units after the letter (a list such as -h8,16,32)\n"));
    add(c, make_case("not_a_number", {"-e0.1,x", "iris"}, "netsweep: -e0.1,x: \"x\" is not a number\n"));
    add(c, make_case("empty_item", {"-a0.5,,0.9", "iris"}, "netsweep: -a0.5,,0.9: an empty item in the list\n"));
    add(c, make_case("eta_zero", {"-e0,0.1", "iris"}, "netsweep: -e0,0.1: " + not_above_0 + "0\n"));
    add(c, make_case("eta_negative", {"-e-0.1", "iris"}, "netsweep: -e-0.1: " + not_above_0 + "-0.1\n"));
    // 1e39 is a fine double but beyond the largest float, about 3.4e38.
    add(c, make_case("eta_beyond_single_precision", {"-e1e39", "iris"}, "netsweep: -e1e39: " + not_above_0 + "1e39\n"));
    add(c, make_case("eta_not_finite", {"-einf", "iris"}, "netsweep: -einf: \"inf\" is not a number\n"));
    add(c, make_case("alpha_negative", {"-a-0.5", "iris"},
                     "netsweep: -a-0.5: the momentum factors must be numbers from 0 up (within single precision), not "
                     "-0.5\n"));
    add(c, make_case("hidden_zero", {"-h0,4", "iris"}, "netsweep: -h0,4: " + hidden + "0\n"));
    // The first value past the limit of 16382; the zero in the case before it is the first one
    // below the range.
    add(c, make_case("hidden_beyond_nettrain", {"-h16383", "iris"}, "netsweep: -h16383: " + hidden + "16383\n"));
    add(c, make_case("hidden_not_whole", {"-h1.5", "iris"}, "netsweep: -h1.5: " + hidden + "1.5\n"));
    add(c, make_case("value_twice", {"-h8,4,8", "iris"}, "netsweep: -h8,4,8: 8 is in the list twice\n"));
    // The values are compared as numbers, not as text, and the message quotes the second spelling.
    add(c, make_case("same_float_twice", {"-e0.1,0.10", "iris"}, "netsweep: -e0.1,0.10: 0.10 is in the list twice\n"));
    add(c, make_case("no_seeds", {"-s0", "iris"},
                     "netsweep: -s0: the number of seeds must be a whole number from 1 to 10000\n"));
    add(c, make_case("no_iterations", {"-i0", "iris"},
                     "netsweep: -i0: the iterations must be a whole number from 1 to 32767\n"));
    // 32767 is the largest signed 16-bit number, so this is the first value refused.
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
    // The scratch directory itself: it exists, but prep.txt is one level down, in iris.
    add(c,
        make_case("no_prep_txt", {"."},
                  "netsweep: can't open file ./prep.txt, which gives the numbers of inputs and outputs (or give them "
                  "with -lNINPUTS,NOUTPUTS)\n"));
    add(c, make_case("missing_training_patterns", {"-tnone.pat", "iris"}, "netsweep: can't open file none.pat\n"));
    add(c, make_case("missing_held_out_patterns", {"-vnone.pat", "iris"}, "netsweep: can't open file none.pat\n"));
    add(c, make_case("no_patterns", {"-tempty.pat", "iris"},
                     "netsweep: empty.pat: no patterns of 4 inputs, 3 targets and a tag\n", false, "",
                     {{"empty.pat", "\n"}}));
    // The 120 training patterns hold 4 + 3 + 1 = 8 numbers each, 960 in all. Read as 5 + 3 + 1 = 9
    // to a pattern that is 106 whole ones and 6 numbers left over, and the started one counts:
    // 107.
    add(c, make_case("sizes_that_do_not_fit", {"-l5,3", "iris"},
                     "netsweep: iris/train.pat: its 107 patterns of 5 inputs, 3 targets and a tag" + refit));
    // 8 numbers and then 6 more: one whole pattern and a part of a second, which is counted as 2.
    add(c, make_case("half_a_pattern", {"-vhalf.pat", "iris"},
                     "netsweep: half.pat: its 2 patterns of 4 inputs, 3 targets and a tag" + refit, false, "",
                     {{"half.pat", "0 0 0 0 1 0 0 2\n0 0 0 0 0 1\n"}}));
    add(c,
        make_case("no_parallel", {"iris"},
                  "netsweep: GNU parallel is not installed (it runs the jobs): install the Debian package parallel\n",
                  false, "only-nettrain"));
    // The directory ./fake comes first in the PATH, so its parallel is the one found. It can be
    // run but does not answer as GNU parallel does, and the message names it by the path through
    // which it was found.
    add(c, make_case("not_gnu_parallel", {"iris"},
                     "netsweep: ./fake/parallel is not GNU parallel: install the Debian package parallel\n", false,
                     "./fake:only-nettrain", {{"fake/parallel", "#!/bin/sh\necho 'parallel from elsewhere'\n"}}));
    add(c, make_case("no_nettrain", {"iris"},
                     "netsweep: nettrain is not on the PATH: the jobs run the nettrain that the PATH finds\n", false,
                     "only-parallel"));
    add(c, make_case("missing_sshlogin_file", {"-Snone", "iris"}, "netsweep: can't open file none\n"));
    add(c, make_case("nothing_to_collect", {"-c", "iris"},
                     "netsweep: iris/sweep holds no sweep to collect (no settings.txt)\n"));
    // The directory is there with a file of the user's in it; the comparison of the trees shows
    // that the file is left as it was.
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
    // Each option is looked for with three blanks before it, as the list of options is indented,
    // so a mention within a sentence does not count. The blank after -n and -c shows that they
    // take no value.
    for (const char* option : {"-eLIST", "-aLIST", "-hLIST", "-sN", "-iN", "-dF", "-jN", "-SFILE", "-tFILE", "-vFILE",
                               "-lI,K", "-oDIR", "-n ", "-c "})
        EXPECT_NE(help.stdout_text.find(std::string("   ") + option), std::string::npos) << option;
    const program_run version = netsweep({"--version"}, dir);
    EXPECT_EQ(version.status, 0);
    // NETTOOLS_VERSION has to be a string literal, as it is joined with its neighbours when
    // compiled.
    EXPECT_EQ(version.stdout_text, "netsweep (nettools) " NETTOOLS_VERSION "\n");
    remove_scratch_dir(dir);
}
