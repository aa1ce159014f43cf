// One epoch of batch back-propagation with momentum.
//
// Arithmetic: every stored value is single precision. Each multiply-add of a
// running sum is one fused single-precision multiply-add (exact, rounded
// once); plain running sums are single-precision additions; error terms and
// weight changes are evaluated in double and rounded once.
#pragma once

#include "network.h"

// 1 / (e^-x + 1), in double, rounded to single precision.
float logistic(float x);

// The epoch written out loop by loop, as the oracle for faster versions.
void run_epoch_reference(network& n);

// The epoch the trainer runs; gives the same bits as the reference.
void run_epoch(network& n);
