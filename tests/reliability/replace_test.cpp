// Whole-file replacement: the writers' files are complete or untouched,
// whatever stops the writer, and names that are not regular files are
// written as they are.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "output_file.h"
#include "run_program.h"

namespace {

std::vector<std::string> names_in(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d != nullptr ? readdir(d) : nullptr)
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.emplace_back(e->d_name);
    if (d != nullptr)
        closedir(d);
    return names;
}

mode_t mode_of(const std::string& path)
{
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode;
}

bool write_whole(const std::string& path, const std::string& text)
{
    output_file o;
    std::FILE* f = begin_output_file(o, path);
    if (f == nullptr)
        return false;
    std::fputs(text.c_str(), f);
    return finish_output_file(o);
}

}  // namespace

TEST(ReplaceWhole, RegularFileIsReplacedWithItsPermissions)
{
    const std::string dir = make_scratch_dir();
    const std::string path = dir + "/w.wts";
    write_text_file(path, "old");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    struct stat before {};
    stat(path.c_str(), &before);
    ASSERT_TRUE(write_whole(path, "new"));
    EXPECT_EQ(read_text_file(path), "new");
    EXPECT_EQ(mode_of(path) & 07777, 0640u);
    struct stat after {};
    stat(path.c_str(), &after);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file took the name
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"w.wts"});
    remove_scratch_dir(dir);
}

TEST(ReplaceWhole, NewFileGetsTheUsualModeUnderTheUmask)
{
    const std::string dir = make_scratch_dir();
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
        const mode_t old = umask(mask);
        const std::string path = dir + "/new" + std::to_string(mask);
        EXPECT_TRUE(write_whole(path, "x"));
        umask(old);
        EXPECT_EQ(mode_of(path) & 07777, 0666u & ~mask) << mask;
    }
    remove_scratch_dir(dir);
}

TEST(ReplaceWhole, UnfinishedWriteLeavesTheOldFileAndNoTemporary)
{
    const std::string dir = make_scratch_dir();
    const std::string path = dir + "/r.out";
    write_text_file(path, "old");
    output_file o;
    std::FILE* f = begin_output_file(o, path);
    ASSERT_NE(f, nullptr);
    std::fputs("half", f);
    EXPECT_EQ(names_in(dir).size(), 2u);  // the name and its temporary
    discard_output_file(o);
    EXPECT_EQ(read_text_file(path), "old");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"r.out"});
    remove_scratch_dir(dir);
}

// Names that are not regular files are written directly, and a failure
// removes nothing.
TEST(ReplaceWhole, OtherNamesAreWrittenAsTheyAre)
{
    const std::string dir = make_scratch_dir();
    write_text_file(dir + "/target", "old");
    ASSERT_EQ(symlink("target", (dir + "/link").c_str()), 0);
    EXPECT_TRUE(write_whole(dir + "/link", "through"));
    EXPECT_TRUE(S_ISLNK(mode_of(dir + "/link")));
    EXPECT_EQ(read_text_file(dir + "/target"), "through");

    EXPECT_TRUE(write_whole("/dev/null", "x"));
    EXPECT_FALSE(write_whole("/dev/full", std::string(100000, 'x')));
    EXPECT_TRUE(S_ISCHR(mode_of("/dev/full")));

    ASSERT_EQ(mkdir((dir + "/pictures").c_str(), 0755), 0);
    EXPECT_FALSE(write_whole(dir + "/pictures", "x"));
    EXPECT_TRUE(S_ISDIR(mode_of(dir + "/pictures")));
    EXPECT_FALSE(write_whole(dir + "/nodir/x", "x"));
    remove_scratch_dir(dir);
}

TEST(ReplaceWhole, SameRegularFile)
{
    const std::string dir = make_scratch_dir();
    write_text_file(dir + "/a", "a");
    ASSERT_EQ(link((dir + "/a").c_str(), (dir + "/hard").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    const struct {
        std::string a, b;
        bool same;
    } cases[] = {
        {dir + "/a", dir + "/a", true},        {dir + "/a", dir + "/sub/../a", true},
        {dir + "/a", dir + "/hard", true},     {dir + "/new", dir + "/sub/../new", true},  // neither exists yet
        {dir + "/new", dir + "/other", false}, {dir + "/a", dir + "/new", false},
        {"/dev/null", "/dev/null", false},     {dir + "/sub", dir + "/sub", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(same_regular_file(c.a, c.b), c.same) << c.a << " " << c.b;
    remove_scratch_dir(dir);
}

namespace {

// A network whose trained weight file is tens of megabytes.
constexpr long NINPUTS = 2000, NHIDDEN = 2000, NOUTPUTS = 8;

// The size of the trained weights' temporary in dir, -1 while there is none.
long temporary_size(const std::string& dir)
{
    for (const std::string& name : names_in(dir))
        if (name.rfind(".w.wts.", 0) == 0) {
            struct stat st {};
            if (stat((dir + "/" + name).c_str(), &st) == 0)
                return static_cast<long>(st.st_size);
        }
    return -1;
}

// Starts nettrain on dir's run file "runs", keys from keys.in, its
// messages into stderr.txt; with file_size_limit > 0 under that limit on
// the files it writes (SIGXFSZ ignored, so a write fails as on a full disk).
pid_t start_nettrain(const std::string& dir, long file_size_limit = 0)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        const int in = open("keys.in", O_RDONLY);
        const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(err, 2);
        if (file_size_limit > 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execl(NETTRAIN_PATH, "nettrain", "runs", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

}  // namespace

// Continuing a training writes the trained weights over the initial ones.
// Killed at any point of that write, the run leaves the old file whole;
// ended by SIGTERM, it leaves no temporary either.
TEST(ReplaceWhole, KilledWriterLeavesTheOldWeights)
{
    const std::string dir = make_scratch_dir();
    // Not in the trainer's layout, so the old and the new file differ.
    std::string old_weights = weight_text(weight_count(NINPUTS, NHIDDEN, NOUTPUTS));
    for (char& c : old_weights)
        if (c == ' ')
            c = '\n';
    write_text_file(dir + "/w.wts", old_weights);
    write_text_file(dir + "/p.pat", pattern_text(1, NINPUTS, NOUTPUTS));
    write_text_file(dir + "/runs", "1\nres.out err.out p.pat w.wts w.wts 1 0 2000 2000 8 0 0\n");
    write_text_file(dir + "/keys.in", "");

    const struct {
        long at_bytes;  // kill once the temporary holds this much
        int sig;
    } points[] = {{0, SIGKILL}, {1 << 16, SIGKILL}, {1 << 20, SIGKILL}, {8 << 20, SIGKILL}, {1 << 20, SIGTERM}};
    int killed_in_write = 0;
    for (const auto& point : points) {
        const pid_t pid = start_nettrain(dir);
        int wstatus = 0;
        bool sent = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (waitpid(pid, &wstatus, WNOHANG) == 0) {
            if (!sent && temporary_size(dir) >= point.at_bytes) {
                kill(pid, point.sig);
                sent = true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &wstatus, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_TRUE(sent) << "the run ended before its weights reached " << point.at_bytes << " bytes";
        if (WIFSIGNALED(wstatus))
            ++killed_in_write;
        const std::string now = read_text_file(dir + "/w.wts");
        EXPECT_EQ(now, old_weights) << "killed at " << point.at_bytes << " bytes: " << now.size() << " bytes left";
        if (point.sig == SIGTERM) {
            EXPECT_EQ(temporary_size(dir), -1);
        }
        // A SIGKILL leaves its temporary; the next case starts without it.
        for (const std::string& name : names_in(dir))
            if (name.rfind(".w.wts.", 0) == 0)
                std::remove((dir + "/" + name).c_str());
    }
    EXPECT_EQ(killed_in_write, static_cast<int>(std::size(points)));

    // A disk that fills up in the middle of the write (a file size limit
    // stands in for it): the run fails with its message, and the old file
    // and no temporary are left.
    const pid_t full = start_nettrain(dir, 4 << 20);
    int full_status = 0;
    waitpid(full, &full_status, 0);
    EXPECT_TRUE(WIFEXITED(full_status) && WEXITSTATUS(full_status) == 1);
    EXPECT_EQ(read_text_file(dir + "/stderr.txt"),
              "Testing\nIteration     0/0      Error 0.500000\nnettrain: can't write file w.wts\n");
    EXPECT_EQ(read_text_file(dir + "/w.wts"), old_weights);
    EXPECT_EQ(temporary_size(dir), -1);

    // Left alone, the same run replaces the file whole.
    const program_run r = run_program(NETTRAIN_PATH, {"runs"}, dir, "", {}, "nettrain");
    EXPECT_EQ(r.status, 0) << r.stderr_text;
    const number_count written = count_numbers(read_text_file(dir + "/w.wts"));
    EXPECT_EQ(written.values, weight_count(NINPUTS, NHIDDEN, NOUTPUTS));
    remove_scratch_dir(dir);
}
