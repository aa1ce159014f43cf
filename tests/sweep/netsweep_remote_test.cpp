// netsweep's jobs on another machine: an sshd of the test's own on
// 127.0.0.1 (a free port, host and user keys made in a scratch directory),
// whose sessions find nettrain on their PATH, and netsweep without a
// nettrain on its own PATH. The test is skipped, and says why, when no sshd
// can be started or logged in to.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"

namespace fs = std::filesystem;

namespace {

// Sets up an ssh server for the test and runs one small sweep twice, through that server and
// directly, to compare what the two leave on disk. SetUp makes the keys, the server's
// configuration and the login line in one scratch directory, waits until the port accepts, and
// tries a login before the test body may run. The body prepares the data, sweeps over ssh, sweeps
// locally and compares the files. TearDown stops the server before the directory with its keys and
// log goes. The login line in the machines file is also the host that the job log must name.
const std::string IRIS = std::string(EXAMPLES_DIR) + "/iris/iris.csv";
// An absolute path, because sshd executes itself again for its connections and refuses to start
// when called by a bare name.
const char* const SSHD = "/usr/sbin/sshd";

// A port that nothing listens on now.
int free_port()
{
    // sin_port stays 0 from the braces, so bind lets the kernel pick a port and getsockname tells
    // which. The socket is closed before the return so that sshd can bind that port; -1 means that
    // none was had, which SetUp asserts against.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int port = -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// Makes one TCP connection and closes it at once. True says that something listens, not that a
// login works; SetUp's probe settles that.
bool accepts(int port)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// The working directories on the other machine (the login's home) of the
// netsweep processes pids: "netsweep-HOST-PID". Others' sweeps may come
// and go there meanwhile.
std::set<std::string> sweep_workdirs(const std::vector<int>& pids)
{
    const char* home = std::getenv("HOME");
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home != nullptr ? home : "/", ec)) {
        const std::string name = e.path().filename().string();
        for (const int pid : pids) {
            const std::string end = "-" + std::to_string(pid);
            if (name.rfind("netsweep-", 0) == 0 && name.size() > end.size() &&
                name.compare(name.size() - end.size(), end.size(), end) == 0)
                names.insert(name);
        }
    }
    return names;
}

class remote_sweep : public testing::Test {
protected:
    std::string dir;   // keys, configuration, log, the remote PATH's nettrain
    std::string work;  // the sweeps
    int sshd = -1;
    std::string login;      // the sshlogin file's line
    std::vector<int> pids;  // of the netsweep runs

    // netsweep in the sweeps' directory, without a nettrain on its PATH:
    // the jobs find the other machine's.
    program_run remote_netsweep(const std::vector<std::string>& args)
    {
        const int pid = start_program(NETSWEEP_PATH, args, work, "", {{"PATH", "/usr/bin:/bin"}}, "netsweep");
        pids.push_back(pid);
        return wait_program(pid, work);
    }

    void SetUp() override
    {
        dir = make_scratch_dir();
        work = make_scratch_dir();
        if (!fs::exists(SSHD))
            GTEST_SKIP() << "cannot start sshd: " << SSHD << " is not installed (Debian package openssh-server)";
        for (const char* tool : {"/usr/bin/ssh", "/usr/bin/ssh-keygen"})
            if (!fs::exists(tool))
                GTEST_SKIP() << "cannot start sshd: " << tool << " is not installed (Debian package openssh-client)";
        // sshd wants its privilege separation directory, which the
        // package's service makes at boot.
        if (!fs::exists("/run/sshd") && (geteuid() != 0 || mkdir("/run/sshd", 0755) != 0))
            GTEST_SKIP() << "cannot start sshd: /run/sshd is missing and cannot be made here";
        for (const char* key : {"host_key", "user_key"}) {
            const program_run k =
                run_program("/usr/bin/ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", dir + "/" + key}, dir);
            if (k.status != 0)
                GTEST_SKIP() << "cannot start sshd: ssh-keygen failed: " << k.stderr_text;
        }
        fs::copy_file(dir + "/user_key.pub", dir + "/authorized_keys");
        fs::create_directory(dir + "/bin");
        fs::create_directory(dir + "/home");
        fs::create_symlink(NETTRAIN_PATH, dir + "/bin/nettrain");
        const int port = free_port();
        ASSERT_GT(port, 0);
        write_text_file(dir + "/sshd_config", "Port " + std::to_string(port) +
                                                  "\nListenAddress 127.0.0.1\n"
                                                  "HostKey " +
                                                  dir +
                                                  "/host_key\n"
                                                  "AuthorizedKeysFile " +
                                                  dir +
                                                  "/authorized_keys\n"
                                                  "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                                  "UsePAM no\nStrictModes no\nPidFile none\n"
                                                  "MaxStartups 100\nMaxSessions 100\n"
                                                  // The other machine's PATH: its nettrain is this one.
                                                  // Its HOME is empty, so that the sessions' shell reads
                                                  // no startup file of this machine's user (a ~/.bashrc
                                                  // that prints would reach netsweep's stderr). The
                                                  // sessions still start in the user's own directory.
                                                  "SetEnv PATH=" +
                                                  dir + "/bin:/usr/bin:/bin HOME=" + dir + "/home\n");
        sshd = start_program(SSHD, {"-D", "-f", dir + "/sshd_config", "-E", dir + "/sshd.log"}, dir);
        bool up = false;
        for (int waited = 0; waited < 500 && !up; ++waited) {
            int status = 0;
            if (waitpid(sshd, &status, WNOHANG) == sshd) {
                sshd = -1;
                GTEST_SKIP() << "cannot start sshd: it ended at once: " << read_text_file(dir + "/sshd.log");
            }
            up = accepts(port);
            if (!up)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!up)
            GTEST_SKIP() << "cannot start sshd: nothing listens on port " << port << ": "
                         << read_text_file(dir + "/sshd.log");
        login = "ssh -p " + std::to_string(port) + " -i " + dir + "/user_key -o IdentitiesOnly=yes -o BatchMode=yes " +
                "-o StrictHostKeyChecking=no -o UserKnownHostsFile=" + dir + "/known_hosts 127.0.0.1";
        write_text_file(dir + "/machines", login + "\n");
        std::vector<std::string> words = words_of(login);
        words.emplace_back("true");
        const program_run probe = run_program("/usr/bin/ssh", {words.begin() + 1, words.end()}, dir, "", {});
        if (probe.status != 0)
            GTEST_SKIP() << "cannot log in to the test's sshd on 127.0.0.1: " << probe.stderr_text
                         << read_text_file(dir + "/sshd.log");
    }

    void TearDown() override
    {
        if (sshd > 0) {
            kill(sshd, SIGTERM);
            // Waits for the server's end, so that it is no longer writing its log when the
            // directory is removed.
            waitpid(sshd, nullptr, 0);
        }
        remove_scratch_dir(work);
        remove_scratch_dir(dir);
    }
};

}  // namespace

// Packed (true) or a process a job (-u).
class remote_sweep_ways : public remote_sweep, public testing::WithParamInterface<bool> {};

// The jobs go to the other machine with their files (a pack's in one
// archive), run its nettrain, come back with their outputs, and leave
// nothing there; the rows are those of the same sweep on this machine, byte
// for byte.
TEST_P(remote_sweep_ways, jobs_run_on_the_other_machine_and_come_back)
{
    const bool packed = GetParam();
    const program_run p = run_program(NETPREP_PATH, {"--rule=bp", IRIS, "iris"}, work, "", {}, "netprep");
    ASSERT_EQ(p.status, 0) << p.stderr_text;
    const std::vector<std::string> grid = {"-e0.05", "-h4,8", "-s1", "-k2", "-i200"};

    std::vector<std::string> args = {"-S" + dir + "/machines", "-j2", "-oiris/remote"};
    if (!packed)
        args.emplace_back("-u");
    args.insert(args.end(), grid.begin(), grid.end());
    args.emplace_back("iris");
    // No nettrain on this side's PATH: the jobs find the other machine's.
    const program_run r = remote_netsweep(args);
    ASSERT_EQ(r.status, 0) << r.stderr_text << r.stdout_text << read_text_file(dir + "/sshd.log");
    EXPECT_EQ(r.stderr_text, "");
    EXPECT_NE(r.stdout_text.find(std::string("running 4 jobs, ") + (packed ? "in 2 packs, " : "") +
                                 "on the machines of " + dir + "/machines, 2 at a time on each"),
              std::string::npos)
        << r.stdout_text;
    EXPECT_EQ(packed, r.stdout_text.find("running 1 final job, in 1 pack, on the machines of ") != std::string::npos)
        << r.stdout_text;
    for (const std::string& line : lines_of(read_text_file(work + "/iris/remote/joblog")))
        if (line.rfind("Seq", 0) != 0) {
            std::istringstream in(line);
            std::string seq, host;
            std::getline(in, seq, '\t');
            std::getline(in, host, '\t');
            EXPECT_EQ(host, login);
        }

    std::vector<std::string> local = {"-oiris/local"};
    local.insert(local.end(), grid.begin(), grid.end());
    local.emplace_back("iris");
    const program_run l =
        run_program(NETSWEEP_PATH, local, work, "", {{"PATH", path_with_first(TRAINER_DIR)}}, "netsweep");
    ASSERT_EQ(l.status, 0) << l.stderr_text;
    for (const char* job : {"jobs/eta0.05-alpha0.9-h4-s1-f1", "jobs/eta0.05-alpha0.9-h4-s1-f2",
                            "jobs/eta0.05-alpha0.9-h8-s1-f1", "jobs/eta0.05-alpha0.9-h8-s1-f2"})
        for (const char* f : {"err1.out", "train1.wts", "res1.out", "res2.out", "stderr.txt"}) {
            const std::string there = read_text_file(work + "/iris/remote/" + job + "/" + f);
            EXPECT_FALSE(there.empty()) << job << "/" << f;
            EXPECT_EQ(there, read_text_file(work + "/iris/local/" + job + "/" + f)) << job << "/" << f;
        }
    EXPECT_EQ(read_text_file(work + "/iris/remote/final.csv").substr(0, 40),
              read_text_file(work + "/iris/local/final.csv").substr(0, 40));
    const std::vector<std::string> fa = lines_of(read_text_file(work + "/iris/remote/final.csv"));
    const std::vector<std::string> fb = lines_of(read_text_file(work + "/iris/local/final.csv"));
    ASSERT_EQ(fa.size(), 2u);
    ASSERT_EQ(fb.size(), 2u);
    EXPECT_EQ(fa[1].substr(0, fa[1].rfind(',')), fb[1].substr(0, fb[1].rfind(',')));
    // The rows but the run times.
    const std::vector<std::string> a = lines_of(read_text_file(work + "/iris/remote/sweep.csv"));
    const std::vector<std::string> b = lines_of(read_text_file(work + "/iris/local/sweep.csv"));
    ASSERT_EQ(a.size(), 5u);
    ASSERT_EQ(b.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(a[i].substr(0, a[i].rfind(',')), b[i].substr(0, b[i].rfind(',')));
    EXPECT_EQ(sweep_workdirs(pids), std::set<std::string>{}) << "a working directory is left there";
    EXPECT_FALSE(fs::exists(work + "/iris/remote/netsweep-")) << "the link for this machine's jobs is left";
    for (const std::string& d : {work + "/iris/remote", work + "/iris/remote/final"})
        for (const auto& e : fs::directory_iterator(d)) {
            EXPECT_FALSE(fs::is_symlink(e.path())) << e.path();
            EXPECT_NE(e.path().filename().string().rfind("pack", 0), 0u) << e.path() << " is left";
        }
}

INSTANTIATE_TEST_SUITE_P(, remote_sweep_ways, testing::Bool(),
                         [](const auto& info) { return info.param ? "packed" : "a_process_a_job"; });

// A remote job that fails, with login lines that are whole ssh commands,
// each job a process (parallel's own resuming): the same command again runs
// only the failed jobs there and finishes.
TEST_F(remote_sweep, a_failed_remote_job_is_resumed)
{
    const program_run p = run_program(NETPREP_PATH, {"--rule=bp", IRIS, "iris"}, work, "", {}, "netprep");
    ASSERT_EQ(p.status, 0) << p.stderr_text;
    // The other machine's nettrain fails the jobs of 8 hidden units while
    // the file "fail" is there.
    fs::remove(dir + "/bin/nettrain");
    write_text_file(dir + "/bin/nettrain", "#!/bin/sh\ncase $PWD in *-h8-*) if [ -f " + dir +
                                               "/fail ]; then echo 'nettrain: made to fail' >&2; exit 3; fi;; esac\n"
                                               "exec " +
                                               std::string(NETTRAIN_PATH) + " \"$@\"\n");
    fs::permissions(dir + "/bin/nettrain", fs::perms::owner_all);
    write_text_file(dir + "/fail", "");
    const std::vector<std::string> args = {
        "-S" + dir + "/machines", "-u", "-j2", "-e0.05", "-h4,8", "-s1", "-k2", "-i100", "iris"};
    const program_run r = remote_netsweep(args);
    EXPECT_EQ(r.status, 1) << r.stderr_text << r.stdout_text;
    EXPECT_NE(r.stderr_text.find("netsweep: job eta0.05-alpha0.9-h8-s1-f1 failed (exit status 3: nettrain: made to "
                                 "fail)\n"),
              std::string::npos)
        << r.stderr_text;
    fs::remove(dir + "/fail");
    const program_run again = remote_netsweep(args);
    ASSERT_EQ(again.status, 0) << again.stderr_text << again.stdout_text;
    EXPECT_EQ(again.stdout_text.rfind("iris/sweep: 4 jobs, 2 finished before (skipped): running the other 2, ", 0), 0u)
        << again.stdout_text;
    const std::vector<std::string> rows = lines_of(read_text_file(work + "/iris/sweep/sweep.csv"));
    ASSERT_EQ(rows.size(), 5u);
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].find(",,"), std::string::npos) << rows[i];
    EXPECT_EQ(lines_of(read_text_file(work + "/iris/sweep/final.csv")).size(), 2u);
    EXPECT_EQ(sweep_workdirs(pids), std::set<std::string>{}) << "a working directory is left there";
}

// A job of a pack on the other machine that fails (a directory stands
// where its trained weights go) comes back with its messages and is named
// by them; the others give their rows, and the same command again runs it
// alone there. The machine's "3/" makes three packs of the two folds' jobs.
TEST_F(remote_sweep, a_failing_job_of_a_remote_pack_comes_back_and_is_resumed)
{
    const program_run p = run_program(NETPREP_PATH, {"--rule=bp", IRIS, "iris"}, work, "", {}, "netprep");
    ASSERT_EQ(p.status, 0) << p.stderr_text;
    write_text_file(dir + "/machines", "3/" + login + "\n");
    const std::vector<std::string> args = {"-S" + dir + "/machines", "-e0.05", "-h4,8", "-s1", "-k2", "-i100", "iris"};
    std::vector<std::string> write_only = args;
    write_only.insert(write_only.begin(), "-n");
    ASSERT_EQ(remote_netsweep(write_only).status, 0);
    const std::string job = work + "/iris/sweep/jobs/eta0.05-alpha0.9-h8-s1-f1";
    fs::create_directories(job + "/train1.wts/x");
    const program_run r = remote_netsweep(args);
    EXPECT_EQ(r.status, 1) << r.stderr_text << r.stdout_text;
    EXPECT_NE(r.stdout_text.find("running 4 jobs, in 3 packs, on the machines of " + dir +
                                 "/machines, on each as many at a time as it has processors\n"),
              std::string::npos)
        << r.stdout_text;
    const std::vector<std::string> messages = lines_of(read_text_file(job + "/stderr.txt"));
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find("train1.wts"), std::string::npos) << messages.back();
    EXPECT_EQ(r.stderr_text, "netsweep: job eta0.05-alpha0.9-h8-s1-f1 failed (exit status 1: " + messages.back() +
                                 ")\nnetsweep: no setting is chosen while 1 job of 4 has no score\n");
    // The others came back whole.
    for (const char* other : {"eta0.05-alpha0.9-h4-s1-f1", "eta0.05-alpha0.9-h4-s1-f2", "eta0.05-alpha0.9-h8-s1-f2"})
        EXPECT_EQ(read_text_file(work + "/iris/sweep/jobs/" + other + "/status.txt"), "0\n") << other;

    fs::remove_all(job + "/train1.wts");
    const program_run again = remote_netsweep(args);
    ASSERT_EQ(again.status, 0) << again.stderr_text << again.stdout_text;
    EXPECT_EQ(again.stdout_text.rfind("iris/sweep: 4 jobs, 3 finished before (skipped): running the other 1, in 1 "
                                      "pack, on the machines of ",
                                      0),
              0u)
        << again.stdout_text;
    EXPECT_FALSE(read_text_file(job + "/train1.wts").empty());
    const std::vector<std::string> rows = lines_of(read_text_file(work + "/iris/sweep/sweep.csv"));
    ASSERT_EQ(rows.size(), 5u);
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].find(",,"), std::string::npos) << rows[i];
    EXPECT_EQ(sweep_workdirs(pids), std::set<std::string>{}) << "a working directory is left there";
}

// Every machine is asked for its nettrain before any job runs: one that
// cannot be reached and one without nettrain (this one, with no nettrain
// on netsweep's PATH) are named with what they said, and nothing runs.
TEST_F(remote_sweep, machines_that_cannot_run_nettrain_are_named_first)
{
    const program_run p = run_program(NETPREP_PATH, {"--rule=bp", IRIS, "iris"}, work, "", {}, "netprep");
    ASSERT_EQ(p.status, 0) << p.stderr_text;
    const std::string closed = "ssh -p " + std::to_string(free_port()) + " -o BatchMode=yes 127.0.0.1";
    write_text_file(dir + "/machines", login + "\n:\n2/" + closed + "\n");
    const auto started = std::chrono::steady_clock::now();
    const program_run r = remote_netsweep({"-S" + dir + "/machines", "-e0.05", "-h4", "-s1", "-k2", "-i100", "iris"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text.rfind(
                  "netsweep: no job is run: these machines of " + dir + "/machines cannot run nettrain:\n    :: ", 0),
              0u)
        << r.stderr_text;
    EXPECT_NE(r.stderr_text.find("nettrain: "), std::string::npos) << r.stderr_text;
    EXPECT_NE(r.stderr_text.find(" not found\n"), std::string::npos) << r.stderr_text;
    EXPECT_NE(r.stderr_text.find("\n    " + closed + ": ssh: connect to host 127.0.0.1 port "), std::string::npos)
        << r.stderr_text;
    EXPECT_EQ(r.stderr_text.find("\n    " + login + ":"), std::string::npos) << r.stderr_text;
    EXPECT_EQ(r.stdout_text, "");
    EXPECT_FALSE(fs::exists(work + "/iris/sweep")) << "written before the machines were asked";
    EXPECT_LT(seconds, 20.0);
}

// Ctrl-C (SIGINT) while jobs run on the other machine: their working
// directory there is removed before netsweep ends.
TEST_F(remote_sweep, a_stopped_remote_sweep_leaves_nothing_there)
{
    const program_run p = run_program(NETPREP_PATH, {"--rule=bp", IRIS, "iris"}, work, "", {}, "netprep");
    ASSERT_EQ(p.status, 0) << p.stderr_text;
    const std::vector<std::string> args = {
        "-S" + dir + "/machines", "-j2", "-e0.05", "-h64", "-s2", "-k2", "-d0", "-i32000", "iris"};
    const int pid = start_program(NETSWEEP_PATH, args, work, "", {{"PATH", "/usr/bin:/bin"}}, "netsweep");
    pids.push_back(pid);
    // Until the jobs' files are there.
    bool there = false;
    for (int waited = 0; !there && waited < 3000; ++waited) {
        for (const std::string& w : sweep_workdirs(pids)) {
            std::error_code ec;
            const char* home = std::getenv("HOME");
            there = there || fs::exists(std::string(home != nullptr ? home : "/") + "/" + w + "/jobs", ec);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(there) << "no job reached the other machine";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGINT);
    const program_run r = wait_program(pid, work);
    EXPECT_EQ(r.status, 128 + SIGINT) << r.stderr_text;
    EXPECT_NE(r.stderr_text.find("netsweep: stopped by signal 2: "), std::string::npos) << r.stderr_text;
    EXPECT_EQ(sweep_workdirs(pids), std::set<std::string>{}) << "a working directory is left there";
}
