/*
 * Starts and joins idle threads to learn how large a team the system allows, and keeps the answer
 * for later calls. The mutex guards that answer, so callers probe one at a time.
 */
#include "thread_start.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "program_name.h"
#include "signals.h"

namespace {

std::mutex probing;
int started = 1;      // the largest team whose threads all started
bool capped = false;  // some could not: never more than started

void* do_nothing(void*)
{
    return nullptr;
}

}  // namespace

int startable_threads(int wanted)
{
    std::lock_guard<std::mutex> held(probing);
    if (wanted <= started)
        return wanted;
    if (capped)
        return started;
    constexpr int MAX_PROBE = 1024;
    pthread_t threads[MAX_PROBE];
    const int asked = wanted < MAX_PROBE ? wanted : MAX_PROBE;
    int n = 1;
    int why = 0;
    const sigset_t mask = block_program_signals();
    // Slot 0 stands for the calling thread and stays unset: with 8 wanted and the create at n = 5
    // failing, four threads are joined and 5 is returned.
    for (; n < asked; ++n) {
        why = pthread_create(&threads[n], nullptr, do_nothing, nullptr);
        if (why != 0)
            break;
    }
    restore_signal_mask(mask);
    for (int i = 1; i < n; ++i)
        pthread_join(threads[i], nullptr);
    started = n;
    if (why != 0) {
        capped = true;
        std::fprintf(stderr, "%s: only %d of %d threads could start (%s); going on with %d\n", program_name().c_str(),
                     n, wanted, std::strerror(why), n);
    }
    return n < wanted ? n : wanted;
}
