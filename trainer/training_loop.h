// The training loop of one run: epochs, key tests, reports, the goal stop
// and the error log.
#pragma once

#include <cstdint>
#include <cstdio>

#include "network.h"
#include "weight_snapshots.h"

struct loop_settings {
    int16_t report_every = 100;  // never 0: the option scan refuses it
    float error_goal = 0.02f;
};

// Lets a job without a terminal be asked as the keys would ask: SIGUSR1
// stands for E (report the error now), SIGUSR2 for Esc (end this run's
// training). A signal that comes between runs acts after the next epoch.
// One inherited as ignored stays ignored.
void install_key_signals();

// Mean of the squared differences of target and out_act over all patterns
// and outputs; 0 for a run without patterns.
float mean_squared_error(const network& n);

// Runs up to niterations epochs and writes the console and error-file lines,
// then closes error_file. Snapshots are taken before the first epoch and
// after every snapshots.every epochs. Returns false when a write to the
// error file or its closing failed.
bool training_loop(network& n, int16_t niterations, const loop_settings& s, std::FILE* error_file,
                   weight_snapshots& snapshots);
