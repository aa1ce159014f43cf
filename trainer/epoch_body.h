// The epoch written out loop by loop: the reference, and the fast epoch's
// path for networks too small to pay for packing.
//
// Always inlined, so that each caller compiles the loops for its own
// instruction set: in the fast epoch's per-target code std::fma becomes one
// fused multiply-add instruction, where a shared out-of-line copy would
// call the C library's fma on every target.
#pragma once

#include <cmath>

#include "epoch_arithmetic.h"
#include "network.h"

// A finished gradient sum of weight (u, b): bp moves the weight at once;
// the other rules keep the sum in grad for their step after the epoch.
[[gnu::always_inline]] inline void finish_sum(matrix w, matrix dw, matrix grad, int u, int b, float sum, float alpha,
                                              float eta)
{
    if (grad != nullptr)
        grad[u][b] = sum;
    else
        change_weight(w[u][b], dw[u][b], sum, alpha, eta);
}

// The weight changes of one layer: each unit's bias, then its weights from
// the layer below, every sum over the patterns in order.
[[gnu::always_inline]] inline void change_layer(matrix w, matrix dw, matrix grad, const matrix delta,
                                                const matrix below, int units, int nbelow, int np, float alpha,
                                                float eta)
{
    for (int u = 0; u < units; ++u) {
        float sum = 0.0f;
        for (int p = 0; p < np; ++p)
            sum = delta[p][u] + sum;
        finish_sum(w, dw, grad, u, nbelow, sum, alpha, eta);
        for (int b = 0; b < nbelow; ++b) {
            sum = 0.0f;
            for (int p = 0; p < np; ++p)
                sum = std::fma(delta[p][u], below[p][b], sum);
            finish_sum(w, dw, grad, u, b, sum, alpha, eta);
        }
    }
}

// One pattern's forward pass: from its inputs x the hidden activations h
// and the outputs o, each unit's sum begun with its bias.
[[gnu::always_inline]] inline void forward_pattern(const network& n, const float* x, float* h, float* o)
{
    const int ni = n.ninputs, nh = n.nhidden, no = n.noutputs;
    for (int j = 0; j < nh; ++j) {
        const float* w = n.hidden_w[j];
        float net = w[ni];
        for (int i = 0; i < ni; ++i)
            net = std::fma(w[i], x[i], net);
        h[j] = logistic(net);
    }
    for (int k = 0; k < no; ++k) {
        const float* w = n.out_w[k];
        float net = w[nh];
        for (int j = 0; j < nh; ++j)
            net = std::fma(w[j], h[j], net);
        o[k] = logistic(net);
    }
}

// Per pattern the activations and error terms, then the output layer's
// weight changes, then the hidden layer's.
[[gnu::always_inline]] inline void literal_epoch(network& n)
{
    const int np = n.npatterns, ni = n.ninputs, nh = n.nhidden, no = n.noutputs;
    const bool cross_entropy = n.error == ERROR_CROSS_ENTROPY;
    for (int p = 0; p < np; ++p) {
        const float* x = n.input[p];
        float* h = n.hidden_act[p];
        float* o = n.out_act[p];
        float* od = n.out_delta[p];
        float* hd = n.hidden_delta[p];
        const float* tg = n.target[p];
        forward_pattern(n, x, h, o);
        for (int k = 0; k < no; ++k)
            od[k] = cross_entropy ? cross_entropy_error_term(tg[k], o[k]) : output_error_term(tg[k], o[k]);
        for (int j = 0; j < nh; ++j) {
            float s = 0.0f;
            for (int k = 0; k < no; ++k)
                s = std::fma(od[k], n.out_w[k][j], s);
            hd[j] = hidden_error_term(h[j], s);
        }
    }
    change_layer(n.out_w, n.out_dw, n.out_grad, n.out_delta, n.hidden_act, no, nh, np, n.alpha, n.eta);
    change_layer(n.hidden_w, n.hidden_dw, n.hidden_grad, n.hidden_delta, n.input, nh, ni, np, n.alpha, n.eta);
}
