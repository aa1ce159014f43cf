// The arrays and counts of one training run.
#pragma once

#include <cstdint>

#include "matrix.h"

struct network {
    // npatterns is the count in use: lowered when the pattern file held fewer
    // patterns than announced. The arrays were made with announced_patterns.
    int16_t npatterns = 0;
    int16_t announced_patterns = 0;
    int16_t ninputs = 0;
    int16_t nhidden = 0;
    int16_t noutputs = 0;
    float eta = 0.15f;
    float alpha = 0.075f;

    matrix input = nullptr;         // npatterns x ninputs
    matrix hidden_act = nullptr;    // npatterns x nhidden
    matrix out_act = nullptr;       // npatterns x noutputs
    matrix out_delta = nullptr;     // npatterns x noutputs
    matrix out_dw = nullptr;        // noutputs x (nhidden + 1)
    matrix out_w = nullptr;         // noutputs x (nhidden + 1), bias last
    matrix hidden_delta = nullptr;  // npatterns x nhidden
    matrix hidden_dw = nullptr;     // nhidden x (ninputs + 1)
    matrix hidden_w = nullptr;      // nhidden x (ninputs + 1), bias last
    matrix target = nullptr;        // npatterns x noutputs
    float* pattern_tag = nullptr;   // npatterns

    // Set by alloc_network, different for every network made: the fast
    // epoch packs the input once per network (input is read-only once
    // epochs run) and knows its copy by this number.
    uint64_t serial = 0;
};

// Makes the matrices and the pattern tags above for the counts in n
// (npatterns as announced), in a fixed order; ends the program when memory
// or the limits do not allow.
void alloc_network(network& n);
// Releases them again, each matrix with the row count it was made with.
void free_network(network& n);
