/*
 * Takes a sweep from its options to its exit status: it locks the directory, writes the jobs, runs
 * those not yet finished, gathers their results and chooses a setting, then runs and gathers the
 * final jobs of that setting in the same way. What is on disk decides how much is left to do, so a
 * start can go on where another stopped. Writing only stops before any job runs; collecting only
 * runs none, but still writes the final jobs.
 */
#include "netsweep.h"

#include <cstdio>
#include <string>
#include <vector>

#include "gather.h"
#include "output_file.h"
#include "packs.h"
#include "program_name.h"
#include "report.h"
#include "run_jobs.h"
#include "sweep_dir.h"
#include "sweep_files.h"
#include "sweep_grid.h"
#include "sweep_lock.h"
#include "sweep_options.h"
#include "sweep_table.h"
#include "text_write.h"

int netsweep_main(int argc, char** argv)
{
    set_program_name(argc > 0 ? argv[0] : nullptr, "netsweep");
    sweep_options o;
    read_options(argc, argv, o);
    sweep_settings s = sweep_settings_of(o);
    const std::vector<sweep_job> jobs = sweep_jobs(s);
    // This look, before the directory is made or locked, lets a collect without a sweep stop
    // without leaving anything behind.
    sweep_state state = examine_sweep_dir(o.sweep_dir, s, jobs, o);
    if (o.collect_only && !state.settings_there)
        stop_with(o.sweep_dir + " holds no sweep to collect (no " + SWEEP_SETTINGS + ")");
    run_plan plan;
    plan.jobs_at_once = o.jobs_at_once;
    plan.sshloginfile = o.sshloginfile;
    plan.packed = !o.unpacked;
    const long total = static_cast<long>(jobs.size());
    tools t;
    find_tools(plan, !o.write_only && !o.collect_only, !o.write_only, t);

    // One sweep at a time in the directory: what another start did while
    // this one waited for the lock is looked at again.
    make_directory(o.sweep_dir);
    lock_sweep_dir(o.sweep_dir);
    state = examine_sweep_dir(o.sweep_dir, s, jobs, o);
    // The jobs that packs of a start cut off (killed) had finished count.
    record_packs(o.sweep_dir, s, jobs, false);
    // Counted anew, since record_packs may just have added lines to the log.
    state.finished = finished_in_log(o.sweep_dir, s, jobs, false);
    if (!o.collect_only)
        write_jobs(o.sweep_dir, s, jobs, o);
    else if (s.folds > 0)
        read_fold_sizes(o.sweep_dir, s);
    if (o.write_only) {
        std::printf("%s: %s written, none run: run them with netsweep and the same options, or with a batch "
                    "scheduler from %s, one line of %s each (sh), then netsweep -c\n",
                    o.sweep_dir.c_str(), plural(total, "job", "jobs").c_str(), o.sweep_dir.c_str(), SWEEP_JOB_LIST);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // True only when run_stage ran in this start. Otherwise the jobs may have run outside
    // parallel, and gather_stage accepts results that have no log line.
    bool logged = false;
    if (!o.collect_only && state.finished < total) {
        run_stage(o.sweep_dir, s, jobs, state.finished, false, plan, t);
        logged = true;
    } else if (!o.collect_only) {
        std::printf("%s: all %s finished before: nothing to run\n", o.sweep_dir.c_str(),
                    plural(total, "job", "jobs").c_str());
    }
    const stage_results g = gather_stage(o.sweep_dir, s, jobs, false, logged);
    // Checked after the gathering, so that an interrupted sweep still names the jobs that failed.
    if (stop_signal != 0)
        end_by_signal(stop_signal);
    std::vector<combination> combos;
    bool plotted = true;
    const int chosen = report_cross_validation(o.sweep_dir, s, jobs, g, t, combos, plotted);
    // A plot that failed makes the exit status 1 but does not keep the final jobs from running.
    int status = plotted ? 0 : 1;
    // A negative value means that no setting was chosen; otherwise it is an index into combos.
    if (chosen >= 0) {
        // Only now is the held-out file read.
        take_held_out(o.sweep_dir, s, o);
        const std::vector<sweep_job> finals = final_jobs(s, combos[static_cast<std::size_t>(chosen)].setting);
        const std::string final_dir = in_dir(o.sweep_dir, SWEEP_FINAL);
        make_directory(final_dir);
        // Written when only collecting too, so that the final jobs can be run by hand from their
        // list.
        write_job_files(o.sweep_dir, final_dir, s, finals, true);
        const long nfinal = static_cast<long>(finals.size());
        // As in the first stage, finished packs go into the log before the finished jobs are
        // counted.
        record_packs(o.sweep_dir, s, finals, true);
        const int finished = finished_in_log(o.sweep_dir, s, finals, true);
        bool final_logged = false;
        if (finished < nfinal && !o.collect_only) {
            run_stage(o.sweep_dir, s, finals, finished, true, plan, t);
            final_logged = true;
        }
        const stage_results f = gather_stage(o.sweep_dir, s, finals, true, final_logged);
        if (stop_signal != 0)
            end_by_signal(stop_signal);
        // Some final jobs have not run: of 5, with 3 finished and 1 failed, one is left. The user
        // is told how to run them, in place of a report on part of them.
        if (o.collect_only && f.finished + f.failed < nfinal) {
            const std::string written = nfinal == 1 ? "final job is written, not run"
                                                    : std::to_string(nfinal) + " final jobs are written, not all run";
            std::printf("%s: the chosen setting's %s: run the lines of %s/%s (sh, from %s), then netsweep -c again\n",
                        o.sweep_dir.c_str(), written.c_str(), SWEEP_FINAL, SWEEP_JOB_LIST, o.sweep_dir.c_str());
        } else {
            report_final(o.sweep_dir, s, finals, f);
            // The final report is still printed, but a missing score makes the exit status 1.
            if (f.failed > 0 || f.not_run > 0)
                status = 1;
        }
    } else {
        status = 1;
    }
    // Output is buffered, so a full disk may show only at this flush; ferror catches a write that
    // failed earlier.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: can't write to the standard output\n", program_name().c_str());
        return 1;
    }
    // A signal while the tables and the plot were written (gnuplot, in our
    // process group, may have had it too) ends the program by it.
    if (stop_signal != 0)
        end_by_signal(stop_signal);
    return status;
}
