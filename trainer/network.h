// The arrays and counts of one training run.
#pragma once

#include <cstdint>

#include "matrix.h"

// How the weights move after each epoch's gradient sums S (the sums of
// error term times the unit below, which point downhill).
enum weight_rule {
    RULE_BP,     // batch back-propagation with momentum
    RULE_ADAM,   // Adam: eta the step size, alpha the first moment's decay
    RULE_RPROP,  // iRprop-: eta the first step of every weight
};

// The error whose gradient the epoch sums; the reports and the goal use the
// mean squared error with either.
enum output_error {
    ERROR_SQUARED,        // (t - a)^2 / 2: output terms (t - a) a (1 - a)
    ERROR_CROSS_ENTROPY,  // cross-entropy on the logistic outputs: terms t - a
};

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
    weight_rule rule = RULE_BP;
    output_error error = ERROR_SQUARED;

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

    // out_dw and hidden_dw are the rule's first state per weight: bp's
    // previous change, Adam's first moment, iRprop-'s previous gradient.
    // Rules other than bp also keep the epoch's gradient sums (grad) and a
    // second state (Adam's second moment, iRprop-'s step); null for bp.
    matrix out_grad = nullptr;      // noutputs x (nhidden + 1)
    matrix out_state = nullptr;     // noutputs x (nhidden + 1)
    matrix hidden_grad = nullptr;   // nhidden x (ninputs + 1)
    matrix hidden_state = nullptr;  // nhidden x (ninputs + 1)
    // Adam's bias corrections: beta1 and beta2 to the power of the steps
    // taken, as running products.
    double beta1_power = 1.0;
    double beta2_power = 1.0;

    // Set by alloc_network, different for every network made: the fast
    // epoch packs the input once per network (input is read-only once
    // epochs run) and knows its copy by this number.
    uint64_t serial = 0;
};

// Makes the matrices and the pattern tags above for the counts in n
// (npatterns as announced), in a fixed order (the rule's own matrices
// last, and only for rules other than bp); ends the program when memory
// or the limits do not allow.
void alloc_network(network& n);
// Releases them again, each matrix with the row count it was made with.
void free_network(network& n);
