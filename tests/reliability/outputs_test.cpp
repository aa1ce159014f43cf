// What a run's outputs may replace, and how: never the run file itself; a
// name of any length a directory takes; a read-only file no more than
// before; a file the run did not write only through a synced snapshot; the
// final files synced with their directory; and new files under the umask
// whatever another thread does meanwhile.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "launch.h"
#include "output_file.h"
#include "run_program.h"

namespace {

// A scratch directory with the XOR patterns as xor.pat and its start
// weights as w.wts.
std::string xor_dir()
{
    const std::string dir = make_scratch_dir();
    write_text_file(dir + "/xor.pat", XOR_PAT);
    write_text_file(dir + "/w.wts", XOR_WTS);
    return dir;
}

struct run_file_case {
    const char* name;
    std::string run_line;  // its outputs, then "xor.pat w.wts"
    std::string message;
};

void PrintTo(const run_file_case& c, std::ostream* os)
{
    *os << c.name;
}

class over_the_run_file : public testing::TestWithParam<run_file_case> {};

// Refused before anything is written: the run file, and every output, as
// they were.
TEST_P(over_the_run_file, is_refused)
{
    const run_file_case& c = GetParam();
    const std::string dir = xor_dir();
    const std::string runs = "1\n" + c.run_line + " 4 100 2 2 1 0.5 0.9\n";
    write_text_file(dir + "/run.txt", runs);
    ASSERT_EQ(link((dir + "/run.txt").c_str(), (dir + "/link.txt").c_str()), 0);
    const program_run r = run_program(NETTRAIN_PATH, {"run.txt"}, dir, "", {}, "nettrain");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, c.message);
    EXPECT_EQ(read_text_file(dir + "/run.txt"), runs);
    for (const char* output : {"res.out", "err.out", "t.wts"})
        EXPECT_FALSE(file_exists(dir + "/" + output)) << output;
    EXPECT_EQ(hidden_names(dir), std::vector<std::string>{});
    remove_scratch_dir(dir);
}

INSTANTIATE_TEST_SUITE_P(
    cases, over_the_run_file,
    testing::Values(run_file_case{"error_file", "res.out run.txt xor.pat w.wts t.wts",
                                  "nettrain: the error file run.txt is the same file as the run file run.txt\n"},
                    run_file_case{"result_file", "./run.txt err.out xor.pat w.wts t.wts",
                                  "nettrain: the result file ./run.txt is the same file as the run file run.txt\n"},
                    run_file_case{
                        "trained_weight_file_by_a_hard_link", "res.out err.out xor.pat w.wts link.txt",
                        "nettrain: the trained weight file link.txt is the same file as the run file run.txt\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Names up to the longest a directory takes get their temporaries beside
// them; one longer is refused before training.
TEST(long_names, are_written_up_to_the_longest_a_directory_takes)
{
    for (const std::size_t length : {std::size_t{247}, std::size_t{248}, std::size_t{250}, std::size_t{255}}) {
        SCOPED_TRACE(length);
        const std::string dir = xor_dir();
        const std::string trained = "t" + std::string(length - 1, 'w');
        // Multibyte characters, so a name cut short cuts one of them.
        std::string results = "r";
        while (results.size() + 2 <= length)
            results += "\xc3\xa9";
        results.resize(length, 'x');
        write_text_file(dir + "/runs", "1\n" + results + " err.out xor.pat w.wts " + trained + " 4 10 2 2 1 0.5 0.9\n");
        const program_run r = run_program(NETTRAIN_PATH, {"-w2", "runs"}, dir, "", {}, "nettrain");
        EXPECT_EQ(r.status, 0) << r.stderr_text;
        EXPECT_EQ(count_numbers(read_text_file(dir + "/" + trained)).values, 9);
        EXPECT_EQ(count_lines(read_text_file(dir + "/" + results)), 4);
        EXPECT_EQ(hidden_names(dir), std::vector<std::string>{});
        remove_scratch_dir(dir);
    }
    const std::string dir = xor_dir();
    const std::string too_long(256, 't');
    write_text_file(dir + "/runs", "1\nres.out err.out xor.pat w.wts " + too_long + " 4 10 2 2 1 0.5 0.9\n");
    const program_run r = run_program(NETTRAIN_PATH, {"runs"}, dir, "", {}, "nettrain");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, "nettrain: can't write file " + too_long + "\n");
    EXPECT_FALSE(file_exists(dir + "/err.out"));
    EXPECT_EQ(hidden_names(dir), std::vector<std::string>{});
    remove_scratch_dir(dir);
}

struct read_only_case {
    const char* name;
    const char* file;
    int status;
    std::string console_ends;  // the last of what the console shows
    bool before_training;      // and all of it: refused before training
};

void PrintTo(const read_only_case& c, std::ostream* os)
{
    *os << c.name;
}

class read_only : public testing::TestWithParam<read_only_case> {};

// A file its owner made read-only is not written, as opening it for
// writing was refused; root writes it as before.
TEST_P(read_only, file_is_not_replaced)
{
    const read_only_case& c = GetParam();
    const std::string dir = xor_dir();
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    write_text_file(dir + "/runs", "1\nres.out err.out xor.pat w.wts t.wts 4 0 2 2 1 0.5 0.9\n");
    write_text_file(dir + "/" + c.file, "kept\n");
    ASSERT_EQ(chmod((dir + "/" + c.file).c_str(), 0444), 0);
    launch l;
    l.dir = dir;
    l.argv = {"nettrain", "runs"};
    l.as_nobody = true;
    const int status = wait_launch(start_launch(l), 60000);
    if (status == 125)
        GTEST_SKIP() << "cannot run as another user";
    EXPECT_EQ(status, c.status);
    const std::string console = read_text_file(dir + "/stderr.txt");
    EXPECT_NE(console.find(c.console_ends), std::string::npos) << console;
    EXPECT_EQ(console.size() - console.find(c.console_ends), c.console_ends.size()) << console;
    if (c.before_training) {
        EXPECT_EQ(console, c.console_ends);
        EXPECT_FALSE(file_exists(dir + "/err.out"));
    }
    EXPECT_EQ(read_text_file(dir + "/" + c.file), "kept\n");
    struct stat st {};
    ASSERT_EQ(stat((dir + "/" + c.file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(hidden_names(dir), std::vector<std::string>{});
    remove_scratch_dir(dir);
}

INSTANTIATE_TEST_SUITE_P(
    cases, read_only,
    testing::Values(read_only_case{"trained_weight_file", "t.wts", 1, "nettrain: can't write file t.wts\n", true},
                    // The table goes to the console instead.
                    read_only_case{"result_file", "res.out", 1,
                                   "nettrain: can't write file res.out\n0    0.000000  1     \n1    0.000000  2     "
                                   "\n2    0.000000  3     \n3    0.000000  4     \n",
                                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// The calls nettrain made to put its files in place, as the shim logged
// them, the temporaries' random letters and the directory's name taken out.
std::vector<std::string> placing_calls(const std::string& dir, const std::string& log)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    std::string line;
    const std::regex temporary(R"(\.([a-z0-9.]+)\.[A-Za-z0-9]{6}\b)");
    while (std::getline(in, line)) {
        std::string::size_type at;
        while ((at = line.find(dir)) != std::string::npos)
            line.replace(at, dir.size(), "DIR");
        while ((at = line.find("./")) != std::string::npos)
            line.erase(at, 2);
        while ((at = line.find("DIR/")) != std::string::npos)
            line.erase(at, 4);
        lines.push_back(std::regex_replace(line, temporary, ".$1.*"));
    }
    return lines;
}

struct placing_case {
    const char* name;
    bool trained_exists;  // before the run: a file the run did not write
    std::vector<std::string> calls;
};

void PrintTo(const placing_case& c, std::ostream* os)
{
    *os << c.name;
}

class placing : public testing::TestWithParam<placing_case> {};

// -w2 over four iterations: snapshots before the first epoch, after the
// second and after the fourth, then the final trained weights and results.
TEST_P(placing, syncs_what_must_survive_a_power_loss)
{
    const placing_case& c = GetParam();
    const std::string dir = xor_dir();
    if (c.trained_exists)
        write_text_file(dir + "/t.wts", XOR_WTS);
    write_text_file(dir + "/runs", "1\nres.out err.out xor.pat w.wts t.wts 4 4 2 2 1 0.5 0.9\n");
    launch l;
    l.dir = dir;
    l.argv = {"nettrain", "-w2", "runs"};
    l.preload_shim = true;
    l.env["SHIM_LOG"] = dir + "/calls.log";
    EXPECT_EQ(wait_launch(start_launch(l), 60000), 0) << read_text_file(dir + "/stderr.txt");
    // The log itself is no temporary.
    std::string real_dir(4096, '\0');
    ASSERT_NE(realpath(dir.c_str(), real_dir.data()), nullptr);
    real_dir.resize(std::strlen(real_dir.c_str()));
    EXPECT_EQ(placing_calls(real_dir, read_text_file(dir + "/calls.log")), c.calls);
    EXPECT_EQ(count_numbers(read_text_file(dir + "/t.wts")).values, 9);
    remove_scratch_dir(dir);
}

INSTANTIATE_TEST_SUITE_P(
    cases, placing,
    testing::Values(
        // The first snapshot would put the user's weights at stake: synced,
        // with its directory; the later ones replace the run's own file.
        placing_case{"over_a_file_the_run_did_not_write",
                     true,
                     {"fsync .t.wts.*", "rename .t.wts.* t.wts", "fsync DIR", "exchange .t.wts.* t.wts",
                      "exchange .t.wts.* t.wts", "fsync .t.wts.*", "rename .t.wts.* t.wts", "fsync DIR",
                      "fsync .res.out.*", "rename .res.out.* res.out", "fsync DIR"}},
        // Nothing to lose: no snapshot is synced.
        placing_case{"a_new_name",
                     false,
                     {"exchange .t.wts.* t.wts", "rename .t.wts.* t.wts", "exchange .t.wts.* t.wts",
                      "exchange .t.wts.* t.wts", "fsync .t.wts.*", "rename .t.wts.* t.wts", "fsync DIR",
                      "fsync .res.out.*", "rename .res.out.* res.out", "fsync DIR"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Other threads' new files get their mode under the umask while
// temporaries are made (by several threads at once, too), and the umask is
// as it was afterwards.
TEST(new_files, get_the_umask_while_temporaries_are_made)
{
    const std::string dir = make_scratch_dir();
    const mode_t old_mask = umask(022);
    std::atomic<int> makers_left{4};
    std::vector<std::thread> makers;
    for (int t = 0; t < 4; ++t)
        makers.emplace_back([&, t] {
            for (int i = 0; i < 3000; ++i) {
                output_file o;
                if (prepare_output_file(o, dir + "/made" + std::to_string(t) + "-" + std::to_string(i % 10)))
                    discard_output_file(o);
            }
            --makers_left;
        });
    int wrong = 0, made = 0;
    while (makers_left > 0) {
        const std::string path = dir + "/other";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            struct stat st {};
            fstat(fd, &st);
            wrong += (st.st_mode & 0777) != 0644;
            ++made;
            close(fd);
            unlink(path.c_str());
        }
    }
    for (std::thread& m : makers)
        m.join();
    const mode_t mask_after = umask(old_mask);
    EXPECT_EQ(mask_after, 022u);
    EXPECT_GT(made, 0);
    EXPECT_EQ(wrong, 0) << "of " << made << " files";
    remove_scratch_dir(dir);
}

}  // namespace
