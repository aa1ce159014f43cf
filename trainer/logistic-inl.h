// The logistic of a block of net inputs as vector code, giving for every
// float input exactly the float that logistic() gives. Per target: include
// after <hwy/highway.h> in code compiled through hwy/foreach_target.h.
//
// Each lane computes e = e^-x in double with the exp below, then
// 1 / (e + 1) in double, as logistic() does with the C library's exp. The
// two doubles differ by a few tens of units of 2^-53, so they round to the
// same float unless they lie that close to a boundary between floats; a
// lane that might, and a NaN, is computed by logistic() itself.
//
// Inputs are first clamped to [-120, 50], which changes no result: for
// x >= 50 the reference's e is below 2^-72, 1 + e rounds to 1 and the float
// is 1; for x <= -120, e > 2^173 and 1 / (e + 1) < 2^-150 rounds to +0; the
// clamped inputs give those floats too. So every lane's y = -x lies in
// [-50, 120], and e^y = 2^k e^s with k = round(y / ln 2) in [-72, 173] and
// |s| <= 0.3466. The reduction is exact but for ln 2's tail: LN2_HI has 21
// low zero bits, so k LN2_HI and y - k LN2_HI are exact (with or without
// FMA), and LN2_HI + LN2_LO is ln 2 within 2^-86; s's error is then at
// most u |s| + 2^-76 (u = 2^-53). e^s is the Taylor polynomial of
// degree 12 by Horner: truncation <= 0.3466^13 / 13! / e^-0.3466 < 2.2u
// relative, the coefficients' roundings < e^(2 |s|) u = 2u, the steps'
// roundings (two per step without FMA) < 2u (1 + |s|) e^(2 |s|) < 5.4u,
// s's error < 0.4u: |d| < 10u for e = e^y (1 + d). Adding k to the
// exponent is exact: e^s lies in [0.707, 1.415] and 2^k e^s stays normal.
//
// The bound. The C library's exp is documented to within 1 ulp, |d| <= 2u.
// 1 + e has a relative error of at most |d| (e / (1 + e) < 1), the
// addition and the division round once each (u each), so the two ways give
// r (1 + t) with |t| <= 12u and |t| <= 4u, differing by a factor within
// 1 +- (16u + O(u^2)). The test multiplies the vector result by 1 - B and
// 1 + B (both exact in double) and rounds each product once (another u):
// with B = 32u = 2^-48 the interval between the two products holds the
// reference's double. Rounding to float is monotonic, so when both ends
// give the same float, the reference's double gives that float too.

#if defined(TRAINER_LOGISTIC_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TRAINER_LOGISTIC_INL_H_
#undef TRAINER_LOGISTIC_INL_H_
#else
#define TRAINER_LOGISTIC_INL_H_
#endif

#include <cmath>
#include <cstddef>
#include <cstring>

#include <hwy/highway.h>

#include "epoch.h"

HWY_BEFORE_NAMESPACE();
namespace logistic_detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using double_tag = hn::ScalableTag<double>;
using float_tag = hn::Rebind<float, double_tag>;
using double_vec = hn::Vec<double_tag>;
using float_vec = hn::Vec<float_tag>;

// B of the comment above.
constexpr double ROUNDING_BOUND = 0x1p-48;
// 1 / ln 2, and ln 2 in two parts (the first with 21 low zero bits).
constexpr double LOG2_E = 0x1.71547652b82fep0;
constexpr double LN2_HI = 0x1.62e42fee00000p-1;
constexpr double LN2_LO = 0x1.a39ef35793c76p-33;
// So many vectors go through at once: their long chains of dependent
// steps overlap, which one vector at a time leaves the core no room for.
constexpr std::size_t GROUP = 4;

// e^-x + 1 for the lanes of x (not NaN). SCALED_EXP multiplies e^-x by
// (1 + 2^-45), an error the bound does not cover: a fault for tests to
// catch, never used by the epoch.
template <bool SCALED_EXP>
HWY_INLINE double_vec denominator(float_vec x)
{
    const double_tag dd;
    const float_tag df;
    const hn::RebindToUnsigned<double_tag> du;
    const auto clamped = hn::Min(hn::Max(x, hn::Set(df, -120.0f)), hn::Set(df, 50.0f));
    const auto y = hn::Neg(hn::PromoteTo(dd, clamped));
    // k = round(y / ln 2) in the low bits of 1.5 * 2^52 + k.
    const auto shifter = hn::Set(dd, 0x1.8p52);
    const auto kd = hn::MulAdd(y, hn::Set(dd, LOG2_E), shifter);
    const auto k = hn::Sub(kd, shifter);
    auto s = hn::NegMulAdd(k, hn::Set(dd, LN2_HI), y);
    s = hn::NegMulAdd(k, hn::Set(dd, LN2_LO), s);
    // 1/12!, 1/11!, ..., 1/2!; the last two, 1 and 1, follow the loop.
    static constexpr double TAYLOR[] = {1.0 / 479001600, 1.0 / 39916800, 1.0 / 3628800, 1.0 / 362880,
                                        1.0 / 40320,     1.0 / 5040,     1.0 / 720,     1.0 / 120,
                                        1.0 / 24,        1.0 / 6,        1.0 / 2};
    auto p = hn::Set(dd, TAYLOR[0]);
    for (std::size_t i = 1; i < sizeof TAYLOR / sizeof TAYLOR[0]; ++i)
        p = hn::MulAdd(p, s, hn::Set(dd, TAYLOR[i]));
    const auto one = hn::Set(dd, 1.0);
    p = hn::MulAdd(hn::MulAdd(p, s, one), s, one);
    // 2^k p: k into the exponent (kd's low 12 bits shifted there, mod 2^64).
    auto e = hn::BitCast(dd, hn::Add(hn::BitCast(du, p), hn::ShiftLeft<52>(hn::BitCast(du, kd))));
    if constexpr (SCALED_EXP)
        e = hn::Mul(e, hn::Set(dd, 1.0 + 0x1p-45));
    return hn::Add(e, one);
}

// The two ends of the rounding test for 1 / den: lo is the float stored.
HWY_INLINE void rounded_ends(double_vec den, float_vec& lo, float_vec& hi)
{
    const double_tag dd;
    const float_tag df;
    const auto r = hn::Div(hn::Set(dd, 1.0), den);
    lo = hn::DemoteTo(df, hn::Mul(r, hn::Set(dd, 1.0 - ROUNDING_BOUND)));
    hi = hn::DemoteTo(df, hn::Mul(r, hn::Set(dd, 1.0 + ROUNDING_BOUND)));
}

// The lanes whose float the vector code may keep: not NaN, and both ends
// of the rounding test the same float.
HWY_INLINE hn::Mask<float_tag> kept_lanes(float_vec x, float_vec lo, float_vec hi)
{
    return hn::And(hn::Eq(x, x), hn::Eq(lo, hi));
}

// The first n lanes of one vector (all of them when n is the vector's
// width): out[q] = logistic(in[q]). Returns how many lanes logistic()
// computed.
template <bool SCALED_EXP, bool PARTIAL>
HWY_INLINE long logistic_lanes(const float* HWY_RESTRICT in, float* HWY_RESTRICT out, std::size_t n)
{
    const float_tag df;
    const auto used = hn::FirstN(df, n);
    const auto x = PARTIAL ? hn::MaskedLoad(used, df, in) : hn::LoadU(df, in);
    float_vec lo, hi;
    rounded_ends(denominator<SCALED_EXP>(x), lo, hi);
    if (PARTIAL)
        hn::BlendedStore(lo, used, df, out);
    else
        hn::StoreU(lo, df, out);
    // Lanes past n hold 0, which passes.
    if (HWY_LIKELY(hn::AllTrue(df, kept_lanes(x, lo, hi))))
        return 0;
    // Rare: find the lanes again one by one.
    float high[HWY_MAX_BYTES / sizeof(float)];
    hn::StoreU(hi, df, high);
    long fallbacks = 0;
    for (std::size_t q = 0; q < n; ++q) {
        if (!std::isnan(in[q]) && std::memcmp(&out[q], &high[q], sizeof(float)) == 0)
            continue;
        out[q] = logistic(in[q]);
        ++fallbacks;
    }
    return fallbacks;
}

// GROUP whole vectors from in to out; false if a lane failed the test
// or is NaN (the caller then goes through them again one by one).
template <bool SCALED_EXP>
HWY_INLINE bool logistic_group(const float* HWY_RESTRICT in, float* HWY_RESTRICT out)
{
    const float_tag df;
    const std::size_t lanes = hn::Lanes(df);
    float_vec x[GROUP];
    double_vec den[GROUP];
    for (std::size_t g = 0; g < GROUP; ++g)
        x[g] = hn::LoadU(df, in + g * lanes);
    for (std::size_t g = 0; g < GROUP; ++g)
        den[g] = denominator<SCALED_EXP>(x[g]);
    auto kept = hn::Eq(x[0], x[0]);
    for (std::size_t g = 0; g < GROUP; ++g) {
        float_vec lo, hi;
        rounded_ends(den[g], lo, hi);
        hn::StoreU(lo, df, out + g * lanes);
        kept = hn::And(kept, kept_lanes(x[g], lo, hi));
    }
    return hn::AllTrue(df, kept);
}

// out[q] = logistic(in[q]) for q < count; returns how many values
// logistic() computed.
template <bool SCALED_EXP = false>
HWY_INLINE long logistic_block(const float* HWY_RESTRICT in, float* HWY_RESTRICT out, long count)
{
    const std::size_t lanes = hn::Lanes(float_tag());
    const std::size_t n = static_cast<std::size_t>(count);
    long fallbacks = 0;
    std::size_t q = 0;
    for (; q + GROUP * lanes <= n; q += GROUP * lanes) {
        if (HWY_LIKELY(logistic_group<SCALED_EXP>(in + q, out + q)))
            continue;
        for (std::size_t g = 0; g < GROUP; ++g)
            fallbacks += logistic_lanes<SCALED_EXP, false>(in + q + g * lanes, out + q + g * lanes, lanes);
    }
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
