// One epoch of several networks that train on the same patterns: the
// products that read the patterns (the hidden net inputs and the hidden
// gradients) are done once for all of them, as one product as wide as their
// hidden layers together; the rest per network.
//
// Every sum still starts where the loop-by-loop epoch starts it and runs
// over its index in the same order with the same fused multiply-add per
// term; which other networks share the product changes no sum. Each network
// therefore ends with the weights, rule state and output activations that
// run_epoch gives it alone; its hidden activations and error terms (which
// nothing reads after an epoch) are left as they were.
#pragma once

#include "network.h"

// Whether a and b can share an epoch: the same numbers of patterns in use,
// inputs and outputs, and the same input values.
bool same_patterns(const network& a, const network& b);

// One epoch, with each network's rule applied after it, of nets[0 ..
// count - 1], which must all have the same patterns (same_patterns).
void run_pack_epoch(network* const* nets, int count);

// The instruction-set target the next run_pack_epoch uses.
const char* pack_epoch_target_name();

// Releases the program-wide scratch space of the packed epoch.
void free_pack_epoch_scratch();
