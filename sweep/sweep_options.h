// netsweep's command line: the options as getopt takes them, and the
// sweep's settings they make with the files and netprep's rules.
#pragma once

#include <string>
#include <vector>

#include "sweep_grid.h"

constexpr int DEFAULT_SEEDS = 3;
constexpr int DEFAULT_FOLDS = 5;

struct sweep_options {
    std::vector<std::string> rules;  // the lists given; empty: the default
    std::vector<std::string> errors;
    std::vector<float> etas;
    std::vector<float> alphas;
    std::vector<int> hidden;
    int seeds = DEFAULT_SEEDS;
    int niterations = 0;  // 0: the rule
    bool goal_given = false;
    float error_goal = 0.0f;
    long jobs_at_once = 0;  // 0: the processors (with -S: each machine's)
    std::string sshloginfile;
    int folds = DEFAULT_FOLDS;
    std::string training;
    std::string validation;  // with folds 0
    std::string held_out;
    int ninputs = 0;  // 0: from prep.txt
    int noutputs = 0;
    // The rule and error of the directory's prep.txt, when it was read for
    // the sizes: the default rule and error of the grid (else bp and mse).
    std::string prep_rule;
    std::string prep_error;
    bool numeric = false;  // prep.txt holds numeric targets, not classes
    std::string sweep_dir;
    bool unpacked = false;      // -u: every job a nettrain process of its own
    bool write_only = false;    // -n
    bool collect_only = false;  // -c
    std::string dir;
};

// Reads the options and the directory; ends the program on a usage error,
// --help or --version.
void read_options(int argc, char** argv, sweep_options& o);

// The settings from the options, the training (and validation) files and
// netprep's rules; the held-out file is only opened.
sweep_settings sweep_settings_of(sweep_options& o);
