// Threads that cannot start: a team of fewer threads does the work, the
// program says so in one line and ends as it would have, with the same
// files byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "files.h"
#include "run_program.h"

namespace {

using tree = std::map<std::string, std::string>;

// One run to repeat with thread starts failing. The cases fill it by position, so the order of the
// fields matters.
struct team_case {
    // Ends up as the last part of the test's name, so googletest needs it unique and made of
    // letters, digits and underscores.
    const char* name;
    std::string program;
    std::vector<std::string> args;  // argv[0] first
    // Called twice in a test, before each of the two runs, so it must write the same bytes both
    // times.
    std::function<void(const std::string& dir)> prepare;
    const char* variable;  // SHIM_FAIL_THREADS (none starts) or SHIM_FAIL_THREAD (the k-th fails)
    const char* value;
    // Must end in a newline, since it is appended to the output of notices(), which ends every
    // line with one.
    std::string notice;  // the line the program adds
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// team_case; failures then show the case's name.
void PrintTo(const team_case& c, std::ostream* os)
{
    *os << c.name;
}

std::map<std::string, std::string> with_shim(std::map<std::string, std::string> env)
{
    env["LD_PRELOAD"] = SHIM_PATH;
    // Fixes the team's size whatever the machine's cores; the "of 4" in the expected notices
    // depends on it.
    env["OMP_NUM_THREADS"] = "4";
#if defined(__SANITIZE_ADDRESS__)
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The preloaded shim comes ahead of the sanitizer's runtime, which would otherwise refuse to
    // start. Options already set are kept: "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0".
    env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
#endif
    return env;
}

// An epoch large enough for a team of four.
void write_team_run(const std::string& dir)
{
    write_text_file(dir + "/p.pat", pattern_text(600, 64, 10));
    // The sizes 64, 32 and 10 have to agree with the patterns above and the line in runs below.
    write_text_file(dir + "/start.wts", weight_text(weight_count(64, 32, 10)));
    write_text_file(dir + "/runs", "1\nres.out err.out p.pat start.wts trained.wts 600 60 64 32 10 0.002 0.5\n");
}

// Rows enough for netprep's team of four.
void write_rows(const std::string& dir)
{
    std::string csv = "a,b,kind\n";
    // Values depend on the row number alone, so both runs get identical data; row 15 gives
    // "2,10,y".
    for (int r = 0; r < 2000; ++r)
        csv += std::to_string(r % 13) + "," + std::to_string((r * 7) % 19) + "," + (r % 2 == 0 ? "x" : "y") + "\n";
    write_text_file(dir + "/data.csv", csv);
}

// The standard error stream without nettrain's progress lines.
std::string notices(const std::string& text)
{
    std::string kept, line;
    // The added newline flushes a last line that has none. A carriage return ends a line too, so
    // "Iteration 1\rIteration 2\nnettrain: x" yields just "nettrain: x\n".
    for (char ch : text + "\n") {
        if (ch != '\n' && ch != '\r') {
            line.push_back(ch);
            continue;
        }
        // rfind from position 0 can match only at the start, so a notice that merely contains
        // "Iteration" further on is kept.
        if (!line.empty() && line.rfind("Iteration", 0) != 0 && line != "Training..." && line != "Testing...")
            kept += line + "\n";
        line.clear();
    }
    return kept;
}

class threads_that_cannot_start : public testing::TestWithParam<team_case> {};

// Runs the program twice from the same starting files, first with the threads starting as usual
// and then with the case's failure, and compares status, notices and files.
TEST_P(threads_that_cannot_start, leave_a_smaller_team_and_the_same_files)
{
    const team_case& c = GetParam();
    const std::string dir = make_scratch_dir();
    c.prepare(dir);
    const tree before = tree_of(dir);
    // argv[0] is split off here and handed to run_program as its last argument.
    const std::vector<std::string> args(c.args.begin() + 1, c.args.end());

    // The shim is loaded in this run as well, so the two environments differ only in the failure
    // variable.
    const program_run usual = run_program(c.program, args, dir, "", with_shim({}), c.args[0]);
    ASSERT_EQ(usual.status, 0) << usual.stderr_text;
    const tree made = tree_of(dir);
    // Had the program written nothing, the later comparison of files would prove nothing.
    ASSERT_NE(made, before);

    // Without emptying the directory, files of the first run could pass for those of the second.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    c.prepare(dir);
    const program_run r = run_program(c.program, args, dir, "", with_shim({{c.variable, c.value}}), c.args[0]);
    EXPECT_EQ(r.status, 0) << r.stderr_text;
    // Exact equality: the notice must come once, after whatever the usual run says, with nothing
    // else added.
    EXPECT_EQ(notices(r.stderr_text), notices(usual.stderr_text) + c.notice);
    EXPECT_EQ(tree_of(dir), made);
    remove_scratch_dir(dir);
}

// The system's text for EAGAIN, the error of a thread that can't be created for want of resources.
const std::string NO_THREAD = "(Resource temporarily unavailable)";

// The number going on counts the calling thread, which needs no start: when the second start
// fails, the caller and the first started thread make 2, and when none starts 1 is left. With -w10
// the first start is the snapshot writer's, so only its notice is expected and none about the
// team.
INSTANTIATE_TEST_SUITE_P(
    programs, threads_that_cannot_start,
    testing::Values(team_case{"nettrain_none_starts",
                              NETTRAIN_PATH,
                              {"nettrain", "-e20", "runs"},
                              write_team_run,
                              "SHIM_FAIL_THREADS",
                              "1",
                              "nettrain: only 1 of 4 threads could start " + NO_THREAD + "; going on with 1\n"},
                    team_case{"nettrain_the_second_fails",
                              NETTRAIN_PATH,
                              {"nettrain", "-e20", "runs"},
                              write_team_run,
                              "SHIM_FAIL_THREAD",
                              "2",
                              "nettrain: only 2 of 4 threads could start " + NO_THREAD + "; going on with 2\n"},
                    team_case{"nettrain_no_snapshot_writer",
                              NETTRAIN_PATH,
                              {"nettrain", "-e20", "-w10", "runs"},
                              write_team_run,
                              "SHIM_FAIL_THREAD",
                              "1",
                              "nettrain: the writer of the snapshots could not start " + NO_THREAD +
                                  "; training goes on without them\n"},
                    team_case{"netprep_none_starts",
                              NETPREP_PATH,
                              {"netprep", "data.csv", "set"},
                              write_rows,
                              "SHIM_FAIL_THREADS",
                              "1",
                              "netprep: only 1 of 4 threads could start " + NO_THREAD + "; going on with 1\n"},
                    team_case{"netprep_the_third_fails",
                              NETPREP_PATH,
                              {"netprep", "data.csv", "set"},
                              write_rows,
                              "SHIM_FAIL_THREAD",
                              "3",
                              "netprep: only 3 of 4 threads could start " + NO_THREAD + "; going on with 3\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
