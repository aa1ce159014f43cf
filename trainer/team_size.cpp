#include "team_size.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

team_chooser team{.runnable = runnable_tasks};

namespace {

void start_trials(team_chooser& t)
{
    t.new_round = true;
    t.trial = 0;
    t.trial_epoch = 0;
    t.trial_total = 0;
    t.since_trial = 0;
    t.slow_in_a_row = 0;
}

}  // namespace

int choose_team_size(team_chooser& t, long work, int limit)
{
    if (limit < 1)
        limit = 1;
    if (!t.tuning || limit == 1) {
        t.last_size = limit;
        return limit;
    }
    if (work != t.work || limit != t.limit) {
        t.work = work;
        t.limit = limit;
        start_trials(t);
    }
    if (t.new_round) {
        t.new_round = false;
        int cap = limit;
        const int tasks = t.runnable != nullptr ? t.runnable() : -1;
        if (tasks >= 0) {
            const int processors = t.processors > 0 ? t.processors : static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
            // Our own team's threads may still be counted (waiting for the
            // next region, spinning); the thread asking is one of them.
            cap = std::clamp(processors - (tasks - t.last_size), 1, limit);
        }
        // cap, cap / 2, ..., 1, then turned round.
        t.ncandidates = 0;
        for (int n = cap; n > 1 && t.ncandidates < 31; n /= 2)
            t.candidates[t.ncandidates++] = n;
        t.candidates[t.ncandidates++] = 1;
        std::reverse(t.candidates, t.candidates + t.ncandidates);
        // Known to be idle: the full team first, as it is the likely best
        // and a small team's epochs are the long ones.
        t.downward = tasks >= 0 && cap == limit;
        t.trial = t.downward ? t.ncandidates - 1 : 0;
        t.best = t.trial;
    }
    t.last_size = t.candidates[t.trial >= 0 ? t.trial : t.best];
    return t.last_size;
}

int runnable_tasks()
{
    // "0.52 0.58 0.59 3/245 12345": the fourth field counts the runnable
    // tasks before the slash.
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    if (f == nullptr)
        return -1;
    int running = -1;
    if (std::fscanf(f, "%*s %*s %*s %d/", &running) != 1)
        running = -1;
    std::fclose(f);
    return running;
}

void team_epoch_done(team_chooser& t, double seconds)
{
    if (!t.tuning || t.ncandidates == 0)
        return;
    if (t.trial >= 0) {
        t.trial_total += seconds;
        // An epoch this long is timed well enough on its own: the change of
        // size costs little beside it.
        const bool alone = t.trial_epoch == 0 && seconds >= LONG_EPOCH;
        if (alone || t.trial_epoch == 1 || (t.trial_epoch > 1 && seconds < t.seconds[t.trial]))
            t.seconds[t.trial] = seconds;
        if (!alone && ++t.trial_epoch < TRIAL_EPOCHS)
            return;
        t.trial_epoch = 0;
        // A round starts with best at its first size.
        if (t.seconds[t.trial] < t.seconds[t.best])
            t.best = t.trial;
        // Going on in either direction, teams only get slower once one is
        // well behind the best.
        const int tried = t.trial;
        t.trial += t.downward ? -1 : 1;
        if (t.trial >= 0 && t.trial < t.ncandidates && t.seconds[tried] <= GIVE_UP * t.seconds[t.best])
            return;
        t.trial = -1;
        return;
    }
    t.since_trial += seconds;
    t.slow_in_a_row = seconds > SLOWER * t.seconds[t.best] ? t.slow_in_a_row + 1 : 0;
    if (t.slow_in_a_row >= SLOW_EPOCHS || t.since_trial > RUN_PER_TRIAL * t.trial_total)
        start_trials(t);
}
