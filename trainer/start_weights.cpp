/*
 * Allocates a network's two weight matrices and fills them from one seeded random stream, so the
 * seed, the layer counts and the range together fix the weights.
 */
#include "start_weights.h"

#include <cmath>

#include "matrix.h"
#include "random_numbers.h"

float default_weight_range(int nbelow)
{
    // With 3 inputs this gives 1 / sqrt(4) = 0.5.
    return static_cast<float>(1.0 / std::sqrt(static_cast<double>(nbelow) + 1.0));
}

void fill_start_weights(network& n, uint64_t seed, float range)
{
    random_stream r = seed_stream(seed, STREAM_WEIGHTS);
    const float hidden_range = range > 0.0f ? range : default_weight_range(n.ninputs);
    const float out_range = range > 0.0f ? range : default_weight_range(n.nhidden);
    // Both layers draw from r in turn, so reordering these loops would give different weights for
    // the same seed.
    for (int j = 0; j < n.nhidden; ++j)
        for (int i = 0; i <= n.ninputs; ++i)
            n.hidden_w[j][i] = random_weight(r, hidden_range);
    for (int k = 0; k < n.noutputs; ++k)
        for (int j = 0; j <= n.nhidden; ++j)
            n.out_w[k][j] = random_weight(r, out_range);
}

void make_start_weights(network& n, uint64_t seed, float range)
{
    alloc_matrix(n.out_w, n.noutputs, n.nhidden + 1);
    alloc_matrix(n.hidden_w, n.nhidden, n.ninputs + 1);
    fill_start_weights(n, seed, range);
}

void free_start_weights(network& n)
{
    free_matrix(n.hidden_w, n.nhidden);
    free_matrix(n.out_w, n.noutputs);
}
