/*
 * Applies the Adam or iRprop- step to a network's weights, a row at a time in vectors. The part
 * between the Highway namespace macros is compiled once per instruction set, as foreach_target.h
 * includes this source again; the part under HWY_ONCE is compiled once and picks a target at run
 * time. Row ends go through the scalar steps of the header, so both forms must keep the same
 * operations in the same order. apply_rule and apply_rule_reference each advance Adam's bias
 * corrections, so an epoch takes one of them, not both.
 */
#include "weight_rules.h"

#undef HWY_TARGET_INCLUDE
// The name foreach_target.h includes for each further target; it must follow the file if that is
// renamed, or the other targets' copies are not built.
#define HWY_TARGET_INCLUDE "weight_rules.cpp"
#include "simd_targets.h"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace weight_rules_detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using double_tag = hn::ScalableTag<double>;
using half_tag = hn::Rebind<float, double_tag>;

// One row of weights: the vectors as many lanes at a time as doubles fit,
// the rest by the scalar step.
void adam_row(float* w, float* m, float* v, const float* g, int count, const adam_step_constants& a)
{
    const double_tag dd;
    const half_tag df;
    const int lanes = static_cast<int>(hn::Lanes(dd));
    const auto beta1 = hn::Set(dd, a.beta1), one_minus_beta1 = hn::Set(dd, a.one_minus_beta1);
    const auto beta2 = hn::Set(dd, ADAM_BETA2), one_minus_beta2 = hn::Set(dd, a.one_minus_beta2);
    const auto eta = hn::Set(dd, a.eta), epsilon = hn::Set(dd, ADAM_EPSILON);
    const auto c1 = hn::Set(dd, a.correction1), c2 = hn::Set(dd, a.correction2);
    int q = 0;
    // lanes counts doubles, and half_tag loads as many floats. With 4 lanes a row of 10 weights
    // takes two vectors, and the scalar loop does the last 2.
    for (; q + lanes <= count; q += lanes) {
        const auto gd = hn::PromoteTo(dd, hn::LoadU(df, g + q));
        // Mul and Add stay separate: a fused MulAdd would round once instead of twice and could
        // differ from adam_step in the last bit.
        const auto md = hn::Add(hn::Mul(beta1, hn::PromoteTo(dd, hn::LoadU(df, m + q))), hn::Mul(one_minus_beta1, gd));
        const auto vd =
            hn::Add(hn::Mul(beta2, hn::PromoteTo(dd, hn::LoadU(df, v + q))), hn::Mul(one_minus_beta2, hn::Mul(gd, gd)));
        hn::StoreU(hn::DemoteTo(df, md), df, m + q);
        hn::StoreU(hn::DemoteTo(df, vd), df, v + q);
        // Uses md and vd as computed, not the rounded floats just stored, as adam_step does. The
        // change is added because the gradient sums already point downhill.
        const auto change = hn::Div(hn::Mul(eta, hn::Div(md, c1)), hn::Add(hn::Sqrt(hn::Div(vd, c2)), epsilon));
        const auto wd = hn::Add(hn::PromoteTo(dd, hn::LoadU(df, w + q)), change);
        hn::StoreU(hn::DemoteTo(df, wd), df, w + q);
    }
    for (; q < count; ++q)
        adam_step(w[q], m[q], v[q], g[q], a);
}

// The compares on the values promoted to double, which tell the same as
// on the floats.
void rprop_row(float* w, float* prev, float* step, const float* g, int count, float eta)
{
    const double_tag dd;
    const half_tag df;
    const int lanes = static_cast<int>(hn::Lanes(dd));
    const auto zero = hn::Zero(dd);
    const auto first = hn::Set(dd, static_cast<double>(eta));
    const auto increase = hn::Set(dd, RPROP_INCREASE), decrease = hn::Set(dd, RPROP_DECREASE);
    const auto step_max = hn::Set(dd, RPROP_STEP_MAX), step_min = hn::Set(dd, RPROP_STEP_MIN);
    int q = 0;
    for (; q + lanes <= count; q += lanes) {
        const auto gd = hn::PromoteTo(dd, hn::LoadU(df, g + q)), pd = hn::PromoteTo(dd, hn::LoadU(df, prev + q));
        const auto sd = hn::PromoteTo(dd, hn::LoadU(df, step + q));
        const auto g_up = hn::Gt(gd, zero), g_down = hn::Lt(gd, zero);
        const auto p_up = hn::Gt(pd, zero), p_down = hn::Lt(pd, zero);
        // When the gradient or the kept one is 0, neither mask is set and the step size stays as
        // it is.
        const auto same = hn::Or(hn::And(p_up, g_up), hn::And(p_down, g_down));
        const auto turned = hn::Or(hn::And(p_up, g_down), hn::And(p_down, g_up));
        // A stored step of 0 marks a weight that has not stepped yet, so it starts from eta.
        const auto s = hn::IfThenElse(hn::Eq(sd, zero), first, sd);
        const auto grown = hn::Mul(s, increase), shrunk = hn::Mul(s, decrease);
        const auto grown_kept = hn::IfThenElse(hn::Gt(grown, step_max), step_max, grown);
        const auto shrunk_kept = hn::IfThenElse(hn::Lt(shrunk, step_min), step_min, shrunk);
        const auto next = hn::DemoteTo(df, hn::IfThenElse(same, grown_kept, hn::IfThenElse(turned, shrunk_kept, s)));
        hn::StoreU(next, df, step + q);
        // The weight moves by the step after its rounding to float, the value just stored, as in
        // rprop_step.
        const auto wd = hn::PromoteTo(dd, hn::LoadU(df, w + q)), nd = hn::PromoteTo(dd, next);
        const auto up = hn::AndNot(turned, g_up), down = hn::AndNot(turned, g_down);
        const auto moved = hn::IfThenElse(up, hn::Add(wd, nd), hn::IfThenElse(down, hn::Sub(wd, nd), wd));
        hn::StoreU(hn::DemoteTo(df, moved), df, w + q);
        // Keeping 0 after a turn lets the weight move again next time. With prev 1, step 0.1 and g
        // -2, the step becomes 0.05, w stays and prev becomes 0; if g is then -1, the step stays
        // 0.05 and w falls by it.
        hn::StoreU(hn::DemoteTo(df, hn::IfThenZeroElse(turned, gd)), df, prev + q);
    }
    for (; q < count; ++q)
        rprop_step(w[q], prev[q], step[q], g[q], eta);
}

void apply_rule_target(network& n, const adam_step_constants& a)
{
    for (const rule_layer& l : rule_layers(n))
        for (int r = 0; r < l.rows; ++r) {
            // first and second change meaning with the rule: the two moments for Adam, the
            // previous gradient and the step size for iRprop-.
            if (n.rule == RULE_ADAM)
                adam_row(l.w[r], l.first[r], l.second[r], l.grad[r], l.cols, a);
            else
                rprop_row(l.w[r], l.first[r], l.second[r], l.grad[r], l.cols, n.eta);
        }
}

const char* target_name()
{
    return hwy::TargetName(HWY_TARGET);
}

}  // namespace HWY_NAMESPACE
}  // namespace weight_rules_detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace weight_rules_detail {
// Builds the table of the per-target copies that HWY_DYNAMIC_DISPATCH chooses from, so it has to
// come after all of them are compiled.
HWY_EXPORT(apply_rule_target);
HWY_EXPORT(target_name);
}  // namespace weight_rules_detail

adam_step_constants next_adam_step(network& n)
{
    adam_step_constants a;
    a.eta = n.eta;
    a.beta1 = n.alpha;
    a.one_minus_beta1 = 1.0 - a.beta1;
    a.one_minus_beta2 = 1.0 - ADAM_BETA2;
    // The powers are advanced before use, so the corrections belong to the step about to be made.
    // From a power of 1 and an alpha of 0.9, correction1 is about 0.1, which undoes the 0.1 weight
    // of g in a first moment started at 0.
    n.beta1_power *= a.beta1;
    n.beta2_power *= ADAM_BETA2;
    a.correction1 = 1.0 - n.beta1_power;
    a.correction2 = 1.0 - n.beta2_power;
    return a;
}

void apply_rule_reference(network& n)
{
    if (n.rule == RULE_BP || n.eta == 0.0f)
        return;
    const adam_step_constants a = n.rule == RULE_ADAM ? next_adam_step(n) : adam_step_constants{};
    for (const rule_layer& l : rule_layers(n))
        for (int r = 0; r < l.rows; ++r)
            for (int c = 0; c < l.cols; ++c) {
                if (n.rule == RULE_ADAM)
                    adam_step(l.w[r][c], l.first[r][c], l.second[r][c], l.grad[r][c], a);
                else
                    rprop_step(l.w[r][c], l.first[r][c], l.second[r][c], l.grad[r][c], n.eta);
            }
}

void apply_rule(network& n)
{
    // Returning before next_adam_step matters: with an eta of 0 the bias corrections must not
    // advance, as no step is made.
    if (n.rule == RULE_BP || n.eta == 0.0f)
        return;
    // iRprop- gets zeroed constants, which its row function never reads.
    const adam_step_constants a = n.rule == RULE_ADAM ? next_adam_step(n) : adam_step_constants{};
    HWY_DYNAMIC_DISPATCH(weight_rules_detail::apply_rule_target)(n, a);
}

const char* rule_target_name()
{
    return HWY_DYNAMIC_DISPATCH(weight_rules_detail::target_name)();
}

#endif
