// Memory that runs out at any point of a program's run: every allocation
// of a run fails in turn (the allocation shim in tests/support), and each
// time the program either copes (status 0, the files as without the
// failure) or stops with status 1 and one line that names it, never by a
// signal; its files are then each the old one or the new one whole, and no
// temporary or half-made directory is left.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "files.h"
#include "run_program.h"

namespace {

using tree = std::map<std::string, std::string>;

// A case names a program, its arguments and the directory it starts from, and the parameterized
// test below drives it. A first run under the shim counts the allocations and records the
// resulting files and screen lines. Then the directory is put back and the program run again for a
// spread of allocation numbers, each time with that one allocation failing. Every outcome is
// judged against two snapshots of the directory, the one from before and the one the undisturbed
// run made, with the case's fields loosening or tightening the comparison.
struct memory_case {
    const char* name;
    std::string program;
    std::vector<std::string> args;  // argv[0] first: the name the messages give
    // Makes the directory as the run finds it: inputs and old outputs.
    std::function<void(const std::string& dir)> prepare;
    // Files written as the run goes (nettrain's error file, which a viewer
    // follows), not whole at once.
    std::set<std::string> logs = {};
    // Files a snapshot may have replaced: any whole set of the 2-2-1
    // network's weights is whole.
    std::set<std::string> snapshots = {};
    // Its files are a set: a stop leaves every one of them as it was.
    bool set = false;
    std::string keys = "";  // standard input
};

// GoogleTest finds this by argument lookup when it prints a parameter, so a failure shows the
// case's name and not the raw bytes of the struct. It has to stay in the namespace of memory_case.
void PrintTo(const memory_case& c, std::ostream* os)
{
    *os << c.name;
}

// The one accepted message that does not start with the program's name. It has no newline because
// it is compared with lines already split.
const std::string SORRY = "Sorry! Not enough memory for nodes";

// A CSV of two numeric columns and a label of two classes.
std::string small_csv()
{
    std::string csv = "width,height,kind\n";
    // Row 8, for example, is 1.2,7,round: 8 % 7 and 8 % 3 give the width, 40 % 11 the height, and
    // an even row is round. The 40 rows hold 20 of each class.
    for (int r = 0; r < 40; ++r)
        csv += std::to_string(r % 7) + "." + std::to_string(r % 3) + "," + std::to_string((r * 5) % 11) + "," +
               (r % 2 == 0 ? "round" : "long") + "\n";
    return csv;
}

void write_xor_run(const std::string& dir)
{
    write_text_file(dir + "/xor.pat", XOR_PAT);
    write_text_file(dir + "/start.wts", XOR_WTS);
    // 4 patterns, 300 epochs and a 2-2-1 network, which must agree with the pattern and weight
    // files above.
    write_text_file(dir + "/runs", "1\nres.out err.out xor.pat start.wts trained.wts 4 300 2 2 1 0.5 0.9\n");
    // Old outputs: a failed run leaves them as they are.
    write_text_file(dir + "/trained.wts", "old weights\n");
    write_text_file(dir + "/res.out", "old results\n");
}

// Empties dir and rebuilds it from a snapshot, so that no run sees what the one before it left. A
// directory is stored as an entry whose text is its own name in angle brackets, such as set with
// <set>; a file with just that text would come back as a directory.
void restore(const std::string& dir, const tree& t)
{
    namespace fs = std::filesystem;
    for (const auto& e : fs::directory_iterator(dir))
        fs::remove_all(e.path());
    // The map's order matters: a name sorts before any longer name that begins with it, so set is
    // created before set/notes.txt is written into it.
    for (const auto& [name, text] : t) {
        if (text == "<" + name + ">")
            fs::create_directory(dir + "/" + name);
        else
            write_text_file(dir + "/" + name, text);
    }
}

// The lines of text, split at newlines and carriage returns.
std::vector<std::string> screen_lines(const std::string& text)
{
    std::vector<std::string> lines(1);
    for (char ch : text) {
        if (ch == '\n' || ch == '\r')
            lines.emplace_back();
        else
            lines.back().push_back(ch);
    }
    // Blank pieces are dropped, so a carriage return followed by a newline, or the newline at the
    // end, adds no line to the count of messages.
    std::vector<std::string> kept;
    for (std::string& l : lines)
        if (!l.empty())
            kept.push_back(l);
    return kept;
}

class out_of_memory : public testing::TestWithParam<memory_case> {};

TEST_P(out_of_memory, each_allocation_failing_is_a_clear_stop)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer serves the allocations itself";
#endif
    const memory_case& c = GetParam();
    const std::string dir = make_scratch_dir();
    // Beside the directory, not in it, or the count file would show up in the snapshot of what the
    // program made.
    const std::string count_file = dir + ".count";
    c.prepare(dir);
    const tree before = tree_of(dir);
    // The program's name is passed separately, as the last argument of run_program.
    const std::vector<std::string> args(c.args.begin() + 1, c.args.end());

    // The counting run uses the same thread count and the same empty DISPLAY as the failing runs,
    // so that its count describes them too.
    const program_run reference = run_program(
        c.program, args, dir, c.keys,
        {{"LD_PRELOAD", ALLOC_SHIM_PATH}, {"SHIM_COUNT_ALLOC", count_file}, {"OMP_NUM_THREADS", "4"}, {"DISPLAY", ""}},
        c.args[0]);
    ASSERT_EQ(reference.status, 0) << reference.stderr_text;
    const tree made = tree_of(dir);
    const long points = std::atol(read_text_file(count_file).c_str());
    std::remove(count_file.c_str());
    // A missing or empty count file reads as 0 and stops the test here, before the loop could pass
    // by doing nothing.
    ASSERT_GT(points, 0);
    const std::vector<std::string> usual_lines = screen_lines(reference.stderr_text);
    // What an undisturbed run says anyway; these lines are later taken out of a failing run's text
    // to leave only its complaint.
    const std::set<std::string> usual(usual_lines.begin(), usual_lines.end());

    // At most some 150 runs a case, spread over the whole run.
    const long step = points / 150 + 1;
    int stops = 0;
    // With 1,000 allocations the step is 1000 / 150 + 1 = 7, so k goes 1, 8, 15 up to 995, which
    // is 143 runs. Below 150 allocations the step is 1 and each one is tried.
    for (long k = 1; k <= points; k += step) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(points));
        restore(dir, before);
        const program_run r = run_program(c.program, args, dir, c.keys,
                                          {{"LD_PRELOAD", ALLOC_SHIM_PATH},
                                           {"SHIM_FAIL_ALLOC", std::to_string(k)},
                                           {"OMP_NUM_THREADS", "4"},
                                           {"DISPLAY", ""}},
                                          c.args[0]);
        ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.stderr_text;
        const tree after = tree_of(dir);
        if (r.status == 0) {
            // A program that copes has to leave the same tree as the undisturbed run, logs
            // included.
            EXPECT_EQ(after, made) << r.stderr_text;
            continue;
        }
        ++stops;
        // For a set, old and new files side by side would each pass the check by name below, so
        // the whole tree is compared.
        if (c.set) {
            EXPECT_EQ(after, before) << r.stderr_text;
        }
        std::vector<std::string> said;
        for (const std::string& line : screen_lines(r.stderr_text))
            if (usual.count(line) == 0)
                said.push_back(line);
        // The OpenMP runtime ends the program itself where its own memory
        // runs out, with a line of its own before the program's.
        if (said.size() == 2 && said[0].rfind("libgomp: ", 0) == 0 &&
            said[1].find(": stopped while ") != std::string::npos)
            said.erase(said.begin());
        ASSERT_EQ(said.size(), 1u) << r.stderr_text;
        EXPECT_TRUE(said[0].rfind(c.args[0] + ": ", 0) == 0 || said[0] == SORRY) << said[0];
        // Names come from all three snapshots, so a file that vanished is looked at as well as one
        // that appeared. A leftover temporary is only in the last snapshot, matches neither an old
        // nor a new file, and fails.
        std::set<std::string> names;
        for (const tree* t : {&before, &made, &after})
            for (const auto& [name, text] : *t)
                names.insert(name);
        for (const std::string& name : names) {
            if (c.logs.count(name) != 0)
                continue;
            const auto now = after.find(name);
            const auto old = before.find(name);
            const auto whole = made.find(name);
            // An output not yet written is fine after a stop; a file that was there before the run
            // must still be there.
            if (now == after.end()) {
                EXPECT_TRUE(old == before.end()) << name << " was lost";
                continue;
            }
            const bool is_old = old != before.end() && old->second == now->second;
            // A snapshot's weights differ from the final ones, so only its form can be checked.
            // The count alone would miss a cut inside the last number, as 0.51 cut to 0.5 is still
            // a number; the white space at the end shows that it was finished.
            const bool is_snapshot = c.snapshots.count(name) != 0 && !now->second.empty() &&
                                     std::isspace(static_cast<unsigned char>(now->second.back())) != 0 &&
                                     count_numbers(now->second).finite == weight_count(2, 2, 1);
            const bool is_whole = (whole != made.end() && whole->second == now->second) || is_snapshot;
            EXPECT_TRUE(is_old || is_whole) << name << " is neither the old file nor the whole new one:\n"
                                            << now->second.substr(0, 400);
        }
    }
    // If every run coped, the checks on messages and files after a stop would never have been
    // reached.
    EXPECT_GT(stops, 0) << "no failure was ever noticed";
    remove_scratch_dir(dir);
}

// The fields are given by position, so empty braces stand for logs and snapshots where a case
// needs set or keys after them. The case name becomes part of the test's name, which allows only
// letters, digits and underscores: hence wtbox_export for a program called wtbox-export.
INSTANTIATE_TEST_SUITE_P(
    programs, out_of_memory,
    testing::Values(memory_case{"nettrain",
                                NETTRAIN_PATH,
                                {"nettrain", "-e50", "runs"},
                                [](const std::string& dir) { write_xor_run(dir); },
                                {"err.out"}},
                    memory_case{"nettrain_with_snapshots",
                                NETTRAIN_PATH,
                                {"nettrain", "-e50", "-w10", "runs"},
                                [](const std::string& dir) { write_xor_run(dir); },
                                {"err.out"},
                                {"trained.wts"}},
                    memory_case{"nettrain_with_a_team",
                                NETTRAIN_PATH,
                                {"nettrain", "-e50", "runs"},
                                [](const std::string& dir) {
                                    // Large enough an epoch for a team of threads.
                                    write_text_file(dir + "/p.pat", pattern_text(600, 64, 10));
                                    write_text_file(dir + "/start.wts", weight_text(weight_count(64, 32, 10)));
                                    // The 600 patterns and the 64, 32 and 10 units repeat the
                                    // sizes of the two files generated above and have to change
                                    // with them.
                                    write_text_file(dir + "/runs", "1\nres.out err.out p.pat start.wts trained.wts 600 "
                                                                   "100 64 32 10 0.002 0.5\n");
                                    write_text_file(dir + "/trained.wts", "old weights\n");
                                    write_text_file(dir + "/res.out", "old results\n");
                                },
                                {"err.out"}},
                    memory_case{"netinit",
                                NETINIT_PATH,
                                {"netinit", "-s3", "4", "6", "2", "start.wts"},
                                [](const std::string& dir) { write_text_file(dir + "/start.wts", "old weights\n"); }},
                    memory_case{"netscore",
                                NETSCORE_PATH,
                                {"netscore", "res.out", "xor.pat", "2", "1"},
                                [](const std::string& dir) {
                                    write_text_file(dir + "/xor.pat", XOR_PAT);
                                    write_text_file(
                                        dir + "/res.out",
                                        "0    0.049554  1\n1    0.951881  2\n2    0.942332  3\n3    0.046121  4\n");
                                }},
                    memory_case{"netprep",
                                NETPREP_PATH,
                                {"netprep", "-s2", "data.csv", "set"},
                                [](const std::string& dir) { write_text_file(dir + "/data.csv", small_csv()); },
                                {},
                                {},
                                true},
                    memory_case{"netprep_over_an_old_set",
                                NETPREP_PATH,
                                {"netprep", "-s2", "data.csv", "set"},
                                [](const std::string& dir) {
                                    write_text_file(dir + "/data.csv", small_csv());
                                    // This run has no shim, so the old set is made undisturbed,
                                    // and with -s1 where the case itself uses -s2. The assertion
                                    // below leaves only this lambda when it fails; the test goes
                                    // on.
                                    const program_run old = run_program(NETPREP_PATH, {"-s1", "data.csv", "set"}, dir);
                                    ASSERT_EQ(old.status, 0) << old.stderr_text;
                                    // A file netprep did not make: after a stop it must still be
                                    // there unchanged, as part of the whole tree.
                                    write_text_file(dir + "/set/notes.txt", "the user's own\n");
                                },
                                {},
                                {},
                                true},
                    memory_case{"netprep_new_rows",
                                NETPREP_PATH,
                                {"netprep", "-p", "set/prep.txt", "data.csv", "new.pat"},
                                [](const std::string& dir) {
                                    write_text_file(dir + "/data.csv", small_csv());
                                    // Makes set/prep.txt, which the case's own command reads. It
                                    // belongs to the starting snapshot, so restoring brings it
                                    // back for each run.
                                    const program_run old = run_program(NETPREP_PATH, {"-s1", "data.csv", "set"}, dir);
                                    ASSERT_EQ(old.status, 0) << old.stderr_text;
                                    write_text_file(dir + "/new.pat", "old patterns\n");
                                },
                                {},
                                {},
                                true},
                    memory_case{"wtbox",
                                WTBOX_PATH,
                                {"wtbox", "trained.wts", "2", "2", "1"},
                                [](const std::string& dir) { write_text_file(dir + "/trained.wts", XOR_WTS); },
                                {},
                                {},
                                false,
                                "vfvzzovq"},
                    memory_case{"wtbox_export",
                                EXPORT_PATH,
                                {"wtbox-export", "trained.wts", "2", "2", "1"},
                                [](const std::string& dir) {
                                    write_text_file(dir + "/trained.wts", XOR_WTS);
                                    // An old picture under the export's output name lets a stop be
                                    // checked for leaving either these bytes or the complete new
                                    // picture.
                                    write_text_file(dir + "/trained.png", "old picture\n");
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
