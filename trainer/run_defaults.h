// The settings a prepared training takes unless told otherwise: hidden
// units, learning rate, momentum, iterations and error goal, each a rule of
// the data's shape. netprep writes its run files with them; they were
// measured on data sets of 100 to 16,000 rows (bench/README.md, "Default
// training settings").
#pragma once

#include "network.h"

// Hidden units: the geometric mean of the input and output counts, at
// least 16 (fewer leave low-dimensional data such as two-feature sets
// underfitted), at most 16382 (the largest the weight rows allow).
int default_hidden_units(int ninputs, int noutputs);

// The gradients are summed over the patterns, and a hidden unit's net input
// moves with the sum over its inputs: 20 / (npatterns * (ninputs + 1)).
float default_eta(int npatterns, int ninputs);

constexpr float DEFAULT_ALPHA = 0.9f;

// The rule a prepared training takes, and for each rule the error, eta and
// alpha it trains best with on those data sets: Adam with a cross-entropy
// error and a fixed step (its steps do not grow with the summed gradient),
// iRprop- with a small first step, bp with the squared error and the eta
// above.
constexpr weight_rule DEFAULT_RULE = RULE_ADAM;
constexpr float DEFAULT_ADAM_ETA = 0.003f;
constexpr float DEFAULT_RPROP_ETA = 0.01f;
output_error default_error(weight_rule rule);
float default_rule_eta(weight_rule rule, int npatterns, int ninputs);
float default_rule_alpha(weight_rule rule);  // iRprop- has no use for it: 0

// 10,000 iterations, fewer for large work per epoch (patterns times
// connections, biases included) so that a training does about 1e12
// connection updates at most; never fewer than 1,000. A multiple of 100.
int default_iterations(int npatterns, int ninputs, int nhidden, int noutputs);

// 2 % of the error of a network that answers 1/K on every one of its K
// one-hot outputs, (K - 1) / K^2, to two significant digits: an early stop
// once the training patterns are fitted, before the held-out ones suffer.
float default_error_goal(int noutputs);
