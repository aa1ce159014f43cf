// nettrain's options, run file and the fixed steps of every run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "network.h"
#include "training_loop.h"

struct trainer_settings {
    loop_settings loop;
    float eta = 0.15f;  // replaced by every run line that gives it
    float alpha = 0.075f;
    long snapshot_every = 0;             // -w: epochs between snapshots; 0: none
    weight_rule rule = RULE_BP;          // -r, for every run
    output_error error = ERROR_SQUARED;  // -x, for every run
};

// The items of a run line (five names, five counts, then eta and alpha,
// which go to trainer_settings); each keeps its value until a later run
// line converts a new one.
struct run_line {
    std::string result_file;
    std::string error_file;
    std::string pattern_file;
    std::string initial_weight_file;
    std::string trained_weight_file;
    int16_t npatterns = 0;
    int16_t niterations = 0;
    int16_t ninputs = 0;
    int16_t nhidden = 0;
    int16_t noutputs = 0;
    int items_ever_read = 0;  // how many of the first ten have a value
};

constexpr int OPTIONS_NO_RUN_FILE = -1;
constexpr int OPTIONS_BAD = -2;
constexpr int OPTIONS_HELP = -3;     // --help among the options
constexpr int OPTIONS_VERSION = -4;  // --version among the options

// Reads -e, -d, -w, -r and -x into s; returns the index of the run-file
// name, OPTIONS_NO_RUN_FILE when the arguments hold none, OPTIONS_BAD with a
// message for an -e, -r or -x value that cannot be used, or OPTIONS_HELP or
// OPTIONS_VERSION for the first of those before the run-file name.
int scan_options(int argc, char** argv, trainer_settings& s, std::string& message);

// The option values that name a rule and an error: bp, adam, rprop; mse, ce.
const char* rule_name(weight_rule rule);
const char* error_name(output_error error);

enum run_line_status { RUN_LINE_READ, RUN_FILE_ENDED, RUN_LINE_BAD };

// Reads the next run line into r (and eta and alpha into s): each item that
// converts replaces its field. RUN_LINE_BAD, with a message, when a count is
// outside 16 bits, a name or count has never had a value, or eta or alpha
// is one that s's rule cannot use.
run_line_status read_run_line(std::FILE* run_file, const std::string& run_file_name, int run_number, run_line& r,
                              trainer_settings& s, std::string& message);

// Reads the number of runs from run_file, then each run line, and performs
// the runs in their order. Returns the exit status: 1 after a message when
// the file ends early or a line cannot be used, or a run could not write
// one of its files; fatal failures exit at once.
int run_sequence(std::FILE* run_file, const std::string& run_file_name, trainer_settings& s);
