// nettrain -wN: snapshots of the weights replace the trained weight file
// while a run trains. Checked: nothing the run leaves behind differs from a
// run without -w, a reader of the file only ever finds whole weight sets,
// devices and FIFOs get no snapshots, and a snapshot that cannot be written
// leaves one line and the training going on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;

// The names of the files in dir, sorted.
std::vector<std::string> file_names(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void copy_example(const std::string& example, const std::vector<std::string>& names, const std::string& dir)
{
    for (const std::string& name : names)
        write_text_file(dir + "/" + name, read_text_file(std::string(EXAMPLES_DIR) + "/" + example + "/" + name));
}

struct snapshot_case {
    std::string example;
    std::vector<std::string> inputs;
    std::string run_file;
    std::vector<std::string> options;
    std::string every;  // the N of -wN
};

void PrintTo(const snapshot_case& c, std::ostream* os)
{
    *os << c.example << " -w" << c.every;
}

class snapshot_table : public testing::TestWithParam<snapshot_case> {};

// Both runs of the example, with and without -w: the same console and the
// same files, byte for byte, and no temporary left behind.
TEST_P(snapshot_table, leaves_everything_as_without_it)
{
    const snapshot_case& c = GetParam();
    const std::string plain = make_scratch_dir();
    const std::string watched = make_scratch_dir();
    copy_example(c.example, c.inputs, plain);
    copy_example(c.example, c.inputs, watched);

    std::vector<std::string> args = c.options;
    args.push_back(c.run_file);
    const program_run without = run_program(NETTRAIN_PATH, args, plain, "", {}, "nettrain");
    args.insert(args.begin(), "-w" + c.every);
    const program_run with = run_program(NETTRAIN_PATH, args, watched, "", {}, "nettrain");

    ASSERT_EQ(without.status, 0) << without.stderr_text;
    EXPECT_EQ(with.status, 0);
    EXPECT_EQ(with.stderr_text, without.stderr_text);
    EXPECT_EQ(with.stdout_text, "");
    const std::vector<std::string> names = file_names(plain);
    EXPECT_EQ(file_names(watched), names);
    for (const std::string& name : names)
        EXPECT_EQ(read_text_file(watched + "/" + name), read_text_file(plain + "/" + name)) << name;
    remove_scratch_dir(plain);
    remove_scratch_dir(watched);
}

std::vector<snapshot_case> table()
{
    std::vector<snapshot_case> t;
    // 40000 is more than any run's iterations (a 16-bit count): only the
    // initial snapshot is written.
    for (const char* every : {"1", "7", "40000"}) {
        t.push_back({"xor", {"xor.run", "xor.pat", "start.wts"}, "xor.run", {}, every});
        t.push_back({"encoder", {"encoder.run", "encoder.pat", "start.wts"}, "encoder.run", {"-d0.002"}, every});
    }
    return t;
}

INSTANTIATE_TEST_SUITE_P(examples, snapshot_table, testing::ValuesIn(table()),
                         [](const auto& info) { return info.param.example + "_every_" + info.param.every; });

// A fixed pseudo-random sequence, so the fixtures are the same every time.
struct lcg {
    unsigned long state = 12345;
};

double next_unit(lcg& g)
{
    g.state = (g.state * 6364136223846793005UL + 1442695040888963407UL);
    return static_cast<double>((g.state >> 33) & 0xFFFFFF) / double(0x1000000);
}

std::string random_values(lcg& g, int count, double lo, double hi, int per_line)
{
    std::string text;
    char buf[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, "%.4f", lo + (hi - lo) * next_unit(g));
        text += buf;
        text += (i + 1) % per_line == 0 ? '\n' : ' ';
    }
    return text;
}

// A 64-32-10 network (2410 weights) on random patterns.
constexpr int NIN = 64, NHID = 32, NOUT = 10;
constexpr int NWEIGHTS = NHID * (NIN + 1) + NOUT * (NHID + 1);

void write_wide_network(const std::string& dir, const std::string& iterations, const std::string& trained,
                        int npatterns = 12)
{
    lcg g;
    write_text_file(dir + "/start.wts", random_values(g, NWEIGHTS, -0.3, 0.3, 8));
    std::string patterns;
    for (int p = 0; p < npatterns; ++p)
        patterns += random_values(g, NIN, 0, 1, NIN + 100) + random_values(g, NOUT, 0, 1, NOUT + 100) +
                    std::to_string(p) + "\n";
    write_text_file(dir + "/wide.pat", patterns);
    write_text_file(dir + "/runs", "1\nres.out err.out wide.pat start.wts " + trained + " " +
                                       std::to_string(npatterns) + " " + iterations + " 64 32 10 0.5 0.9\n");
}

// True when text is a whole weight set: NWEIGHTS numbers, each exactly as
// "%g" writes a single-precision value, each followed by one blank or line
// feed.
bool whole_weight_set(const std::string& text, std::string& why)
{
    std::size_t pos = 0;
    int count = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find_first_of(" \n", pos);
        if (end == std::string::npos) {
            why = "a number without its separator at byte " + std::to_string(pos);
            return false;
        }
        const std::string word = text.substr(pos, end - pos);
        char* stop = nullptr;
        const float v = std::strtof(word.c_str(), &stop);
        char again[32];
        std::snprintf(again, sizeof again, "%g", static_cast<double>(v));
        if (word.empty() || *stop != '\0' || word != again) {
            why = "\"" + word + "\" is no number the writer writes";
            return false;
        }
        ++count;
        pos = end + 1;
    }
    if (count != NWEIGHTS) {
        why = std::to_string(count) + " numbers";
        return false;
    }
    return true;
}

// While a -w1 training runs, the trained weight file is read again and
// again: every read finds a whole weight set, the one before it or a newer
// one, never a part.
TEST(snapshot_reader, always_finds_a_whole_weight_set)
{
    const std::string dir = make_scratch_dir();
    write_wide_network(dir, "400", "t.wts");
    // The file a reader finds before the first snapshot: a whole set too.
    const program_run first = run_program(NETTRAIN_PATH, {"runs"}, dir, "", {}, "nettrain");
    ASSERT_EQ(first.status, 0) << first.stderr_text;
    std::string why;
    ASSERT_TRUE(whole_weight_set(read_text_file(dir + "/t.wts"), why)) << why;

    std::atomic<bool> done{false};
    int reads = 0, broken = 0;
    std::set<std::string> versions;
    std::string first_broken;
    std::thread reader([&] {
        while (!done.load()) {
            const std::string text = read_text_file(dir + "/t.wts");
            ++reads;
            if (!whole_weight_set(text, why)) {
                if (broken++ == 0)
                    first_broken = why;
            } else if (versions.size() < 1000) {
                versions.insert(text);
            }
        }
    });
    const program_run r = run_program(NETTRAIN_PATH, {"-w1", "-d0", "runs"}, dir, "", {}, "nettrain");
    done = true;
    reader.join();
    EXPECT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(broken, 0) << "of " << reads << " reads; the first: " << first_broken;
    // The reader saw the file change under it: snapshots came during the run.
    EXPECT_GE(versions.size(), 3u) << reads << " reads";
    remove_scratch_dir(dir);
}

// A trained weight file that is a FIFO takes only the final weights, once;
// /dev/null takes them without a word. Neither run differs otherwise from
// one that writes a regular file.
TEST(snapshot_devices, get_no_snapshots)
{
    const std::string dir = make_scratch_dir();
    write_wide_network(dir, "30", "t.wts");
    const program_run plain = run_program(NETTRAIN_PATH, {"-d0", "runs"}, dir, "", {}, "nettrain");
    ASSERT_EQ(plain.status, 0) << plain.stderr_text;
    const std::string weights = read_text_file(dir + "/t.wts");
    const std::string results = read_text_file(dir + "/res.out");
    const std::string errors = read_text_file(dir + "/err.out");

    write_wide_network(dir, "30", "/dev/null");
    const program_run null_run = run_program(NETTRAIN_PATH, {"-w1", "-d0", "runs"}, dir, "", {}, "nettrain");
    EXPECT_EQ(null_run.status, 0);
    EXPECT_EQ(null_run.stderr_text, plain.stderr_text);
    EXPECT_EQ(read_text_file(dir + "/res.out"), results);
    EXPECT_EQ(read_text_file(dir + "/err.out"), errors);

    ASSERT_EQ(mkfifo((dir + "/pipe.wts").c_str(), 0600), 0);
    write_wide_network(dir, "30", "pipe.wts");
    std::string received;
    std::atomic<bool> read_all{false};
    std::thread reader([&] {
        received = read_text_file(dir + "/pipe.wts");
        read_all = true;
    });
    const program_run fifo_run = run_program(NETTRAIN_PATH, {"-w1", "-d0", "runs"}, dir, "", {}, "nettrain");
    // A run that never opened the FIFO would leave the reader waiting for
    // a writer: one that writes nothing ends its read.
    while (!read_all.load()) {
        const int fd = open((dir + "/pipe.wts").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reader.join();
    EXPECT_EQ(fifo_run.status, 0);
    EXPECT_EQ(fifo_run.stderr_text, plain.stderr_text);
    EXPECT_EQ(received, weights);
    for (const std::string& name : file_names(dir))
        EXPECT_NE(name.rfind(".pipe.wts.", 0), 0u) << name << " left behind";
    remove_scratch_dir(dir);
}

// Waits up to a minute for what() to hold; false when it never did.
bool wait_for(const std::function<bool()>& what)
{
    for (int i = 0; i < 6000; ++i) {
        if (what())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int last_reported_iteration(const std::string& console)
{
    const std::size_t at = console.rfind("Iteration");
    return at == std::string::npos ? -1 : std::atoi(console.c_str() + at + 9);
}

ino_t inode_of(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

const std::string SNAPSHOT_FAILED =
    "nettrain: can't write a snapshot of the weights to sub/t.wts (No such file or directory); training goes on\n";

// The trained weight file's directory is moved away for a while after the
// run has made the final write's temporary in it: the snapshots meanwhile
// cannot be made (as on a full disk), which is said once, and the training
// goes on; once the directory is back the snapshots come again and the
// final write succeeds. SIGUSR2 (Esc) ends the training. The epochs are
// made slow enough (400 patterns, one thread: 32000 of them take many
// seconds) that the training is still running when the directory is back.
TEST(snapshot_failure, is_said_once_and_training_goes_on)
{
    const std::string dir = make_scratch_dir();
    fs::create_directory(dir + "/sub");
    write_wide_network(dir, "32000", "sub/t.wts", 400);
    const std::string console = dir + "/.stderr";
    const int pid =
        start_program(NETTRAIN_PATH, {"-w1", "-e1", "-d0", "runs"}, dir, "", {{"OMP_NUM_THREADS", "1"}}, "nettrain");

    const bool snapshots_came = wait_for([&] { return file_exists(dir + "/sub/t.wts"); });
    fs::rename(dir + "/sub", dir + "/away");
    bool said = false, went_on = false, came_again = false;
    if (snapshots_came) {
        int failed_at = -1;
        said = wait_for([&] {
            const std::string text = read_text_file(console);
            failed_at = last_reported_iteration(text);
            return text.find(SNAPSHOT_FAILED) != std::string::npos;
        });
        // Many more epochs, all without a place for their snapshots.
        went_on = said && wait_for([&] { return last_reported_iteration(read_text_file(console)) > failed_at + 50; });
    }
    fs::rename(dir + "/away", dir + "/sub");
    const ino_t before = inode_of(dir + "/sub/t.wts");
    if (went_on)
        came_again = wait_for([&] { return inode_of(dir + "/sub/t.wts") != before; });
    kill(pid, SIGUSR2);
    const program_run r = wait_program(pid, dir);

    EXPECT_TRUE(snapshots_came);
    EXPECT_TRUE(said) << r.stderr_text.substr(0, 400);
    EXPECT_TRUE(went_on);
    EXPECT_TRUE(came_again);
    EXPECT_EQ(r.status, 0);
    std::size_t lines = 0;
    for (std::size_t at = r.stderr_text.find("snapshot"); at != std::string::npos;
         at = r.stderr_text.find("snapshot", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u);
    std::string why;
    EXPECT_TRUE(whole_weight_set(read_text_file(dir + "/sub/t.wts"), why)) << why;
    remove_scratch_dir(dir);
}

}  // namespace
