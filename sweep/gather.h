// Gathering what a stage's jobs left: each job's row from its files (the
// error file's final line, the score of its results by netscore's code)
// and its line in the job log.
#pragma once

#include <string>
#include <vector>

#include "sweep_grid.h"
#include "sweep_table.h"

struct stage_results {
    std::vector<job_result> results;  // one per job, in the jobs' order
    long finished = 0;                // jobs with a score
    long failed = 0;                  // jobs that ran and have none (each said on the standard error stream)
    long not_run = 0;                 // jobs with neither a log line nor results
};

// The job log of the stage, its path from the sweep's directory.
std::string stage_log(bool final);

// The rows of the stage's jobs (final: the final jobs), each failure named
// on the standard error stream. Stops the program when the log cannot be
// read. logged: every job that has run did so through parallel in this
// start, so a job with results but no line in the log is a failure (the log
// could not be written).
stage_results gather_stage(const std::string& sweep_dir, const sweep_settings& s, const std::vector<sweep_job>& jobs,
                           bool final, bool logged);
