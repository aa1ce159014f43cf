// Per-target versions of the vector logistic for tests that run every
// target at once, and the faulty one that the exhaustive test must catch.
#pragma once

#include <cstdint>
#include <vector>

#include "logistic_block.h"

struct logistic_target {
    int64_t target;                  // Highway target bit
    logistic_block_function good;    // as the epoch computes it
    logistic_block_function faulty;  // vector exp scaled by 1 + EXP_FAULT (2^-38), bound unchanged
};

// Every target compiled into the fast epoch that this processor runs.
std::vector<logistic_target> runnable_logistic_targets();
