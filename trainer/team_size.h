// How many threads an epoch runs on.
//
// The work allows some most number of threads; how many actually pay off
// depends on what else the machine is doing: a thread that loses its core
// holds up every other one at the next barrier, so on a busy machine a full
// team can be many times slower than a small one. Epochs of a run repeat the
// same work, so their times can be compared: the chooser times each team
// size in turn (the most, then halves of it down to 1), keeps the fastest,
// and tries them again after a while or when an epoch becomes much slower.
#pragma once

// Epochs a size runs in a trial; the first after a change of size pays for
// the change and is not counted, the least of the others is.
constexpr int TRIAL_EPOCHS = 3;
// Another round of trials once the best size has run this many times as
// long as the last round took, so trying costs a few percent at most.
constexpr double RUN_PER_TRIAL = 50.0;
// A round ends at the first size this much slower than the best so far.
constexpr double GIVE_UP = 1.5;
// This many epochs in a row that much slower than the best size's time
// start a new round at once: the machine has changed.
constexpr int SLOW_EPOCHS = 4;
constexpr double SLOWER = 2.0;

struct team_chooser {
    bool tuning = true;      // false: always the most threads the work allows
    long work = -1;          // the epoch size the timings belong to
    int limit = 0;           // the most threads for that work
    int candidates[32] = {}; // the sizes tried: limit, limit / 2, ..., 1
    int ncandidates = 0;
    double seconds[32] = {}; // each size's epoch time in the last round
    int trial = -1;          // index of the size under trial; -1: running the best
    int trial_epoch = 0;     // epochs of the trial size so far
    int best = 0;            // index of the fastest size
    double trial_total = 0;  // seconds spent in the last round of trials
    double since_trial = 0;  // seconds run at the best size since that round
    int slow_in_a_row = 0;   // epochs in a row much slower than the best time
};

extern team_chooser team;

// Threads for the next epoch of this much work, at most limit (>= 1).
int choose_team_size(team_chooser& t, long work, int limit);
// How long that epoch took.
void team_epoch_done(team_chooser& t, double seconds);
