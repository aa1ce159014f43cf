/*
 * Trains a network epoch by epoch until the iteration limit, the error goal or a stop request ends
 * the run. After an epoch the loop hands over a snapshot if one is due, then looks at keys,
 * signals and the report interval in that order. The signal handler only sets flags, which the
 * loop takes between epochs, so a request waits for the epoch under way.
 */
#include "training_loop.h"

#include <signal.h>

#include <cctype>
#include <cmath>

#include "epoch.h"
#include "keyboard.h"
#include "signals.h"

namespace {

// Set by the key E (or SIGUSR1), cleared by every report.
bool report_requested = false;

// Set by SIGUSR1 and SIGUSR2, taken by the loop after the next epoch.
volatile sig_atomic_t report_signalled = 0;
volatile sig_atomic_t stop_signalled = 0;

void on_key_signal(int sig)
{
    if (sig == SIGUSR1)
        report_signalled = 1;
    else
        stop_signalled = 1;
}

}  // namespace

void install_key_signals()
{
    set_signal_handler(SIGUSR1, on_key_signal);
    set_signal_handler(SIGUSR2, on_key_signal);
}

float mean_squared_error(const network& n)
{
    const int count = n.npatterns * n.noutputs;
    if (count == 0)
        return 0.0f;
    float e = 0.0f;
    for (int p = 0; p < n.npatterns; ++p)
        for (int k = 0; k < n.noutputs; ++k) {
            const float d = n.target[p][k] - n.out_act[p][k];
            e = std::fma(d, d, e);
        }
    return static_cast<float>(static_cast<double>(e) / count);
}

bool training_loop(network& n, int16_t niterations, const loop_settings& s, std::FILE* error_file,
                   weight_snapshots& snapshots)
{
    start_snapshots(snapshots, n);
    int iteration = 0;
    while (iteration < niterations) {
        run_epoch(n);
        if (snapshots.every > 0 && (iteration + 1) % snapshots.every == 0)
            take_snapshot(snapshots, n);

        if (kbhit()) {
            const int key = std::toupper(getch());
            if (key == 'E')
                report_requested = true;
            else if (key == CHAR_ESC)
                break;
        }
        if (report_signalled != 0) {
            report_signalled = 0;
            report_requested = true;
        }
        if (stop_signalled != 0) {
            stop_signalled = 0;
            break;
        }

        // With report_every 100 this holds at iterations 0, 100, 200; a report requested in
        // between goes to the console but not to error_file.
        const bool on_interval = iteration % s.report_every == 0;
        if (report_requested || on_interval) {
            const float error = mean_squared_error(n);
            std::fprintf(stderr, "Iteration %5d/%-5d  Error %f\r", iteration, niterations, static_cast<double>(error));
            report_requested = false;
            if (on_interval)
                std::fprintf(error_file, "%d  %f\n", iteration, static_cast<double>(error));
            // The goal is tested only when a report is made, so a run can go on past it until the
            // next one.
            if (error < s.error_goal)
                break;
        }
        // The breaks above skip this step: a run stopped after its first epoch shows 0 in the
        // closing lines, a full run niterations.
        ++iteration;
    }
    finish_snapshots(snapshots);

    const float error = mean_squared_error(n);
    std::fprintf(stderr, "Iteration %5d/%-5d  Error %f\n", iteration, niterations, static_cast<double>(error));
    std::fprintf(error_file, "\n%d  %f\n", iteration, static_cast<double>(error));
    // The error flag has to be read before fclose, which ends the stream's life.
    const bool written = std::ferror(error_file) == 0;
    return std::fclose(error_file) == 0 && written;
}
