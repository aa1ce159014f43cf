#include <gtest/gtest.h>

#include <map>

#include "team_size.h"

namespace {

// Runs epochs whose time depends only on the team size, as given by times;
// returns the size of the last epoch run.
int run_epochs(team_chooser& t, long work, int limit, const std::map<int, double>& times, int epochs,
               std::map<int, int>* counts = nullptr)
{
    int n = 0;
    for (int e = 0; e < epochs; ++e) {
        n = choose_team_size(t, work, limit);
        if (counts != nullptr)
            ++(*counts)[n];
        team_epoch_done(t, times.at(n));
    }
    return n;
}

} // namespace

TEST(team_size, one_thread_when_the_work_allows_no_more)
{
    team_chooser t;
    EXPECT_EQ(choose_team_size(t, 100, 1), 1);
    EXPECT_EQ(choose_team_size(t, 100, 0), 1);
}

TEST(team_size, without_tuning_always_the_limit)
{
    team_chooser t;
    t.tuning = false;
    EXPECT_EQ(run_epochs(t, 100, 15, {{15, 9.0}, {7, 1.0}, {3, 1.0}, {1, 1.0}}, 50), 15);
}

TEST(team_size, settles_on_the_fastest_size)
{
    team_chooser t;
    // A busy machine: the full team is the slowest, seven threads the best.
    EXPECT_EQ(run_epochs(t, 100, 15, {{15, 9.0}, {7, 1.0}, {3, 1.2}, {1, 2.0}}, 40), 7);
}

TEST(team_size, stops_trying_once_larger_teams_fall_behind)
{
    team_chooser t;
    std::map<int, int> counts;
    EXPECT_EQ(run_epochs(t, 100, 15, {{1, 1.0}, {3, 1.8}, {7, 3.5}, {15, 7.0}}, 30, &counts), 1);
    EXPECT_EQ(counts[3], TRIAL_EPOCHS);
    EXPECT_EQ(counts[7], 0);
    EXPECT_EQ(counts[15], 0);
}

TEST(team_size, many_runs_at_once_never_pay_for_the_full_team)
{
    // Every core taken by other runs: each thread more makes the epoch
    // slower, the full team by far.
    team_chooser t;
    std::map<int, int> counts;
    EXPECT_EQ(run_epochs(t, 100, 15, {{1, 1.0}, {3, 2.0}, {7, 6.0}, {15, 60.0}}, 5000, &counts), 1);
    EXPECT_EQ(counts[7], 0);
    EXPECT_EQ(counts[15], 0);
    EXPECT_GT(counts[1], 5000 * 0.99);
}

TEST(team_size, idle_machine_reaches_the_full_team_within_a_round)
{
    team_chooser t;
    std::map<int, int> counts;
    EXPECT_EQ(run_epochs(t, 100, 15, {{1, 8.0}, {3, 3.0}, {7, 1.6}, {15, 1.0}}, 4 * TRIAL_EPOCHS, &counts), 15);
    EXPECT_EQ(counts[1], TRIAL_EPOCHS);
    EXPECT_EQ(counts[15], TRIAL_EPOCHS);
}

TEST(team_size, tries_again_when_the_machine_changes)
{
    team_chooser t;
    const std::map<int, double> idle{{15, 1.0}, {7, 1.8}, {3, 3.5}, {1, 7.0}};
    EXPECT_EQ(run_epochs(t, 100, 15, idle, 20), 15);
    // Other programs take cores: the full team becomes ten times slower.
    const std::map<int, double> busy{{15, 10.0}, {7, 2.0}, {3, 3.5}, {1, 7.0}};
    EXPECT_EQ(run_epochs(t, 100, 15, busy, SLOW_EPOCHS + 4 * TRIAL_EPOCHS + 1), 7);
    // And back when they are gone: not at once (seven threads got no slower),
    // but at the next round of trials, which comes once the last round's cost
    // is a small share of the time run since.
    const double last_round = t.trial_total;
    const int epochs_to_next_round = static_cast<int>(RUN_PER_TRIAL * last_round / idle.at(7)) + 4 * TRIAL_EPOCHS + 2;
    EXPECT_EQ(run_epochs(t, 100, 15, idle, epochs_to_next_round), 15);
}

TEST(team_size, trials_cost_a_small_share)
{
    team_chooser t;
    const std::map<int, double> times{{15, 1.0}, {7, 1.2}, {3, 1.4}, {1, 2.0}};
    std::map<int, int> counts;
    run_epochs(t, 100, 15, times, 10000, &counts);
    // Some rounds of trials happen, but nearly all epochs run at the best size.
    EXPECT_GT(counts[1], TRIAL_EPOCHS);
    EXPECT_GT(counts[15], 10000 * 0.9);
}

int tasks_now = 0;
int stub_runnable()
{
    return tasks_now;
}

TEST(team_size, rounds_try_no_more_threads_than_idle_processors)
{
    team_chooser t;
    t.runnable = stub_runnable;
    t.processors = 15;
    const std::map<int, double> times{{1, 8.0}, {2, 4.5}, {3, 3.0}, {5, 2.0}, {7, 1.6}, {11, 1.2}, {15, 1.0}};
    // Fourteen other runs each keep a processor busy, besides this one.
    tasks_now = 15;
    std::map<int, int> counts;
    EXPECT_EQ(run_epochs(t, 100, 15, times, 1000, &counts), 1);
    EXPECT_EQ(counts[1], 1000);
    // Four busy processors: rounds go up to the eleven idle ones (the
    // runnable count includes this run's own team).
    tasks_now = 4 + 1;
    t = team_chooser{};
    t.runnable = stub_runnable;
    t.processors = 15;
    counts.clear();
    EXPECT_EQ(run_epochs(t, 100, 15, times, 100, &counts), 11);
    EXPECT_EQ(counts[15], 0);
    // The count cannot be read: the work's limit, as without the cap.
    tasks_now = -1;
    t = team_chooser{};
    t.runnable = stub_runnable;
    EXPECT_EQ(run_epochs(t, 100, 15, times, 100), 15);
}

TEST(team_size, runnable_tasks_counts_at_least_this_thread)
{
    EXPECT_GE(runnable_tasks(), 1);
}

TEST(team_size, new_work_starts_afresh)
{
    team_chooser t;
    EXPECT_EQ(run_epochs(t, 100, 15, {{15, 9.0}, {7, 1.0}, {3, 1.2}, {1, 2.0}}, 40), 7);
    // Another network: a new round from one thread, on the new sizes.
    EXPECT_EQ(choose_team_size(t, 200, 8), 1);
    EXPECT_EQ(run_epochs(t, 200, 8, {{1, 4.0}, {2, 2.0}, {4, 1.0}, {8, 0.6}}, 40), 8);
}
