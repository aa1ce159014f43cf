#include "signals.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>

namespace {

constexpr int MAX_SIGNAL = 64;

struct signal_state {
    // Each signal's disposition as the program found it: looked at once,
    // before anything here changed it.
    bool looked[MAX_SIGNAL + 1] = {};
    bool inherited_ignore[MAX_SIGNAL + 1] = {};
    std::atomic<bool> installed{false};
    std::atomic<void (*)()> undo[CLEANUP_STAGES] = {};
    std::atomic<void (*)()> stop_threads{nullptr};
    std::atomic<int> ending{0};
    std::terminate_handler previous_terminate = nullptr;
};

signal_state signals;

bool inherited_ignore(int sig)
{
    if (sig < 1 || sig > MAX_SIGNAL)
        return false;
    if (!signals.looked[sig]) {
        struct sigaction old {};
        signals.inherited_ignore[sig] =
            sigaction(sig, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_IGN;
        signals.looked[sig] = true;
    }
    return signals.inherited_ignore[sig];
}

sigset_t program_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : TERMINATION_SIGNALS)
        sigaddset(&set, sig);
    for (int sig : RETURNING_SIGNALS)
        sigaddset(&set, sig);
    return set;
}

void run_cleanup()
{
    for (const auto& stage : signals.undo) {
        void (*undo)() = stage.load();
        if (undo != nullptr)
            undo();
    }
}

// Undoes, then lets the signal end the process as its default action does.
void on_termination_signal(int sig)
{
    signals.ending = 1;
    run_cleanup();
    raise_default_action(sig);
    _exit(128 + sig);
}

// Exit and uncaught exceptions: no handler may run meanwhile, the threads
// stop first (they could otherwise make a temporary after the cleanup, or
// use what the exit destroys).
void end_program_cleanly()
{
    const sigset_t all = program_signals();
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    void (*stop)() = signals.stop_threads.load();
    if (stop != nullptr)
        stop();
    signals.ending = 1;
    run_cleanup();
}

void on_uncaught_exception()
{
    end_program_cleanly();
    if (signals.previous_terminate != nullptr)
        signals.previous_terminate();
    std::abort();
}

void install()
{
    if (signals.installed.exchange(true))
        return;
    for (int sig : TERMINATION_SIGNALS) {
        if (inherited_ignore(sig))
            continue;
        struct sigaction sa {};
        sa.sa_handler = on_termination_signal;
        sa.sa_mask = program_signals();
        sigaction(sig, &sa, nullptr);
    }
    std::atexit(end_program_cleanly);
    signals.previous_terminate = std::set_terminate(on_uncaught_exception);
}

}  // namespace

void set_cleanup(cleanup_stage stage, void (*undo)())
{
    signals.undo[stage] = undo;
    install();
}

void set_thread_stopper(void (*stop)())
{
    signals.stop_threads = stop;
    install();
}

bool set_signal_handler(int sig, void (*handler)(int))
{
    if (inherited_ignore(sig))
        return false;
    struct sigaction sa {};
    sa.sa_handler = handler;
    sa.sa_mask = program_signals();
    sa.sa_flags = SA_RESTART;
    return sigaction(sig, &sa, nullptr) == 0;
}

void set_signal_default(int sig)
{
    if (inherited_ignore(sig))
        return;
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

void raise_default_action(int sig)
{
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    struct sigaction handler {};
    sigaction(sig, &default_action, &handler);
    // The signal is blocked while its handler runs; unblocked with the
    // default action, the raise takes that action before it returns.
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, sig);
    pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(sig);
    pthread_sigmask(SIG_BLOCK, &just_this, nullptr);
    sigaction(sig, &handler, nullptr);
}

void end_program_now(int status)
{
    end_program_cleanly();
    _exit(status);
}

bool program_ending()
{
    return signals.ending.load() != 0;
}

sigset_t block_program_signals()
{
    const sigset_t all = program_signals();
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &all, &old);
    return old;
}

void restore_signal_mask(const sigset_t& mask)
{
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
}
