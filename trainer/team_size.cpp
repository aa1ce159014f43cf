#include "team_size.h"

team_chooser team;

namespace {

void start_trials(team_chooser& t)
{
    t.trial = 0;
    t.trial_epoch = 0;
    t.trial_total = 0;
    t.since_trial = 0;
    t.slow_in_a_row = 0;
}

} // namespace

int choose_team_size(team_chooser& t, long work, int limit)
{
    if (limit < 1)
        limit = 1;
    if (!t.tuning || limit == 1)
        return limit;
    if (work != t.work || limit != t.limit) {
        t.work = work;
        t.limit = limit;
        t.ncandidates = 0;
        for (int n = limit; n > 1 && t.ncandidates < 31; n /= 2)
            t.candidates[t.ncandidates++] = n;
        t.candidates[t.ncandidates++] = 1;
        t.best = 0;
        start_trials(t);
    }
    return t.candidates[t.trial >= 0 ? t.trial : t.best];
}

void team_epoch_done(team_chooser& t, double seconds)
{
    if (!t.tuning || t.ncandidates == 0)
        return;
    if (t.trial >= 0) {
        t.trial_total += seconds;
        if (t.trial_epoch == 1 || (t.trial_epoch > 1 && seconds < t.seconds[t.trial]))
            t.seconds[t.trial] = seconds;
        if (++t.trial_epoch < TRIAL_EPOCHS)
            return;
        t.trial_epoch = 0;
        if (t.trial == 0 || t.seconds[t.trial] < t.seconds[t.best])
            t.best = t.trial;
        // Smaller teams only get slower once one is well behind the best.
        if (++t.trial < t.ncandidates && t.seconds[t.trial - 1] <= GIVE_UP * t.seconds[t.best])
            return;
        t.trial = -1;
        return;
    }
    t.since_trial += seconds;
    t.slow_in_a_row = seconds > SLOWER * t.seconds[t.best] ? t.slow_in_a_row + 1 : 0;
    if (t.slow_in_a_row >= SLOW_EPOCHS || t.since_trial > RUN_PER_TRIAL * t.trial_total)
        start_trials(t);
}
