// Packs of a sweep's jobs: how they are made (by pattern file, as many as
// the slots, their work alike), their commands, and the job log lines that
// what they left makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "job_log.h"
#include "launch.h"
#include "packs.h"
#include "sweep_grid.h"

namespace fs = std::filesystem;

namespace {

// The digits sweep's grid: 3 etas x 3 alphas x 3 hidden sizes, one seed.
sweep_settings digits_settings(int folds)
{
    sweep_settings s;
    s.ninputs = 64;
    s.noutputs = 10;
    s.training = 1437;
    s.validation = 360;
    s.folds = folds;
    for (int f = 0; f < folds; ++f)
        s.fold_sizes.push_back(f < 2 ? 288 : 287);
    s.niterations = 8000;
    s.rules = {"bp"};
    s.errors = {"mse"};
    s.etas = {0.001f, 0.002f, 0.004f};
    s.alphas = {0.1f, 0.5f, 0.9f};
    s.hidden = {16, 32, 64};
    s.seeds = 1;
    return s;
}

std::vector<std::size_t> all_of(const std::vector<sweep_job>& jobs)
{
    std::vector<std::size_t> v(jobs.size());
    std::iota(v.begin(), v.end(), std::size_t{0});
    return v;
}

// Every job of to_run in exactly one pack, each pack's members in the jobs'
// order and on one training file, the packs by their work, most first.
void expect_well_formed(const sweep_settings& s, const std::vector<sweep_job>& jobs,
                        const std::vector<std::size_t>& to_run, const std::vector<job_pack>& packs)
{
    std::multiset<std::size_t> seen;
    for (const job_pack& p : packs) {
        ASSERT_FALSE(p.members.empty());
        EXPECT_LE(p.members.size(), static_cast<std::size_t>(MOST_JOBS_IN_A_PACK));
        EXPECT_TRUE(std::is_sorted(p.members.begin(), p.members.end()));
        for (const std::size_t i : p.members) {
            seen.insert(i);
            EXPECT_EQ(patterns_of(s, jobs[i], false).train, patterns_of(s, jobs[p.members[0]], false).train);
        }
    }
    EXPECT_EQ(seen, std::multiset<std::size_t>(to_run.begin(), to_run.end()));
    for (std::size_t k = 1; k < packs.size(); ++k)
        EXPECT_GE(packs[k - 1].work, packs[k].work);
}

double most_work(const std::vector<job_pack>& packs)
{
    double w = 0.0;
    for (const job_pack& p : packs)
        w = std::max(w, p.work);
    return w;
}

}  // namespace

TEST(make_packs, one_pattern_file_as_many_packs_as_slots_of_like_work)
{
    const sweep_settings s = digits_settings(0);
    const std::vector<sweep_job> jobs = sweep_jobs(s);
    ASSERT_EQ(jobs.size(), 27u);
    const std::vector<std::size_t> to_run = all_of(jobs);
    const std::vector<job_pack> packs = make_packs(s, jobs, to_run, false, 15);
    ASSERT_EQ(packs.size(), 15u);
    expect_well_formed(s, jobs, to_run, packs);
    // Dealt largest first: the nine 64-unit jobs go to nine packs, one each,
    // and no pack has more than a 64-unit and a 16-unit job's work.
    double total = 0.0, h16 = 0.0, h64 = 0.0;
    for (const job_pack& p : packs)
        total += p.work;
    for (const job_pack& p : make_packs(s, jobs, {0}, false, 1))
        h16 = p.work;
    for (const job_pack& p : make_packs(s, jobs, {2}, false, 1))
        h64 = p.work;
    EXPECT_DOUBLE_EQ(most_work(packs), h64 + h16);
    EXPECT_GE(most_work(packs), total / 15);
    int with_big = 0;
    for (const job_pack& p : packs) {
        int big = 0;
        for (const std::size_t i : p.members)
            big += jobs[i].setting.hidden == 64 ? 1 : 0;
        EXPECT_LE(big, 1);
        with_big += big;
    }
    EXPECT_EQ(with_big, 9);
}

TEST(make_packs, slots_decide_how_many)
{
    const sweep_settings s = digits_settings(0);
    const std::vector<sweep_job> jobs = sweep_jobs(s);
    const std::vector<std::size_t> to_run = all_of(jobs);
    // One slot: one pack, the jobs in their order.
    const std::vector<job_pack> one = make_packs(s, jobs, to_run, false, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].members, to_run);
    // More slots than jobs: a job a pack.
    const std::vector<job_pack> many = make_packs(s, jobs, to_run, false, 100);
    EXPECT_EQ(many.size(), 27u);
    expect_well_formed(s, jobs, to_run, many);
    // Only the jobs to run.
    const std::vector<std::size_t> some = {3, 4, 20};
    const std::vector<job_pack> left = make_packs(s, jobs, some, false, 2);
    EXPECT_EQ(left.size(), 2u);
    expect_well_formed(s, jobs, some, left);
    EXPECT_TRUE(make_packs(s, jobs, {}, false, 15).empty());
}

TEST(make_packs, folds_never_share_a_pack)
{
    sweep_settings s = digits_settings(5);
    s.hidden = {8, 16, 32, 48, 64};
    s.alphas = {0.5f};
    s.seeds = 3;
    const std::vector<sweep_job> jobs = sweep_jobs(s);
    ASSERT_EQ(jobs.size(), 225u);
    const std::vector<std::size_t> to_run = all_of(jobs);
    const std::vector<job_pack> packs = make_packs(s, jobs, to_run, false, 15);
    ASSERT_EQ(packs.size(), 15u);
    expect_well_formed(s, jobs, to_run, packs);
    std::map<int, int> per_fold;
    for (const job_pack& p : packs)
        ++per_fold[jobs[p.members[0]].fold];
    EXPECT_EQ(per_fold, (std::map<int, int>{{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}}));
    // Fewer slots than folds: a pack a fold.
    const std::vector<job_pack> few = make_packs(s, jobs, to_run, false, 2);
    EXPECT_EQ(few.size(), 5u);
    expect_well_formed(s, jobs, to_run, few);
}

TEST(make_packs, a_pack_is_never_too_large)
{
    sweep_settings s = digits_settings(0);
    s.etas.clear();
    for (int k = 1; k <= 70; ++k)
        s.etas.push_back(0.001f * static_cast<float>(k));
    s.hidden = {16, 32, 64};
    s.seeds = 1;
    const std::vector<sweep_job> jobs = sweep_jobs(s);
    ASSERT_EQ(jobs.size(), 630u);
    const std::vector<std::size_t> to_run = all_of(jobs);
    const std::vector<job_pack> packs = make_packs(s, jobs, to_run, false, 1);
    EXPECT_EQ(packs.size(), 3u);
    expect_well_formed(s, jobs, to_run, packs);
}

TEST(pack_threads, share_the_slots)
{
    EXPECT_EQ(pack_threads(1, 15), 15);
    EXPECT_EQ(pack_threads(4, 15), 3);
    EXPECT_EQ(pack_threads(15, 15), 1);
    EXPECT_EQ(pack_threads(27, 15), 1);
    EXPECT_EQ(pack_threads(0, 15), 1);
}

TEST(pack_command, runs_each_job_with_its_rule_and_error_from_the_sweeps_directory)
{
    sweep_settings s = digits_settings(2);
    s.rules = {"bp", "adam"};
    s.errors = {"ce"};
    s.error_goal = 0.002f;
    const std::vector<sweep_job> jobs = sweep_jobs(s);
    job_pack p;
    p.members = {0, jobs.size() - 1};
    const std::string c = pack_command(s, jobs, p, false, 2);
    EXPECT_EQ(c, "cd jobs && OMP_NUM_THREADS=2 nettrain --pack -mstderr.txt -sstatus.txt -d0.002 -rbp -xce "
                 "bp-ce-eta0.001-alpha0.1-h16-s1-f1/job.run -radam -xce adam-ce-eta0.004-alpha0.9-h64-s1-f2/job.run "
                 "</dev/null");
    EXPECT_EQ(pack_members(c),
              (std::vector<std::string>{"bp-ce-eta0.001-alpha0.1-h16-s1-f1", "adam-ce-eta0.004-alpha0.9-h64-s1-f2"}));
    const std::vector<sweep_job> finals = final_jobs(s, jobs[0].setting);
    job_pack f;
    f.members = {0};
    EXPECT_EQ(pack_command(s, finals, f, true, 15).rfind("cd final && OMP_NUM_THREADS=15 nettrain --pack ", 0), 0u);
}

namespace {

struct scratch {
    std::string dir;
    scratch()
    {
        char name[] = "/tmp/packs_test.XXXXXX";
        dir = mkdtemp(name);
    }
    ~scratch() { fs::remove_all(dir); }
};

void write(const std::string& name, const std::string& text)
{
    fs::create_directories(fs::path(name).parent_path());
    std::ofstream(name) << text;
}

std::string read(const std::string& name)
{
    std::ifstream in(name);
    std::stringstream t;
    t << in.rdbuf();
    return t.str();
}

}  // namespace

// Two packs of a start: the first ended (its line in the pack log), one
// of its jobs with its status 0, one with 1, one without (its status could
// not be written); the second killed by signal 9 after one job ended. The
// third pack never started (no line, no status).
TEST(record_packs, writes_a_line_for_every_job_that_ended)
{
    const scratch sc;
    sweep_settings s = digits_settings(0);
    const std::vector<sweep_job> jobs = sweep_jobs(s);
    auto command = [&](std::vector<std::size_t> members) {
        job_pack p;
        p.members = members;
        return pack_command(s, jobs, p, false, 1);
    };
    write(sc.dir + "/packs.txt", command({0, 1, 2}) + "\n" + command({5, 7}) + "\n" + command({9}) + "\n");
    write(sc.dir + "/packlog", std::string(JOB_LOG_HEADER) + "1\t:\t1798752000.500\t     4.000\t0\t0\t1\t0\tx\n" +
                                   "2\t:\t1798752000.600\t     2.500\t0\t0\t-1\t9\ty\n");
    write(sc.dir + "/jobs/" + jobs[0].name + "/status.txt", "0\n");
    write(sc.dir + "/jobs/" + jobs[1].name + "/status.txt", "1\n");
    write(sc.dir + "/jobs/" + jobs[5].name + "/status.txt", "0\n");
    // The status files' times: 1.25 s after the first pack began; a time
    // past its end is taken as its end.
    const auto set_time = [&](const sweep_job& j, double seconds) {
        const std::string name = sc.dir + "/jobs/" + j.name + "/status.txt";
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
        times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((seconds - static_cast<double>(times[0].tv_sec)) * 1e9);
        ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
    };
    set_time(jobs[0], 1798752001.75);
    set_time(jobs[1], 1798752009.0);
    set_time(jobs[5], 1798752001.6);
    // A line of an earlier start stays before the new ones.
    const std::string earlier = std::string(JOB_LOG_HEADER) + "4\t:\t1798751000.000\t     1.000\t0\t0\t0\t0\tz\n";
    write(sc.dir + "/joblog", earlier);

    record_packs(sc.dir, s, jobs, false);
    EXPECT_EQ(read(sc.dir + "/joblog"),
              earlier + "1\t:\t1798752000.500\t     1.250\t0\t0\t0\t0\t" + job_command(s, jobs[0], false) + "\n" +
                  "2\t:\t1798752000.500\t     4.000\t0\t0\t1\t0\t" + job_command(s, jobs[1], false) + "\n" +
                  "3\t:\t1798752000.500\t     4.000\t0\t0\t1\t0\t" + job_command(s, jobs[2], false) + "\n" +
                  "6\t:\t1798752000.600\t     1.000\t0\t0\t0\t0\t" + job_command(s, jobs[5], false) + "\n" +
                  "8\t:\t1798752000.600\t     2.500\t0\t0\t-1\t9\t" + job_command(s, jobs[7], false) + "\n");
    EXPECT_FALSE(fs::exists(sc.dir + "/packs.txt"));
    EXPECT_FALSE(fs::exists(sc.dir + "/packlog"));
    // The log reads as parallel's: the jobs that ended well are 1, 4 and 6.
    std::map<int, job_log_entry> log;
    ASSERT_TRUE(read_job_log(sc.dir + "/joblog", log));
    std::set<int> succeeded;
    for (const auto& [seq, e] : log)
        if (job_succeeded(e))
            succeeded.insert(seq);
    EXPECT_EQ(succeeded, (std::set<int>{1, 4, 6}));
    EXPECT_EQ(log.size(), 6u);
    // Nothing more to record.
    const std::string recorded = read(sc.dir + "/joblog");
    record_packs(sc.dir, s, jobs, false);
    EXPECT_EQ(read(sc.dir + "/joblog"), recorded);
}

// A pack for another machine, run by sh where its archive was sent: it
// unpacks its directories, runs the pack there and packs them again, files
// and times, into the archive that comes back; its status is the pack's.
// Back here, record_packs unpacks that archive over the jobs' directories
// (only theirs) and removes both archives.
TEST(record_packs, unpacks_what_came_back_from_another_machine)
{
    const scratch here, there;
    const sweep_settings s = digits_settings(0);
    const std::vector<sweep_job> jobs = sweep_jobs(s);
    job_pack p;
    p.members = {0, 2};
    for (const std::size_t i : p.members)
        write(here.dir + "/jobs/" + jobs[i].name + "/job.run", "run " + jobs[i].name + "\n");
    write(here.dir + "/jobs/" + jobs[1].name + "/job.run", "not of the pack\n");
    write_pack_archives(find_program("tar"), here.dir, jobs, {p}, false);
    const std::string command = pack_command(s, jobs, p, false, 1, 1);
    EXPECT_EQ(pack_members(command), (std::vector<std::string>{jobs[0].name, jobs[2].name}));
    write(here.dir + "/packs.txt", command + "\n");

    // There: a nettrain of the test's own that says how it was called and
    // ends each job, at a time to the nanosecond (its last argument's job
    // fails), and fails itself.
    fs::copy_file(here.dir + "/pack-1.tar", there.dir + "/pack-1.tar");
    write(there.dir + "/bin/nettrain", "#!/bin/sh\necho \"$@\" > called.txt\nend=1798752001.25\n"
                                       "for a; do case $a in */job.run) d=${a%/job.run}; echo 0 > $d/status.txt; "
                                       "touch -d @$end $d/status.txt; last=$d; end=1798752002;; esac; done\n"
                                       "echo 1 > $last/status.txt; touch -d @$end $last/status.txt; exit 1\n");
    fs::permissions(there.dir + "/bin/nettrain", fs::perms::owner_all);
    const std::string sh = "cd " + there.dir + " && PATH=" + there.dir + "/bin:$PATH " + command;
    const int status = std::system(sh.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << sh;
    EXPECT_EQ(WEXITSTATUS(status), 1) << sh;
    EXPECT_TRUE(fs::exists(there.dir + "/pack-1.out.tar"));
    EXPECT_FALSE(fs::exists(there.dir + "/pack-1.out.tar.part"));
    EXPECT_EQ(read(there.dir + "/jobs/called.txt").rfind("--pack -mstderr.txt -sstatus.txt ", 0), 0u)
        << read(there.dir + "/jobs/called.txt");
    EXPECT_FALSE(fs::exists(there.dir + "/jobs/" + jobs[1].name));

    fs::copy_file(there.dir + "/pack-1.out.tar", here.dir + "/pack-1.out.tar");
    write(here.dir + "/pack-1.out.tar.part", "cut off");
    write(here.dir + "/packlog", std::string(JOB_LOG_HEADER) + "1\tssh m\t1798752000.500\t     4.000\t0\t0\t1\t0\tx\n");
    record_packs(here.dir, s, jobs, false);
    EXPECT_EQ(read(here.dir + "/jobs/" + jobs[0].name + "/status.txt"), "0\n");
    EXPECT_EQ(read(here.dir + "/jobs/" + jobs[2].name + "/status.txt"), "1\n");
    EXPECT_EQ(read(here.dir + "/jobs/" + jobs[1].name + "/job.run"), "not of the pack\n");
    EXPECT_FALSE(fs::exists(here.dir + "/jobs/" + jobs[1].name + "/status.txt"));
    EXPECT_EQ(read(here.dir + "/joblog"),
              std::string(JOB_LOG_HEADER) + "1\tssh m\t1798752000.500\t     0.750\t0\t0\t0\t0\t" +
                  job_command(s, jobs[0], false) + "\n" + "3\tssh m\t1798752000.500\t     1.500\t0\t0\t1\t0\t" +
                  job_command(s, jobs[2], false) + "\n");
    EXPECT_FALSE(fs::exists(here.dir + "/pack-1.tar"));
    EXPECT_FALSE(fs::exists(here.dir + "/pack-1.out.tar"));
    EXPECT_FALSE(fs::exists(here.dir + "/pack-1.out.tar.part"));
}

// A start killed outright leaves no pack log: the jobs with a status file
// have ended (their run time unknown), the others have not run.
TEST(record_packs, without_the_pack_log_the_status_files_tell)
{
    const scratch sc;
    const sweep_settings s = digits_settings(0);
    const std::vector<sweep_job> jobs = sweep_jobs(s);
    job_pack p;
    p.members = {0, 1};
    write(sc.dir + "/final/packs.txt", pack_command(s, jobs, p, true, 1) + "\n");
    write(sc.dir + "/final/" + jobs[1].name + "/status.txt", "0\n");
    record_packs(sc.dir, s, jobs, true);
    std::map<int, job_log_entry> log;
    ASSERT_TRUE(read_job_log(sc.dir + "/final/joblog", log));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.begin()->first, 2);
    EXPECT_TRUE(job_succeeded(log.begin()->second));
    EXPECT_EQ(log.begin()->second.runtime, "");
    EXPECT_EQ(log.begin()->second.command, job_command(s, jobs[1], true));
    EXPECT_FALSE(fs::exists(sc.dir + "/final/packs.txt"));
}
