// One epoch: the gradient sums of every weight, then the weights moved by
// the network's rule; the arithmetic is in epoch_arithmetic.h and
// weight_rules.h.
#pragma once

#include "network.h"

// The epoch written out loop by loop, as the oracle for faster versions.
void run_epoch_reference(network& n);

// The epoch the trainer runs; gives the same bits as the reference.
void run_epoch(network& n);

// The outputs o of the network for one pattern's inputs x (h: room for the
// hidden activations), computed as every epoch computes them.
void forward_pass(const network& n, const float* x, float* h, float* o);
