// The epoch as blocked, vectorised and multi-threaded matrix products.
//
// Every running sum keeps its own accumulator and runs over its summed index
// in the same order as the loop-by-loop epoch, with the same fused
// multiply-add per term; SIMD lanes and threads only ever hold different
// sums. The results are therefore the same bits as run_epoch_reference.
#pragma once

#include <cstdint>

#include "network.h"

void run_epoch_fast(network& n);

// The instruction-set targets compiled into the fast epoch (a mask of
// Highway target bits), and the name of the one the next call will use.
int64_t fast_epoch_compiled_targets();
const char* fast_epoch_target_name();

// Below this many multiply-adds per epoch (patterns x connections) the
// epoch runs as plain loops on one thread: packing and threads would cost
// more than they save.
constexpr long SMALL_EPOCH_WORK = 2048;

// Each thread of an epoch gets at least this many multiply-adds; smaller
// epochs use fewer threads (down to one, without a parallel region).
constexpr long MIN_THREAD_WORK = 1L << 19;

// Releases the program-wide scratch space of the fast epoch.
void free_fast_epoch_scratch();
