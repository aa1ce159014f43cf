// nettrain's command line, run file and the fixed steps of every run.
#pragma once

#include <cstdint>
#include <string>

#include "training_loop.h"

struct trainer_settings {
    std::string program_name = "nettrain";
    loop_settings loop;
    float eta = 0.15f;    // replaced by every run line that gives it
    float alpha = 0.075f;
};

// The twelve items of a run line; each keeps its value until a later run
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

// Reads -e and -d into s; returns the index of the run-file name, or -1 when
// the arguments hold none. Ends the program on an -e value it cannot use.
int scan_options(int argc, char** argv, trainer_settings& s);

// The whole program; returns its exit status (fatal failures exit at once).
int nettrain_main(int argc, char** argv);
