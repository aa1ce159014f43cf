// What a sweep tells: the tables, the plot, the ranked settings and the
// choice, and the chosen setting's held-out score with the run file that
// trains it.
#pragma once

#include <string>
#include <vector>

#include "gather.h"
#include "run_jobs.h"
#include "sweep_grid.h"
#include "sweep_table.h"

// Writes sweep.csv and summary.csv, draws the plot (when t has gnuplot)
// and prints the best settings. The index of the chosen setting in
// combos, or -1 when no choice can be made: some job has no score. plotted
// is false when the plot could not be drawn.
int report_cross_validation(const std::string& sweep_dir, const sweep_settings& s, const std::vector<sweep_job>& jobs,
                            const stage_results& g, const tools& t, std::vector<combination>& combos, bool& plotted);

// Writes final.csv and best.run, and prints the held-out score of the
// chosen setting, one row per seed, with the commands that train it again.
void report_final(const std::string& sweep_dir, const sweep_settings& s, const std::vector<sweep_job>& jobs,
                  const stage_results& g);

// The run file that trains the chosen setting on all training patterns
// from the start weights of the first final job, from the sweep's
// directory, and scores it on the held-out patterns.
std::string best_run_text(const sweep_settings& s, const sweep_job& first);
