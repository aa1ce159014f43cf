// The settings a prepared training takes unless told otherwise: hidden
// units, learning rate, momentum, iterations and error goal, each a rule of
// the data's shape. netprep writes its run files with them; they were
// measured on data sets of 100 to 16,000 rows (bench/README.md, "Default
// training settings").
#pragma once

// Hidden units: the geometric mean of the input and output counts, at
// least 16 (fewer leave low-dimensional data such as two-feature sets
// underfitted), at most 16382 (the largest the weight rows allow).
int default_hidden_units(int ninputs, int noutputs);

// The gradients are summed over the patterns, and a hidden unit's net input
// moves with the sum over its inputs: 20 / (npatterns * (ninputs + 1)).
float default_eta(int npatterns, int ninputs);

constexpr float DEFAULT_ALPHA = 0.9f;

// 10,000 iterations, fewer for large work per epoch (patterns times
// connections, biases included) so that a training does about 1e12
// connection updates at most; never fewer than 1,000. A multiple of 100.
int default_iterations(int npatterns, int ninputs, int nhidden, int noutputs);

// 2 % of the error of a network that answers 1/K on every one of its K
// one-hot outputs, (K - 1) / K^2, to two significant digits: an early stop
// once the training patterns are fitted, before the held-out ones suffer.
float default_error_goal(int noutputs);
