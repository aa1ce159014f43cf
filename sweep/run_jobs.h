// Running a stage's jobs through GNU parallel, on this machine or on the
// machines of an sshlogin file, and finding the programs a sweep starts.
#pragma once

#include <string>
#include <vector>

#include "sweep_grid.h"

struct tools {
    std::string parallel;
    std::string gnuplot;
    std::string tar;                       // with packs on other machines
    std::vector<long> machine_processors;  // of the sshlogin file's machines, in its order
};

struct run_plan {
    long jobs_at_once = 0;     // 0: the processors (with machines: each machine's)
    std::string sshloginfile;  // "": this machine only
    // The jobs that train on the same patterns run in packs (nettrain
    // --pack).
    bool packed = true;
};

// Finds parallel (when jobs are to run) and gnuplot (when a plot is to be
// drawn); stops when a program the jobs need is missing. Without gnuplot
// the sweep goes on, and says so.
void find_tools(const run_plan& r, bool run_jobs, bool plot, tools& t);

// Runs the jobs of the stage (final: the final jobs) that have not ended
// well, finished_before of them having done so; returns parallel's status.
// In packs, each job that ended has its line in the stage's job log when
// this returns (or the program ends by a signal).
// Waits for every job to end before it returns. A signal that stopped the
// sweep ends the program by it, once the jobs have ended.
int run_stage(const std::string& sweep_dir, const sweep_settings& s, const std::vector<sweep_job>& jobs,
              long finished_before, bool final, const run_plan& r, const tools& t);
