#include "epoch.h"

#include "epoch_body.h"
#include "fast_epoch.h"

void run_epoch_reference(network& n)
{
    literal_epoch(n);
}

void run_epoch(network& n)
{
    run_epoch_fast(n);
}

void forward_pass(const network& n, const float* x, float* h, float* o)
{
    forward_pattern(n, x, h, o);
}
