// How many threads an epoch runs on.
//
// The work allows some most number of threads; how many actually pay off
// depends on what else the machine is doing: a thread that loses its core
// holds up every other one at the next barrier, so on a busy machine a full
// team can be many times slower than a small one. Epochs of a run repeat the
// same work, so their times can be compared: the chooser times each team
// size in turn, keeps the fastest, and tries them again after a while or
// when an epoch becomes much slower.
//
// The sizes are 1, then the doublings that end at the most (..., limit / 2,
// limit), and a round ends at the first size well behind the best so far.
// Each round tries no more threads than there are processors not running
// other tasks at its start (the system's count of runnable tasks, less this
// program's own team), so that runs started together do not all try full
// teams at once. When that count finds every processor the work can use
// idle, the round goes from the full team down, as on an idle machine the
// full team is the best and one thread's epochs are the longest; otherwise
// (or with no count) from 1 up, so that when the cores are taken (many runs
// started at once, each with its own team) the round ends after one or two
// small sizes, never paying for full-team epochs that wait at every barrier
// for threads without a core. A trial epoch of LONG_EPOCH or more is timed
// on its own, so a round of a large network costs one epoch a size.
#pragma once

// Epochs a size runs in a trial; the first after a change of size pays for
// the change and is not counted, the least of the others is.
constexpr int TRIAL_EPOCHS = 3;
// But a first epoch this long (seconds) is the trial by itself.
constexpr double LONG_EPOCH = 0.01;
// Another round of trials once the best size has run this many times as
// long as the last round took, so trying costs a few percent at most.
constexpr double RUN_PER_TRIAL = 50.0;
// A round ends at the first size this much slower than the best so far.
constexpr double GIVE_UP = 1.5;
// This many epochs in a row that much slower than the best size's time
// start a new round at once: the machine has changed.
constexpr int SLOW_EPOCHS = 4;
constexpr double SLOWER = 2.0;

// Tasks ready to run on the machine now, counting those of this program
// (Linux: /proc/loadavg), or -1 when unknown.
int runnable_tasks();

struct team_chooser {
    bool tuning = true;  // false: always the most threads the work allows
    // Where the runnable tasks come from (null: unknown, no cap), and the
    // processors they share (0: the processors online).
    int (*runnable)() = nullptr;
    int processors = 0;
    int last_size = 1;        // the size of the last epoch
    bool new_round = false;   // the next epoch starts a round of trials
    long work = -1;           // the epoch size the timings belong to
    int limit = 0;            // the most threads for that work
    int candidates[32] = {};  // the sizes tried: 1, ..., cap / 2, cap, where cap
                              // is the limit or the idle processors if fewer
    int ncandidates = 0;
    double seconds[32] = {};  // each size's epoch time in the last round
    int trial = -1;           // index of the size under trial; -1: running the best
    bool downward = false;    // the round goes from the largest size down
    int trial_epoch = 0;      // epochs of the trial size so far
    int best = 0;             // index of the fastest size
    double trial_total = 0;   // seconds spent in the last round of trials
    double since_trial = 0;   // seconds run at the best size since that round
    int slow_in_a_row = 0;    // epochs in a row much slower than the best time
};

// The trainer's, capped by runnable_tasks().
extern team_chooser team;

// Threads for the next epoch of this much work, at most limit (>= 1).
int choose_team_size(team_chooser& t, long work, int limit);
// How long that epoch took.
void team_epoch_done(team_chooser& t, double seconds);
