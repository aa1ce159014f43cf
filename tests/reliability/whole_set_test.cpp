// netprep's set of files is whole or none: whatever fails, stops it or
// writes the same directory meanwhile, the directory then holds the whole
// old set or the whole new one, with its other files as they were, and a
// directory netprep made is gone again when it fails.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "run_program.h"

namespace {

using tree = std::map<std::string, std::string>;

// A CSV of three numeric columns and a label of three classes.
std::string data_csv(int rows)
{
    std::string csv = "a,b,c,kind\n";
    for (int r = 0; r < rows; ++r)
        csv += std::to_string(r % 17) + "." + std::to_string(r % 9) + "," + std::to_string((r * 7) % 23) + "," +
               std::to_string((r * 13) % 31) + "," +
               (r % 3 == 0   ? "round"
                : r % 3 == 1 ? "long"
                             : "flat") +
               "\n";
    return csv;
}

// What netprep with seed makes of data.csv in base/set, which must not
// exist yet.
tree prepared_set(const std::string& base, int seed)
{
    const program_run r = run_program(NETPREP_PATH, {"-s" + std::to_string(seed), "data.csv", "set"}, base);
    EXPECT_EQ(r.status, 0) << r.stderr_text;
    const tree t = tree_of(base + "/set");
    std::filesystem::remove_all(base + "/set");
    return t;
}

// The names in dir that a run could have left there: all but the
// files of run_program's own.
std::vector<std::string> left_in(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n != ".stdin" && n != ".stdout" && n != ".stderr")
            names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The environment that preloads the system call shim, with more.
std::map<std::string, std::string> with_shim(std::map<std::string, std::string> env)
{
    env["LD_PRELOAD"] = SHIM_PATH;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's runtime wants to be loaded first; the shim only
    // passes calls on.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
#endif
    return env;
}

enum start_state {
    NO_DIRECTORY,       // set is missing
    NO_PARENTS,         // deep/er/set is missing from deep on
    OLD_SET_AND_NOTES,  // set holds a set of another seed and a file of the user's
};

enum fault_kind {
    FAIL_RENAME,  // the k-th rename or exchange of the run fails
    FAIL_SYNC,    // the k-th fsync of the run fails
    FAIL_READ,    // the data cannot be read (a read error, not its end)
};

struct fault_case {
    const char* name;
    start_state start;
    fault_kind fault;
};

void PrintTo(const fault_case& c, std::ostream* os)
{
    *os << c.name;
}

class set_fault : public testing::TestWithParam<fault_case> {};

TEST_P(set_fault, leaves_the_old_set_or_the_whole_new_one)
{
    const fault_case& c = GetParam();
    const std::string base = make_scratch_dir();
    write_text_file(base + "/data.csv", data_csv(300));
    const tree new_set = prepared_set(base, 2);
    const std::string dir = c.start == NO_PARENTS ? "deep/er/set" : "set";
    if (c.start == OLD_SET_AND_NOTES) {
        ASSERT_EQ(run_program(NETPREP_PATH, {"-s1", "data.csv", "set"}, base).status, 0);
        write_text_file(base + "/set/notes.txt", "the user's own\n");
    }
    const tree before = tree_of(base);
    const std::vector<std::string> before_names = left_in(base);
    // The data as named: /proc/self/mem fails at its first read with EIO.
    const std::string data = c.fault == FAIL_READ ? "/proc/self/mem" : "data.csv";
    const std::vector<std::string> args = {"-s2", data, dir};

    // Every call of the kind in a run without faults, each failing in turn.
    const std::string log = base + ".log";
    const program_run plain = run_program(NETPREP_PATH, args, base, "", with_shim({{"SHIM_LOG", log}}));
    long calls = 1;
    if (c.fault != FAIL_READ) {
        ASSERT_EQ(plain.status, 0) << plain.stderr_text;
        calls = 0;
        for (const std::string& line : lines_of(read_text_file(log)))
            if (c.fault == FAIL_SYNC ? line.rfind("fsync ", 0) == 0
                                     : line.rfind("rename ", 0) == 0 || line.rfind("exchange ", 0) == 0)
                ++calls;
        std::filesystem::remove_all(base + "/" + dir);
        if (c.start == NO_PARENTS)
            std::filesystem::remove_all(base + "/deep");
        if (c.start == OLD_SET_AND_NOTES) {
            ASSERT_EQ(run_program(NETPREP_PATH, {"-s1", "data.csv", "set"}, base).status, 0);
            write_text_file(base + "/set/notes.txt", "the user's own\n");
        }
    }
    std::remove(log.c_str());
    ASSERT_GE(calls, c.fault == FAIL_RENAME ? 5 : 1);

    int stops = 0;
    for (long k = 1; k <= calls; ++k) {
        SCOPED_TRACE("call " + std::to_string(k) + " of " + std::to_string(calls));
        std::map<std::string, std::string> env = with_shim({});
        if (c.fault != FAIL_READ)
            env[c.fault == FAIL_SYNC ? "SHIM_FAIL_FSYNC" : "SHIM_FAIL_RENAME"] = std::to_string(k);
        const program_run r = run_program(NETPREP_PATH, args, base, "", env, "netprep");
        ASSERT_TRUE(r.status == 0 || r.status == 1) << r.stderr_text;
        if (r.status == 0) {
            std::vector<std::string> names = before_names;
            names.push_back(dir.substr(0, dir.find('/')));
            std::sort(names.begin(), names.end());
            names.erase(std::unique(names.begin(), names.end()), names.end());
            EXPECT_EQ(left_in(base), names) << "something was left beside the set";
            // A failure the run could go on from (a directory's sync).
            EXPECT_EQ(tree_of(base + "/" + dir).size(), new_set.size() + (c.start == OLD_SET_AND_NOTES ? 1 : 0));
            for (const auto& [name, text] : new_set)
                EXPECT_EQ(read_text_file(base + "/" + dir + "/" + name), text) << name;
        } else {
            ++stops;
            EXPECT_EQ(left_in(base), before_names) << "something was left beside the set";
            EXPECT_EQ(tree_of(base), before) << r.stderr_text;
            EXPECT_EQ(lines_of(r.stderr_text).size(), 1u) << r.stderr_text;
            if (c.fault == FAIL_READ)
                EXPECT_EQ(r.stderr_text, "netprep: can't read file /proc/self/mem: Input/output error\n");
            else
                EXPECT_TRUE(r.stderr_text.rfind("netprep: can't write file " + dir + "/", 0) == 0 ||
                            r.stderr_text == "netprep: can't make the directory " + dir + ": Input/output error\n")
                    << r.stderr_text;
        }
        // Back to the start for the next call.
        if (r.status == 0) {
            std::filesystem::remove_all(base + "/" + dir);
            if (c.start == NO_PARENTS)
                std::filesystem::remove_all(base + "/deep");
            if (c.start == OLD_SET_AND_NOTES) {
                ASSERT_EQ(run_program(NETPREP_PATH, {"-s1", "data.csv", "set"}, base).status, 0);
                write_text_file(base + "/set/notes.txt", "the user's own\n");
            }
        }
    }
    EXPECT_GT(stops, 0);
    remove_scratch_dir(base);
}

INSTANTIATE_TEST_SUITE_P(netprep, set_fault,
                         testing::Values(fault_case{"rename_into_a_new_directory", NO_DIRECTORY, FAIL_RENAME},
                                         fault_case{"rename_below_new_directories", NO_PARENTS, FAIL_RENAME},
                                         fault_case{"rename_over_an_old_set", OLD_SET_AND_NOTES, FAIL_RENAME},
                                         fault_case{"sync_into_a_new_directory", NO_DIRECTORY, FAIL_SYNC},
                                         fault_case{"sync_over_an_old_set", OLD_SET_AND_NOTES, FAIL_SYNC},
                                         fault_case{"read_into_a_new_directory", NO_DIRECTORY, FAIL_READ},
                                         fault_case{"read_over_an_old_set", OLD_SET_AND_NOTES, FAIL_READ}),
                         [](const auto& info) { return std::string(info.param.name); });

// The set as one of the runs made it, or (where allowed) the old one.
bool is_one_of(const tree& now, const std::vector<const tree*>& sets)
{
    for (const tree* s : sets)
        if (now == *s)
            return true;
    return false;
}

// Two netprep of other seeds into one directory at once, both into a
// missing directory and over an old set, on a disk slow to rename so that
// the moments they put their files in place meet: each ends 0 and the
// directory holds the whole set of one of them.
TEST(set_race, two_netprep_at_once_leave_one_whole_set)
{
    const std::string base = make_scratch_dir();
    write_text_file(base + "/data.csv", data_csv(300));
    const tree one = prepared_set(base, 1);
    const tree two = prepared_set(base, 2);
    ASSERT_NE(one, two);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool over_old = round % 2 == 1;
        std::filesystem::remove_all(base + "/set");
        if (over_old) {
            ASSERT_EQ(run_program(NETPREP_PATH, {"-s3", "data.csv", "set"}, base).status, 0);
        }
        const std::string a_dir = base + "/a", b_dir = base + "/b";
        std::filesystem::create_directories(a_dir);
        std::filesystem::create_directories(b_dir);
        // Each runs from a directory of its own (for its own .stderr),
        // naming the same set.
        write_text_file(a_dir + "/data.csv", data_csv(300));
        write_text_file(b_dir + "/data.csv", data_csv(300));
        // The second is started later but renames faster: over the rounds
        // it overtakes the first at every file of the set.
        const int a = start_program(NETPREP_PATH, {"-s1", "data.csv", "../set"}, a_dir, "",
                                    with_shim({{"SHIM_SLOW_RENAME", "12"}}));
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 7 % 50));
        const int b = start_program(NETPREP_PATH, {"-s2", "data.csv", "../set"}, b_dir, "",
                                    with_shim({{"SHIM_SLOW_RENAME", "2"}}));
        const program_run ra = wait_program(a, a_dir);
        const program_run rb = wait_program(b, b_dir);
        EXPECT_EQ(ra.status, 0) << ra.stderr_text;
        EXPECT_EQ(rb.status, 0) << rb.stderr_text;
        EXPECT_TRUE(is_one_of(tree_of(base + "/set"), {&one, &two})) << "a mixed set";
        std::vector<std::string> left = left_in(base);
        EXPECT_EQ(left.size(), 4u) << "something was left beside the set";
        std::filesystem::remove_all(a_dir);
        std::filesystem::remove_all(b_dir);
    }
    remove_scratch_dir(base);
}

// A termination signal at any moment of the run: the old set or the whole
// new one, nothing left beside it, and no directory made when it ended
// before the new set was in place.
TEST(set_signal, a_signal_at_any_moment_leaves_the_old_set_or_the_new_one)
{
    const std::string base = make_scratch_dir();
    write_text_file(base + "/data.csv", data_csv(12000));
    const tree new_set = prepared_set(base, 2);
    const tree old_set = prepared_set(base, 1);
    int stopped = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool over_old = round % 2 == 1;
        std::filesystem::remove_all(base + "/deep");
        const std::string set = base + "/deep/set";
        if (over_old) {
            ASSERT_EQ(run_program(NETPREP_PATH, {"-s1", "data.csv", "deep/set"}, base).status, 0);
        }
        const std::vector<std::string> names_before = left_in(base);
        const int pid = start_program(NETPREP_PATH, {"-s2", "data.csv", "deep/set"}, base);
        std::this_thread::sleep_for(std::chrono::microseconds(round * 2500));
        kill(pid, round % 4 < 2 ? SIGTERM : SIGINT);
        const program_run r = wait_program(pid, base);
        const tree now = tree_of(set);
        if (r.status == 0) {
            EXPECT_EQ(now, new_set);
            continue;
        }
        ++stopped;
        EXPECT_EQ(r.status, 128 + (round % 4 < 2 ? SIGTERM : SIGINT)) << r.stderr_text;
        if (over_old) {
            EXPECT_TRUE(is_one_of(now, {&old_set, &new_set})) << "a mixed set";
            EXPECT_TRUE(left_in(base + "/deep").size() == 1) << "something was left beside the set";
        } else if (!now.empty()) {
            EXPECT_EQ(now, new_set);
        } else {
            EXPECT_EQ(left_in(base), names_before) << "a directory was left";
        }
    }
    EXPECT_GT(stopped, 0);
    remove_scratch_dir(base);
}

}  // namespace

namespace {

// A read that fails is no end of the file: netprep names the file and the
// system's reason, and writes nothing.
struct read_case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
};

void PrintTo(const read_case& c, std::ostream* os)
{
    *os << c.name;
}

class failed_read : public testing::TestWithParam<read_case> {};

TEST_P(failed_read, names_the_file_and_the_reason)
{
    const read_case& c = GetParam();
    const std::string base = make_scratch_dir();
    write_text_file(base + "/data.csv", data_csv(50));
    ASSERT_EQ(run_program(NETPREP_PATH, {"data.csv", "set"}, base).status, 0);
    write_text_file(base + "/new.pat", "old patterns\n");
    const tree before = tree_of(base);
    const program_run r = run_program(NETPREP_PATH, c.args, base, "", {}, "netprep");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, c.message);
    EXPECT_EQ(tree_of(base), before);
    remove_scratch_dir(base);
}

INSTANTIATE_TEST_SUITE_P(
    netprep, failed_read,
    testing::Values(read_case{"data_by_eio",
                              {"/proc/self/mem", "set"},
                              "netprep: can't read file /proc/self/mem: Input/output error\n"},
                    read_case{"data_a_directory", {"set", "other"}, "netprep: can't read file set: Is a directory\n"},
                    read_case{"description_by_eio",
                              {"-p", "/proc/self/mem", "data.csv", "new.pat"},
                              "netprep: can't read file /proc/self/mem: Input/output error\n"},
                    read_case{"description_a_directory",
                              {"-p", "set", "data.csv", "new.pat"},
                              "netprep: can't read file set: Is a directory\n"},
                    read_case{"new_rows_by_eio",
                              {"-p", "set/prep.txt", "/proc/self/mem", "new.pat"},
                              "netprep: can't read file /proc/self/mem: Input/output error\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
