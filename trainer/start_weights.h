// Random start weights of a network, the same bytes for one seed on every
// machine (see random_numbers.h).
#pragma once

#include <cstdint>

#include "network.h"

// The default range of a layer's start weights for units with nbelow
// inputs each: 1 / sqrt(nbelow + 1), the bias counted as an input.
float default_weight_range(int nbelow);

// Fills hidden_w and then out_w, row by row as the weight file holds them,
// each weight uniform in -range .. range from one stream of the seed. A
// range of 0 takes each layer's default_weight_range.
void fill_start_weights(network& n, uint64_t seed, float range);

// Makes out_w and then hidden_w for the counts in n (nettrain's order, so
// that a count it refuses ends with its message) and fills them as
// fill_start_weights does.
void make_start_weights(network& n, uint64_t seed, float range);

// Releases what make_start_weights made.
void free_start_weights(network& n);
