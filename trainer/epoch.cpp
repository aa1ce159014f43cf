/*
 * Sums the gradients first, then applies the rule step that needs them.
 */
#include "epoch.h"

#include "epoch_body.h"
#include "fast_epoch.h"
#include "weight_rules.h"

void run_epoch_reference(network& n)
{
    literal_epoch(n);
    // Where grad is null, literal_epoch has already moved the weights.
    apply_rule_reference(n);
}

void run_epoch(network& n)
{
    run_epoch_fast(n);
    apply_rule(n);
}

void forward_pass(const network& n, const float* x, float* h, float* o)
{
    forward_pattern(n, x, h, o);
}
