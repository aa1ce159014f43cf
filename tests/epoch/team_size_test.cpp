#include <gtest/gtest.h>

#include <map>

#include "team_size.h"

namespace {

// The times of the tables below, in milliseconds: short epochs, each size
// tried for TRIAL_EPOCHS of them (the long ones have a test of their own).
constexpr double MS = 1e-3;

// Runs epochs whose time depends only on the team size, as given by times
// (in units of unit seconds); returns the size of the last epoch run.
int run_epochs(team_chooser& t, long work, int limit, const std::map<int, double>& times, int epochs,
               std::map<int, int>* counts = nullptr, double unit = MS)
{
    int n = 0;
    for (int e = 0; e < epochs; ++e) {
        n = choose_team_size(t, work, limit);
        if (counts != nullptr)
            ++(*counts)[n];
        team_epoch_done(t, times.at(n) * unit);
    }
    return n;
}

}  // namespace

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
    const int epochs_to_next_round =
        static_cast<int>(RUN_PER_TRIAL * last_round / (idle.at(7) * MS)) + 4 * TRIAL_EPOCHS + 2;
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

TEST(team_size, a_machine_known_idle_starts_at_the_full_team)
{
    team_chooser t;
    t.runnable = stub_runnable;
    t.processors = 15;
    tasks_now = 1;  // this thread alone
    std::map<int, int> counts;
    const std::map<int, double> idle{{1, 7.0}, {3, 3.5}, {7, 1.8}, {15, 1.0}};
    EXPECT_EQ(choose_team_size(t, 100, 15), 15);
    EXPECT_EQ(run_epochs(t, 100, 15, idle, 40, &counts), 15);
    // Seven threads are well behind the full team: the round ends there.
    EXPECT_EQ(counts[7], TRIAL_EPOCHS);
    EXPECT_EQ(counts[3], 0);
    EXPECT_EQ(counts[1], 0);
    // Four processors taken at the next round (the count includes this
    // run's full team): up to the eleven idle ones, from 1 up.
    tasks_now = 15 + 4;
    const std::map<int, double> busy{{1, 1.0}, {2, 2.0}, {5, 6.0}, {11, 30.0}, {15, 60.0}};
    counts.clear();
    EXPECT_EQ(run_epochs(t, 100, 15, busy, SLOW_EPOCHS + 2 * TRIAL_EPOCHS + 10, &counts), 1);
    EXPECT_EQ(counts[2], TRIAL_EPOCHS);
    EXPECT_EQ(counts[5], 0);
    EXPECT_EQ(counts[11], 0);
}

TEST(team_size, long_epochs_are_tried_one_at_a_time)
{
    // A large network, seconds an epoch on one thread: a round costs one
    // epoch a size, and the full team runs from the fifth epoch on.
    team_chooser t;
    std::map<int, int> counts;
    const std::map<int, double> seconds{{1, 0.6}, {3, 0.21}, {7, 0.095}, {15, 0.06}};
    EXPECT_EQ(run_epochs(t, 100, 15, seconds, 4, &counts, 1.0), 15);
    for (const int n : {1, 3, 7, 15})
        EXPECT_EQ(counts[n], 1) << n;
    EXPECT_EQ(run_epochs(t, 100, 15, seconds, 20, &counts, 1.0), 15);
    EXPECT_EQ(counts[1], 1);
    // Just below the bound the usual trials stand.
    team_chooser u;
    counts.clear();
    run_epochs(u, 100, 15, seconds, 4 * TRIAL_EPOCHS, &counts, 0.99 * LONG_EPOCH / 0.6);
    for (const int n : {1, 3, 7, 15})
        EXPECT_EQ(counts[n], TRIAL_EPOCHS) << n;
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
