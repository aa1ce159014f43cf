// The sweep's directory: what a previous start left there (refused when
// it is another sweep's), and the files of the jobs, the folds and the
// final stage written into it.
#pragma once

#include <string>
#include <vector>

#include "sweep_grid.h"
#include "sweep_options.h"

struct sweep_state {
    bool settings_there = false;
    int finished = 0;  // jobs whose last line in the log says they ended well
};

// Stops unless the directory is new, empty, or a sweep of these settings
// and pattern files.
sweep_state examine_sweep_dir(const std::string& sweep_dir, const sweep_settings& s, const std::vector<sweep_job>& jobs,
                              const sweep_options& o);

// How many jobs of the stage's log ended well; stops when the log is of
// other jobs.
int finished_in_log(const std::string& sweep_dir, const sweep_settings& s, const std::vector<sweep_job>& jobs,
                    bool final);

// The jobs' directories, run files and start weights in group (jobs or
// final), and the group's names.txt and jobs.txt in records.
void write_job_files(const std::string& sweep_dir, const std::string& records, const sweep_settings& s,
                     const std::vector<sweep_job>& jobs, bool final);

// The settings record, the pattern copies, the folds (their sizes in s)
// and the cross-validation jobs.
void write_jobs(const std::string& sweep_dir, sweep_settings& s, const std::vector<sweep_job>& jobs,
                const sweep_options& o);

// The fold sizes of a sweep whose folds are written (for -c, which
// writes nothing before it collects).
void read_fold_sizes(const std::string& sweep_dir, sweep_settings& s);

// The held-out patterns, read now that the choice is made: counted, and
// copied into the sweep's directory (or found the same as its copy).
void take_held_out(const std::string& sweep_dir, sweep_settings& s, const sweep_options& o);
