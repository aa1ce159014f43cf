/*
 * Derives each training setting from the data's shape or the chosen rule by plain arithmetic, with
 * no state kept between calls.
 */
#include "run_defaults.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "matrix.h"

int default_hidden_units(int ninputs, int noutputs)
{
    // 784 inputs and 10 outputs give 88.5, so 89 units; 4 and 3 give 3, raised to 16.
    const double mean = std::sqrt(static_cast<double>(ninputs) * static_cast<double>(noutputs));
    const long h = std::lround(mean);
    return static_cast<int>(std::clamp(h, 16L, static_cast<long>(MAX_BLOCK_ELEMENTS - 1)));
}

float default_eta(int npatterns, int ninputs)
{
    return static_cast<float>(20.0 / (static_cast<double>(npatterns) * (static_cast<double>(ninputs) + 1.0)));
}

output_error default_error(weight_rule rule)
{
    return rule == RULE_BP ? ERROR_SQUARED : ERROR_CROSS_ENTROPY;
}

float default_rule_eta(weight_rule rule, int npatterns, int ninputs)
{
    return rule == RULE_ADAM    ? DEFAULT_ADAM_ETA
           : rule == RULE_RPROP ? DEFAULT_RPROP_ETA
                                : default_eta(npatterns, ninputs);
}

float default_rule_alpha(weight_rule rule)
{
    return rule == RULE_RPROP ? 0.0f : DEFAULT_ALPHA;
}

int default_iterations(int npatterns, int ninputs, int nhidden, int noutputs)
{
    const double connections =
        static_cast<double>(nhidden) * (ninputs + 1.0) + static_cast<double>(noutputs) * (nhidden + 1.0);
    const double affordable = 1e12 / (connections * npatterns);
    // The cap at 10000 comes before the conversion to int, which keeps it in range. An affordable
    // 6288 becomes 6200.
    const double hundreds = std::floor(std::min(affordable, 10000.0) / 100.0);
    return std::max(1000, static_cast<int>(hundreds) * 100);
}

float default_error_goal(int noutputs)
{
    const double k = noutputs;
    char text[32];
    // Rounding goes through text: 3 outputs give 0.00444, read back as 0.0044. A single output
    // gives a goal of 0.
    std::snprintf(text, sizeof text, "%.2g", 0.02 * (k - 1.0) / (k * k));
    return std::strtof(text, nullptr);
}
