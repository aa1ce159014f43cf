// What a sweep's jobs gave: one row per job (sweep.csv), the combinations
// of eta, alpha and hidden units with their mean over the seeds, the best
// of them, and the gnuplot script of the plot.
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
    double accuracy = 0.0;   // correct / patterns of the held-out score
    double test_mse = 0.0;   // the held-out score's mean squared error
};

// The iteration count and the error of an error file's final line ("%d
// %f" after the empty line nettrain ends it with). False when the text has
// no such line.
bool final_error_line(const std::string& text, std::string& iterations, std::string& error);

struct combination {
    float eta = 0.0f;
    float alpha = 0.0f;
    int hidden = 0;
    int seeds = 0;      // jobs of the combination
    int finished = 0;   // of those, the ones with a score
    double mean = 0.0;  // held-out accuracy, over the finished seeds
    double lowest = 0.0;
    double highest = 0.0;
    double mean_mse = 0.0;
};

// The combinations in the grid's order, each over its seeds.
std::vector<combination> sweep_combinations(const std::vector<sweep_job>& jobs, const std::vector<job_result>& results);

// The combinations with a score, best first: the highest mean held-out
// accuracy, then the lowest mean held-out error, then the grid's order.
std::vector<int> ranked_combinations(const std::vector<combination>& c);

// sweep.csv: the header, then one row per job in the grid's order, the
// held-out accuracy and error with six decimals; a job without a score
// has its result cells empty.
std::string sweep_csv(const std::vector<sweep_job>& jobs, const std::vector<job_result>& results);

// A gnuplot script that writes sweep.png to its standard output: the mean
// held-out accuracy against eta, one line per hidden size, at momentum
// alpha, the bars from the lowest seed's to the highest's.
std::string plot_script(const sweep_settings& s, const std::vector<combination>& c, float alpha);
