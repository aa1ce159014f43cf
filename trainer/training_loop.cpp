/*
 * Trains one network epoch by epoch, deciding after each whether to take a snapshot, report the
 * error or stop. The state of a run lives in its loop_run; the signal flags and the pending report
 * request outlive it, so they can act on the next run. The steps must come in order, with
 * end_training last, as it closes the error file.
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

// The handler does no more than set a flag, since little else may be done inside a signal handler;
// printing and stopping are left to the loop.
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
            // Summed in single precision in pattern order, each term rounded once; another order
            // could change the last digits reported.
            e = std::fma(d, d, e);
        }
    return static_cast<float>(static_cast<double>(e) / count);
}

loop_keys poll_loop_keys()
{
    loop_keys keys;
    if (kbhit()) {
        const int key = std::toupper(getch());
        if (key == 'E') {
            keys.report = true;
        } else if (key == CHAR_ESC) {
            // The signals wait for the next epoch.
            keys.stop = true;
            return keys;
        }
    }
    // A flag holds just 1, so several signals of a kind between two polls make one request.
    if (report_signalled != 0) {
        report_signalled = 0;
        keys.report = true;
    }
    if (stop_signalled != 0) {
        stop_signalled = 0;
        keys.stop = true;
    }
    return keys;
}

void before_training(loop_run& r)
{
    start_snapshots(*r.snapshots, *r.n);
}

bool after_epoch(loop_run& r, const loop_keys& keys)
{
    const network& n = *r.n;
    // iteration still counts from 0 here: with every at 10 the first of these snapshots comes at
    // iteration 9, after ten epochs. Testing every first also avoids a remainder by 0.
    if (r.snapshots->every > 0 && (r.iteration + 1) % r.snapshots->every == 0)
        take_snapshot(*r.snapshots, n);
    if (keys.report)
        r.report_requested = true;
    // Tested after the request is stored, so a report asked for but not made is still in r for
    // train_alone to carry over.
    if (keys.stop)
        return false;

    // With report_every at 100 this holds at iterations 0, 100, 200. The goal is tested just when
    // a report is made, so an error below it in between goes unnoticed.
    const bool on_interval = r.iteration % r.settings.report_every == 0;
    if (r.report_requested || on_interval) {
        const float error = mean_squared_error(n);
        std::fprintf(stderr, "Iteration %5d/%-5d  Error %f\r", r.iteration, r.niterations, static_cast<double>(error));
        r.report_requested = false;
        // A report asked for by key or signal alone goes to the console, keeping the error file's
        // lines at the interval.
        if (on_interval)
            std::fprintf(r.error_file, "%d  %f\n", r.iteration, static_cast<double>(error));
        if (error < r.settings.error_goal)
            return false;
    }
    ++r.iteration;
    return true;
}

bool end_training(loop_run& r)
{
    finish_snapshots(*r.snapshots);
    const float error = mean_squared_error(*r.n);
    std::fprintf(stderr, "Iteration %5d/%-5d  Error %f\n", r.iteration, r.niterations, static_cast<double>(error));
    std::fprintf(r.error_file, "\n%d  %f\n", r.iteration, static_cast<double>(error));
    // ferror has to be read before fclose ends the stream; fclose is called even after a failed
    // write, and can itself fail when it flushes.
    const bool written = std::ferror(r.error_file) == 0;
    const bool closed = std::fclose(r.error_file) == 0;
    r.error_file = nullptr;
    return closed && written;
}

void train_alone(loop_run& r)
{
    // A request that an Esc cut short carries over to the next run.
    r.report_requested = report_requested;
    before_training(r);
    while (r.iteration < r.niterations) {
        run_epoch(*r.n);
        if (!after_epoch(r, poll_loop_keys()))
            break;
    }
    report_requested = r.report_requested;
}

bool training_loop(network& n, int16_t niterations, const loop_settings& s, std::FILE* error_file,
                   weight_snapshots& snapshots)
{
    loop_run r;
    r.n = &n;
    r.niterations = niterations;
    r.settings = s;
    r.error_file = error_file;
    r.snapshots = &snapshots;
    train_alone(r);
    return end_training(r);
}
