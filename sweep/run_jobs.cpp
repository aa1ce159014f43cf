#include "run_jobs.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include <unistd.h>

#include "gather.h"
#include "job_log.h"
#include "launch.h"
#include "output_file.h"
#include "program_name.h"
#include "sweep_lock.h"
#include "text_write.h"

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

int run_stage(const std::string& sweep_dir, const sweep_settings& s, long njobs, long finished_before, bool final,
              const run_plan& r, const tools& t)
{
    // 0 with other machines and no -j: each machine's processors.
    const long at_once = r.jobs_at_once > 0 ? r.jobs_at_once : r.sshloginfile.empty() ? processor_count() : 0;
    std::string where;
    if (r.sshloginfile.empty())
        where = std::to_string(at_once) + " at a time";
    else
        where = "on the machines of " + r.sshloginfile +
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
    catch_stop_signals();
    adopt_orphans();
    int status = 255;
    parallel_plan plan;
    plan.jobs_at_once = at_once;
    plan.sshloginfile = r.sshloginfile.empty() ? "" : absolute_name(r.sshloginfile);
    plan.workdir = workdir;
    plan.progress = isatty(STDERR_FILENO) == 1;
    plan.final = final;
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
    if (!link.empty())
        unlink(link.c_str());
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
