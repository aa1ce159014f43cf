/*
 * Allocates and frees the arrays of a network, sized by the counts its caller has already set.
 * Activations, deltas and targets have a row per pattern, weights a row per unit with one extra
 * column for the bias. The layer counts must stay unchanged between the two calls.
 */
#include "network.h"

#include <atomic>

void alloc_network(network& n)
{
    // Counting starts at 1, which leaves 0 free to mean no network, as in epoch_scratch::input_of.
    static std::atomic<uint64_t> made{0};
    n.serial = ++made;
    // The row count as allocated, which free_network uses even if npatterns changes later.
    n.announced_patterns = n.npatterns;
    const int np = n.npatterns;
    alloc_matrix(n.input, np, n.ninputs);
    alloc_matrix(n.hidden_act, np, n.nhidden);
    alloc_matrix(n.out_act, np, n.noutputs);
    alloc_matrix(n.out_delta, np, n.noutputs);
    alloc_matrix(n.out_dw, n.noutputs, n.nhidden + 1);
    alloc_matrix(n.out_w, n.noutputs, n.nhidden + 1);
    alloc_matrix(n.hidden_delta, np, n.nhidden);
    alloc_matrix(n.hidden_dw, n.nhidden, n.ninputs + 1);
    alloc_matrix(n.hidden_w, n.nhidden, n.ninputs + 1);
    alloc_matrix(n.target, np, n.noutputs);
    alloc_vector(n.pattern_tag, np);
    if (n.rule != RULE_BP) {
        alloc_matrix(n.out_grad, n.noutputs, n.nhidden + 1);
        alloc_matrix(n.out_state, n.noutputs, n.nhidden + 1);
        alloc_matrix(n.hidden_grad, n.nhidden, n.ninputs + 1);
        alloc_matrix(n.hidden_state, n.nhidden, n.ninputs + 1);
    }
}

void free_network(network& n)
{
    const int np = n.announced_patterns;
    free_matrix(n.input, np);
    free_matrix(n.hidden_act, np);
    free_matrix(n.hidden_delta, np);
    free_matrix(n.hidden_dw, n.nhidden);
    free_matrix(n.hidden_w, n.nhidden);
    free_matrix(n.out_act, np);
    free_matrix(n.out_delta, np);
    free_matrix(n.out_dw, n.noutputs);
    free_matrix(n.out_w, n.noutputs);
    free_matrix(n.target, np);
    free_vector(n.pattern_tag);
    // Tests the pointer, not the rule, so out_grad must be null in a network made with RULE_BP.
    if (n.out_grad != nullptr) {
        free_matrix(n.out_grad, n.noutputs);
        free_matrix(n.out_state, n.noutputs);
        free_matrix(n.hidden_grad, n.nhidden);
        free_matrix(n.hidden_state, n.nhidden);
    }
}
