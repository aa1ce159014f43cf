#include "run_jobs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include <unistd.h>

#include "gather.h"
#include "job_log.h"
#include "launch.h"
#include "output_file.h"
#include "packs.h"
#include "prep_file.h"
#include "program_name.h"
#include "sweep_files.h"
#include "sweep_lock.h"
#include "text_write.h"
#include "whole_file.h"

namespace {

// How long the jobs may take to end after parallel has, before they are
// killed.
constexpr double JOBS_END_SECONDS = 10.0;
// How long parallel may take, once asked to stop, to end its jobs and
// itself (it gives them a second or so) before it is killed.
constexpr double STOP_SECONDS = 10.0;

// The working directory of the jobs on the other machines, under the
// login's home: one per start of a sweep, so that two sweeps never share
// one.
std::string remote_workdir()
{
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string name = "netsweep-";
    for (const char* c = host; *c != '\0'; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)) != 0 || *c == '-' || *c == '.')
            name += *c;
    return name + "-" + std::to_string(getpid());
}

std::string absolute_name(const std::string& name)
{
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(name, ec);
    return ec ? name : p.string();
}

std::string parallel_version(const std::string& path)
{
    std::string out;
    int status = 0;
    if (!process_output(path, {"parallel", "--version"}, out, status))
        stop_with("can't start " + path + ": " + std::strerror(errno));
    const std::string first = out.substr(0, out.find('\n'));
    if (status != 0 || first.rfind("GNU parallel", 0) != 0)
        stop_with(path + " is not GNU parallel: install the Debian package parallel");
    return first;
}

// How long a machine may take to answer before it is taken for one that
// cannot run jobs, and to remove a sweep's files.
constexpr int MACHINE_SECONDS = 30;

// The machines of an sshlogin file as parallel names them: each line that
// is not empty or a comment, without a leading "N/" (its processors, as
// parallel is to count them), which goes to processors (0 without one).
std::vector<std::string> machines_of(const std::string& text, std::vector<long>* processors = nullptr)
{
    std::vector<std::string> machines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t a = line.find_first_not_of(" \t\r");
        if (a == std::string::npos || line[a] == '#')
            continue;
        line = line.substr(a, line.find_last_not_of(" \t\r") - a + 1);
        const std::size_t slash = line.find('/');
        long count = 0;
        if (slash != std::string::npos && slash > 0 && line.find_first_not_of("0123456789") == slash) {
            count = std::strtol(line.substr(0, slash).c_str(), nullptr, 10);
            line = line.substr(slash + 1);
        }
        machines.push_back(line);
        if (processors != nullptr)
            processors->push_back(count);
    }
    return machines;
}

// Asks every machine at once, through parallel, for nettrain --version
// and its processors: a machine that cannot be reached or has no nettrain
// is named, with what it said, before any job runs. The processors of each
// machine, in the file's order: its "N/" or what it said (1 at least).
std::vector<long> probe_machines(const std::string& parallel, const std::string& sshloginfile)
{
    std::vector<long> processors;
    const std::vector<std::string> machines = machines_of(read_file_or_stop(sshloginfile), &processors);
    if (machines.empty())
        stop_with(sshloginfile + " names no machine");
    std::string out;
    int status = 0;
    if (!process_output(parallel,
                        {"parallel", "--nonall", "--tag", "--timeout", std::to_string(MACHINE_SECONDS),
                         "--sshloginfile", sshloginfile,
                         "nettrain --version 2>&1; echo processors: `nproc 2>/dev/null || getconf "
                         "_NPROCESSORS_ONLN 2>/dev/null`"},
                        out, status, 1 << 16, true))
        stop_with("can't run " + parallel + ": " + std::strerror(errno));
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < out.size();) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    std::string failures;
    for (std::size_t k = 0; k < machines.size(); ++k) {
        const std::string& m = machines[k];
        bool answered = false;
        std::string said;
        for (const std::string& line : lines) {
            if (line.rfind(m + "\t", 0) != 0)
                continue;
            const std::string text = line.substr(m.size() + 1);
            const std::string counted = "processors: ";
            if (text.find("nettrain (nettools) ") != std::string::npos)
                answered = true;
            else if (text.rfind(counted, 0) == 0) {
                if (processors[k] <= 0)
                    processors[k] = std::max(std::strtol(text.c_str() + counted.size(), nullptr, 10), 1L);
            } else if (said.empty())
                said = text.substr(0, text.find('\r'));  // ssh's message, then parallel's tag again
        }
        if (!answered)
            failures += "\n    " + m + ": " + (said.empty() ? "no answer" : printable_text(said));
    }
    if (!failures.empty()) {
        // What parallel said of the machines it could not reach at all.
        std::string untagged;
        for (const std::string& line : lines) {
            bool tagged = false;
            for (const std::string& m : machines)
                tagged = tagged || line.rfind(m + "\t", 0) == 0;
            if (!tagged && !line.empty())
                untagged += "\n    " + printable_text(line);
        }
        stop_with("no job is run: these machines of " + sshloginfile + " cannot run nettrain:" + failures + untagged);
    }
    for (long& n : processors)
        n = std::max(n, 1L);
    return processors;
}

// Removes the jobs' working directory from every machine (parallel's own
// cleanup leaves it after failed or stopped jobs); on this machine it is
// the link in the sweep's directory.
void clean_machines(const std::string& parallel, const std::string& sshloginfile, const std::string& workdir,
                    const std::string& sweep_dir)
{
    std::string out;
    int status = 0;
    if (!process_output(parallel,
                        {"parallel", "--nonall", "--timeout", std::to_string(MACHINE_SECONDS), "--sshloginfile",
                         sshloginfile, "rm -rf -- " + workdir},
                        out, status, 1 << 16, true, sweep_dir) ||
        status != 0)
        std::fprintf(stderr, "%s: could not remove %s from every machine of %s (parallel's status %d)%s%s\n",
                     program_name().c_str(), workdir.c_str(), sshloginfile.c_str(), status, out.empty() ? "" : ": ",
                     process_message(out).c_str());
}

}  // namespace

void find_tools(const run_plan& r, bool run_jobs, bool plot, tools& t)
{
    if (run_jobs) {
        t.parallel = find_program("parallel");
        if (t.parallel.empty())
            stop_with("GNU parallel is not installed (it runs the jobs): install the Debian package parallel");
        parallel_version(t.parallel);
        if (r.sshloginfile.empty()) {
            if (find_program("nettrain").empty())
                stop_with("nettrain is not on the PATH: the jobs run the nettrain that the PATH finds");
        } else {
            std::FILE* f = std::fopen(r.sshloginfile.c_str(), "r");
            if (f == nullptr)
                stop_on_file("open", r.sshloginfile);
            std::fclose(f);
            if (find_program("ssh").empty())
                stop_with("ssh is not installed (the jobs go to the other machines through it): install the Debian "
                          "package openssh-client");
            if (find_program("rsync").empty())
                stop_with("rsync is not installed (parallel sends the jobs' files with it): install the Debian package "
                          "rsync");
        }
        if (!r.sshloginfile.empty()) {
            if (r.packed && (t.tar = find_program("tar")).empty())
                stop_with("tar is not installed (the packs' files go to the other machines in archives): install "
                          "the Debian package tar");
            t.machine_processors = probe_machines(t.parallel, r.sshloginfile);
        }
    }
    if (plot) {
        t.gnuplot = find_program("gnuplot");
        if (t.gnuplot.empty())
            std::fprintf(stderr,
                         "%s: gnuplot is not installed, so there will be no %s: install the Debian package "
                         "gnuplot-nox for it\n",
                         program_name().c_str(), SWEEP_PLOT);
    }
}

int run_stage(const std::string& sweep_dir, const sweep_settings& s, const std::vector<sweep_job>& jobs,
              long finished_before, bool final, const run_plan& r, const tools& t)
{
    const long njobs = static_cast<long>(jobs.size());
    // 0 with other machines and no -j: each machine's processors.
    const long at_once = r.jobs_at_once > 0 ? r.jobs_at_once : r.sshloginfile.empty() ? processor_count() : 0;
    const bool remote = !r.sshloginfile.empty();
    const bool packed = r.packed;
    // The jobs at a time on all machines, and on the one with the fewest.
    long slots = at_once, fewest = std::min(at_once, static_cast<long>(processor_count()));
    if (remote) {
        slots = 0;
        fewest = 0;
        for (const long n : t.machine_processors) {
            const long here = r.jobs_at_once > 0 ? r.jobs_at_once : n;
            slots += here;
            fewest = fewest == 0 ? here : std::min(fewest, here);
        }
    }
    std::vector<job_pack> packs;
    if (packed) {
        // The jobs that have not ended well, in packs made afresh for them;
        // a status file of an earlier try is not theirs.
        std::map<int, job_log_entry> log;
        const std::string log_name = in_dir(sweep_dir, stage_log(final));
        if (!read_job_log(log_name, log))
            stop_on_file_error("read", log_name);
        std::vector<std::size_t> to_run;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            const auto e = log.find(static_cast<int>(i) + 1);
            if (e != log.end() && job_succeeded(e->second))
                continue;
            to_run.push_back(i);
            const std::string status = in_dir(job_dir(sweep_dir, jobs[i], final), JOB_STATUS);
            if (unlink(status.c_str()) != 0 && errno != ENOENT)
                stop_with("can't remove " + status + ": " + std::strerror(errno));
        }
        packs = make_packs(s, jobs, to_run, final, slots);
        // Threads to spare: of the processors that the jobs at a time leave
        // (with other machines, on one of the fewest, as many packs on each
        // as parallel may send there).
        const std::size_t machines = remote ? t.machine_processors.size() : 1;
        const int threads = pack_threads((packs.size() + machines - 1) / machines, fewest);
        std::string commands;
        for (std::size_t k = 0; k < packs.size(); ++k)
            commands += pack_command(s, jobs, packs[k], final, threads, remote ? static_cast<int>(k) + 1 : 0) + "\n";
        const std::string old_log = in_dir(sweep_dir, pack_log(final));
        if (unlink(old_log.c_str()) != 0 && errno != ENOENT)
            stop_with("can't remove " + old_log + ": " + std::strerror(errno));
        write_file(in_dir(sweep_dir, packs_file(final)), commands, true);
        if (remote)
            write_pack_archives(t.tar, sweep_dir, jobs, packs, final);
    }
    std::string where;
    if (packed)
        where = "in " + plural(static_cast<long>(packs.size()), "pack", "packs") + ", ";
    if (!remote)
        where += std::to_string(at_once) + " at a time";
    else
        where += "on the machines of " + r.sshloginfile +
                 (r.jobs_at_once > 0 ? ", " + std::to_string(r.jobs_at_once) + " at a time on each"
                                     : ", on each as many at a time as it has processors");
    const std::string what = final ? plural(njobs, "final job", "final jobs") : plural(njobs, "job", "jobs");
    if (finished_before > 0)
        std::printf("%s: %s, %ld finished before (skipped): running the other %ld, %s\n", sweep_dir.c_str(),
                    what.c_str(), finished_before, njobs - finished_before, where.c_str());
    else
        std::printf("%s: running %s, %s\n", sweep_dir.c_str(), what.c_str(), where.c_str());
    std::fflush(stdout);

    // A job on this machine, named ":" in the sshlogin file, goes to the
    // same working directory as those on the others: here that is the
    // sweep's directory itself, through a link to it.
    const std::string workdir = r.sshloginfile.empty() ? "" : remote_workdir();
    const std::string link = workdir.empty() ? "" : in_dir(sweep_dir, workdir);
    if (!link.empty()) {
        // One left by a start of the same process id that was killed is
        // ours to replace; anything else by that name is not.
        char target[8] = {};
        if (readlink(link.c_str(), target, sizeof target - 1) == 1 && target[0] == '.')
            unlink(link.c_str());
        if (symlink(".", link.c_str()) != 0)
            stop_with("can't make the link " + link + ": " + std::strerror(errno));
    }
    // parallel resumes from its log only when each machine's name in it
    // is one word.
    const std::string log_name = in_dir(sweep_dir, stage_log(final));
    if (file_exists(log_name)) {
        const std::string log_text = read_file_or_stop(log_name);
        write_file(log_name, job_log_for_resume(log_text), true);
    }
    catch_stop_signals();
    adopt_orphans();
    int status = 255;
    parallel_plan plan;
    plan.jobs_at_once = at_once;
    plan.sshloginfile = r.sshloginfile.empty() ? "" : absolute_name(r.sshloginfile);
    plan.workdir = workdir;
    plan.progress = isatty(STDERR_FILENO) == 1;
    plan.final = final;
    plan.packs = packed;
    // The jobs' commands are for sh, whatever the user's shell. parallel
    // is told to stop (as by Ctrl-C, which ends its jobs) when we end,
    // however we end.
    const pid_t pid =
        start_process(t.parallel, parallel_arguments(s, plan), sweep_dir, -1, {"PARALLEL_SHELL=/bin/sh"}, SIGINT);
    const int why = errno;
    if (pid > 0) {
        parallel_pid = pid;
        // A signal that came before parallel was there is passed on now.
        if (stop_signal != 0)
            kill(pid, SIGINT);
        status = wait_process_or_kill(pid, stop_signal, STOP_SECONDS);
        parallel_pid = 0;
    }
    // parallel may end before the last of its jobs: none outlives us.
    wait_for_children(JOBS_END_SECONDS);
    if (!workdir.empty() && pid > 0)
        clean_machines(t.parallel, plan.sshloginfile, workdir, sweep_dir);
    if (!link.empty())
        unlink(link.c_str());
    if (packed)
        record_packs(sweep_dir, s, jobs, final);
    if (pid <= 0)
        stop_with("can't start " + t.parallel + ": " + std::strerror(why));
    if (stop_signal != 0) {
        const int sig = stop_signal;
        std::map<int, job_log_entry> log;
        read_job_log(in_dir(sweep_dir, stage_log(final)), log);
        long finished = 0;
        for (const auto& [seq, entry] : log)
            finished += job_succeeded(entry) ? 1 : 0;
        std::fprintf(stderr,
                     "%s: stopped by signal %d: %ld of the %ld %s have finished and keep their files; the same "
                     "command runs the other %ld\n",
                     program_name().c_str(), sig, finished, njobs, final ? "final jobs" : "jobs", njobs - finished);
        end_by_signal(sig);
    }
    return status;
}
