// What a sweep's jobs gave: one row per job (sweep.csv), the settings with
// their mean over the folds and seeds (summary.csv), the choice between
// them, the final jobs' rows (final.csv), and the gnuplot script of the
// plot.
#pragma once

#include <string>
#include <vector>

#include "sweep_grid.h"

struct job_result {
    bool finished = false;
    // Cells of the job's row as the files give them.
    std::string iterations;  // the error file's final line
    std::string train_mse;   // the same line's error
    std::string seconds;     // the job log's run time; "" when the log has no line
    double accuracy = 0.0;   // correct / patterns of the score (validation fold, or held-out)
    double mse = 0.0;        // the score's mean squared error
};

// The iteration count and the error of an error file's final line ("%d
// %f" after the empty line nettrain ends it with). False when the text has
// no such line.
bool final_error_line(const std::string& text, std::string& iterations, std::string& error);

struct combination {
    sweep_setting setting;
    int jobs = 0;       // jobs of the setting (its folds and seeds)
    int finished = 0;   // of those, the ones with a score
    double mean = 0.0;  // accuracy, over the finished jobs
    double sd = 0.0;    // their standard deviation (n - 1 in the divisor; 0 for one job)
    double lowest = 0.0;
    double highest = 0.0;
    double mean_mse = 0.0;
};

// The settings in the grid's order, each over its folds and seeds.
std::vector<combination> sweep_combinations(const std::vector<sweep_job>& jobs, const std::vector<job_result>& results);

// The settings with a score, best first: the highest mean accuracy, then
// the lowest mean error, then the fewer hidden units, then the grid's
// order. by_error (numeric targets): the lowest mean error, then the fewer
// hidden units, then the grid's order.
std::vector<int> ranked_combinations(const std::vector<combination>& c, bool by_error = false);

// sweep.csv: the header, then one row per job in the grid's order, the
// accuracy and error with six decimals; a job without a score has its
// result cells empty. The fold is 0 for jobs scored on a validation file.
// numeric: the accuracy cells are left empty (numeric targets have no
// classes to be right about).
std::string sweep_csv(const std::vector<sweep_job>& jobs, const std::vector<job_result>& results, bool numeric = false);

// summary.csv: one row per setting in the grid's order; the jobs with a
// score counted; a setting without one has its result cells empty.
std::string summary_csv(const std::vector<combination>& c, bool numeric = false);

// final.csv: one row per final job (seed) of the chosen setting.
std::string final_csv(const std::vector<sweep_job>& jobs, const std::vector<job_result>& results, bool numeric = false);

// A gnuplot script that writes sweep.png to its standard output: the mean
// cross-validated accuracy against eta, one line per hidden size, at the
// rule, error and alpha of chosen, the bars one standard deviation either
// side. what names the score ("cross-validated" or "validation").
std::string plot_script(const sweep_settings& s, const std::vector<combination>& c, const sweep_setting& chosen,
                        const std::string& what);
