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

// One run's training loop as steps, for a trainer that runs the epochs of
// several networks itself: before_training, then while iteration is below
// niterations one epoch of n and after_epoch, until it returns false; then
// end_training.
struct loop_run {
    network* n = nullptr;
    int16_t niterations = 0;
    loop_settings settings;
    std::FILE* error_file = nullptr;  // null once closed
    weight_snapshots* snapshots = nullptr;
    int iteration = 0;
    bool report_requested = false;  // E asked for a report not yet made
};

// What the keys and the keys' signals ask for after an epoch: a report (E,
// SIGUSR1) or the end of the training (Esc, SIGUSR2).
struct loop_keys {
    bool report = false;
    bool stop = false;
};

// Takes the key waiting, if any, and the signals that came.
loop_keys poll_loop_keys();

// Takes the first snapshot.
void before_training(loop_run& r);

// After an epoch of r.n: the snapshot that is due, the keys, the report of
// the interval and the goal. False when the training ends here.
bool after_epoch(loop_run& r, const loop_keys& keys);

// The final lines and the error file's closing; false when a write to the
// error file or its closing failed.
bool end_training(loop_run& r);

// before_training, then the epochs of r.n with the keys polled after each,
// as nettrain trains one network.
void train_alone(loop_run& r);

// Runs up to niterations epochs and writes the console and error-file lines,
// then closes error_file. Snapshots are taken before the first epoch and
// after every snapshots.every epochs. Returns false when a write to the
// error file or its closing failed.
bool training_loop(network& n, int16_t niterations, const loop_settings& s, std::FILE* error_file,
                   weight_snapshots& snapshots);
