// The weight-change rules other than bp's (which moves each weight inside
// the epoch, as its sum completes): Adam and iRprop-, applied weight by
// weight after the epoch to the gradient sums it kept. Each step is written
// once here in scalar form, in double and rounded once to single precision
// where a value is stored; the vector form makes the same IEEE operations
// (division and square root exactly rounded, nothing fused) in the same
// order, so it gives the same bits.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "network.h"

constexpr double ADAM_BETA2 = 0.999;  // the second moment's decay
constexpr double ADAM_EPSILON = 1e-8;

constexpr double RPROP_INCREASE = 1.2;
constexpr double RPROP_DECREASE = 0.5;
constexpr double RPROP_STEP_MAX = 50.0;
constexpr double RPROP_STEP_MIN = 1e-6;

// What every weight's Adam step of one epoch shares.
struct adam_step_constants {
    double eta;
    double beta1, one_minus_beta1, one_minus_beta2;
    double correction1, correction2;  // 1 - beta1^t and 1 - beta2^t at step t
};

// Adam's step of one weight w with first moment m, second moment v and
// gradient sum g (downhill):
//   m' = beta1 m + (1 - beta1) g,  v' = beta2 v + (1 - beta2) (g g),
//   w' = w + (eta (m' / c1)) / (sqrt(v' / c2) + epsilon),
// each in double, m', v' and w' rounded once where stored.
inline void adam_step(float& w, float& m, float& v, float g, const adam_step_constants& a)
{
    const double gd = g;
    const double md = a.beta1 * m + a.one_minus_beta1 * gd;
    const double vd = ADAM_BETA2 * v + a.one_minus_beta2 * (gd * gd);
    m = static_cast<float>(md);
    v = static_cast<float>(vd);
    w = static_cast<float>(w + a.eta * (md / a.correction1) / (std::sqrt(vd / a.correction2) + ADAM_EPSILON));
}

// iRprop-'s step of one weight w with previous gradient sum prev, step
// size step (0 until the first step: then eta) and gradient sum g: the step
// grows by RPROP_INCREASE (at most RPROP_STEP_MAX) where g keeps prev's
// sign, and shrinks by RPROP_DECREASE (at least RPROP_STEP_MIN) where the
// sign turned, g then counting as 0; the weight moves by the step (in
// single precision) in g's direction, and g is kept as prev.
inline void rprop_step(float& w, float& prev, float& step, float g, float eta)
{
    const double s = step == 0.0f ? static_cast<double>(eta) : static_cast<double>(step);
    const bool same = (prev > 0.0f && g > 0.0f) || (prev < 0.0f && g < 0.0f);
    const bool turned = (prev > 0.0f && g < 0.0f) || (prev < 0.0f && g > 0.0f);
    double next = s;
    if (same) {
        const double grown = s * RPROP_INCREASE;
        next = grown > RPROP_STEP_MAX ? RPROP_STEP_MAX : grown;
    } else if (turned) {
        const double shrunk = s * RPROP_DECREASE;
        next = shrunk < RPROP_STEP_MIN ? RPROP_STEP_MIN : shrunk;
    }
    step = static_cast<float>(next);
    const float gk = turned ? 0.0f : g;
    if (gk > 0.0f)
        w = static_cast<float>(static_cast<double>(w) + step);
    else if (gk < 0.0f)
        w = static_cast<float>(static_cast<double>(w) - step);
    prev = gk;
}

// A layer's weights with the rule's state and the epoch's sums beside them.
struct rule_layer {
    matrix w, first, second, grad;
    int rows, cols;
};

inline std::array<rule_layer, 2> rule_layers(const network& n)
{
    return {{{n.out_w, n.out_dw, n.out_state, n.out_grad, n.noutputs, n.nhidden + 1},
             {n.hidden_w, n.hidden_dw, n.hidden_state, n.hidden_grad, n.nhidden, n.ninputs + 1}}};
}

// The constants of the next Adam step of n; advances n's bias corrections.
adam_step_constants next_adam_step(network& n);

// The rule's step over every weight, after an epoch has kept its sums:
// nothing for bp, and nothing for an eta of 0 (a test run moves no weight).
// The reference loops weight by weight; apply_rule is the vector form.
void apply_rule_reference(network& n);
void apply_rule(network& n);

// The instruction-set target the next apply_rule uses.
const char* rule_target_name();
