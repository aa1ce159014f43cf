// The logistic of a block of net inputs as vector code, giving for every
// float input exactly the float that logistic() gives. Per target: include
// after <hwy/highway.h> in code compiled through hwy/foreach_target.h.
//
// Each lane computes e = e^-x with Highway's double Exp, then 1 / (e + 1)
// in double, as logistic() does with the C library's exp. The two doubles
// differ by a few units of 2^-53, so they round to the same float unless
// they lie that close to a boundary between floats; a lane that might, and
// a lane outside the vector Exp's valid range or not finite, is computed by
// logistic() itself.
//
// The bound. Let u = 2^-53, r = 1 / (1 + e^-x) exactly, and let either exp
// return e^-x (1 + d) with |d| <= 2u (glibc's exp and Highway's Exp are
// both documented to within 1 ulp, and an ulp is at most 2u relative).
// 1 + e then has a relative error of at most |d| (e / (1 + e) < 1), the
// addition and the division round once each (u each), so each way gives
// r (1 + t) with |t| <= 4u + O(u^2), and the two results differ by a factor
// within 1 +- (8u + 100u^2). The test multiplies the vector result by
// 1 - B and 1 + B (both exact in double) and rounds each product once
// (another u): with B = 16u = 2^-49 >= 9u + 100u^2 the interval between the
// two products holds the reference's double. Rounding to float is
// monotonic, so when both ends give the same float, the reference's double
// gives that float too. For -x <= 706 (Exp's valid range) r >= e^-706 is a
// normal double, so the relative bounds hold; when e is tiny or subnormal
// (x > 708), 1 + e rounds to 1 in both ways alike.

#if defined(TRAINER_LOGISTIC_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TRAINER_LOGISTIC_INL_H_
#undef TRAINER_LOGISTIC_INL_H_
#else
#define TRAINER_LOGISTIC_INL_H_
#endif

#include <cmath>
#include <cstddef>
#include <cstring>

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "epoch.h"

HWY_BEFORE_NAMESPACE();
namespace logistic_detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// B of the comment above.
constexpr double ROUNDING_BOUND = 0x1p-49;
// The least input whose negation is in Exp's valid range (-x <= 706).
constexpr float LOWEST_VECTOR_INPUT = -706.0f;

// The first n lanes of one vector (all of them when n is the vector's
// width): out[q] = logistic(in[q]). Returns how many lanes logistic()
// computed. SCALED_EXP multiplies the vector exp by (1 + 2^-45), an error
// the bound does not cover: a fault for tests to catch, never used by the
// epoch.
template <bool SCALED_EXP, bool PARTIAL>
HWY_INLINE long logistic_lanes(const float* HWY_RESTRICT in, float* HWY_RESTRICT out, std::size_t n)
{
    const hn::ScalableTag<double> dd;
    const hn::Rebind<float, decltype(dd)> df;
    const auto used = hn::FirstN(df, n);
    const auto x = PARTIAL ? hn::MaskedLoad(used, df, in) : hn::LoadU(df, in);
    const auto one = hn::Set(dd, 1.0);
    auto e = hn::Exp(dd, hn::Neg(hn::PromoteTo(dd, x)));
    if constexpr (SCALED_EXP)
        e = hn::Mul(e, hn::Set(dd, 1.0 + 0x1p-45));
    const auto r = hn::Div(one, hn::Add(e, one));
    const auto lo = hn::DemoteTo(df, hn::Mul(r, hn::Set(dd, 1.0 - ROUNDING_BOUND)));
    const auto hi = hn::DemoteTo(df, hn::Mul(r, hn::Set(dd, 1.0 + ROUNDING_BOUND)));
    if (PARTIAL)
        hn::BlendedStore(lo, used, df, out);
    else
        hn::StoreU(lo, df, out);
    // Lanes past n hold 0, which passes.
    const auto in_range = hn::And(hn::Ge(x, hn::Set(df, LOWEST_VECTOR_INPUT)), hn::Lt(x, hn::Set(df, HUGE_VALF)));
    if (HWY_LIKELY(hn::AllTrue(df, hn::And(in_range, hn::Eq(lo, hi)))))
        return 0;
    // Rare: find the lanes again one by one.
    float high[HWY_MAX_BYTES / sizeof(float)];
    hn::StoreU(hi, df, high);
    long fallbacks = 0;
    for (std::size_t q = 0; q < n; ++q) {
        if (in[q] >= LOWEST_VECTOR_INPUT && in[q] < HUGE_VALF && std::memcmp(&out[q], &high[q], sizeof(float)) == 0)
            continue;
        out[q] = logistic(in[q]);
        ++fallbacks;
    }
    return fallbacks;
}

// out[q] = logistic(in[q]) for q < count; returns how many values
// logistic() computed.
template <bool SCALED_EXP = false>
HWY_INLINE long logistic_block(const float* HWY_RESTRICT in, float* HWY_RESTRICT out, long count)
{
    const hn::ScalableTag<double> dd;
    const std::size_t lanes = hn::Lanes(dd);
    const std::size_t n = static_cast<std::size_t>(count);
    long fallbacks = 0;
    std::size_t q = 0;
    for (; q + lanes <= n; q += lanes)
        fallbacks += logistic_lanes<SCALED_EXP, false>(in + q, out + q, lanes);
    if (q < n)
        fallbacks += logistic_lanes<SCALED_EXP, true>(in + q, out + q, n - q);
    return fallbacks;
}

} // namespace HWY_NAMESPACE
} // namespace logistic_detail
HWY_AFTER_NAMESPACE();

#endif // TRAINER_LOGISTIC_INL_H_
