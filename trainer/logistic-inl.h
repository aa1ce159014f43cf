// The logistic of a block of net inputs as vector code, giving for every
// float input exactly the float that logistic() gives. Per target: include
// after <hwy/highway.h> in code compiled through hwy/foreach_target.h.
//
// Each lane computes e = e^-x in double with the exp below, then
// 1 / (e + 1) in double, as logistic() does with the C library's exp. The
// two doubles differ by at most 1,400 units of 2^-53, so they round to the
// same float unless they lie that close to a boundary between floats; a
// lane that might, and a NaN, is computed by logistic() itself.
//
// Inputs are first clamped to [-120, 50], which changes no result: for
// x >= 50 the reference's e is below 2^-72, 1 + e rounds to 1 and the float
// is 1; for x <= -120, e > 2^173 and 1 / (e + 1) < 2^-150 rounds to +0; the
// clamped inputs give those floats too. So every lane's y = -x lies in
// [-50, 120]. With n = round(16 y / ln 2), n = 16 k + j (0 <= j < 16):
// e^y = 2^k 2^(j/16) e^s, s = y - n ln 2 / 16, |s| <= ln 2 / 32 < 0.02167,
// n in [-1155, 2770], k in [-73, 173]. (u = 2^-53 below.)
//
// The reduction computes t, about -s = x + n ln 2 / 16. With a fused
// multiply-add (every target but the scalar one) t = x + n L rounded once,
// L the double nearest to ln 2 / 16: |L - ln 2 / 16| < 1.45e-18, so
// |n L - n ln 2 / 16| < 4.02e-15 < 36.3u, and the rounding adds at most
// 2^-59 (|t| < 2^-5). Without one, L in two parts, the first with 32
// significant bits, so that n L_HI and x + n L_HI (a multiple of 2^-36
// below 2^-5) are exact; the second part's product and sum round once each
// (by less than 2^-77 and 2^-59), and the two parts are ln 2 / 16 within
// 2^-90: off by less than 2^-59 + 2^-76.
// Either way e^-t = e^s (1 + d1), |d1| < 36.4u.
//
// e^-t is the Taylor polynomial of degree 5 in -t by Horner's rule:
// truncation <= 0.02167^6 / 6! e^0.02167 / e^-0.02167 < 1353u relative; the
// coefficients' roundings (1, -1 and 1/2 exact) < 0.001u; the steps'
// roundings (two per step without FMA) < 1.15u. 2^(j/16) comes from a
// table of the doubles nearest to it (within u), the product with the
// polynomial rounds once (u), and adding k to the exponent is exact (the
// product lies in [0.97, 1.97] and 2^k times it stays normal):
// |d| < 1393u for e = e^y (1 + d).
//
// The bound. The C library's exp is documented to within 1 ulp, |d| <= 2u.
// 1 + e has a relative error of at most |d| (e / (1 + e) < 1), the
// addition and the division round once each (u each), so the two ways give
// r (1 + t) with |t| <= 1395u and |t| <= 4u, differing by a factor within
// 1 +- (1399u + O(u^2)). The test multiplies the vector result by 1 - B and
// 1 + B (both exact in double) and rounds each product once (another u):
// with B = 2048u = 2^-42 the interval between the two products holds the
// reference's double. Rounding to float is monotonic, so when both ends
// give the same float, the reference's double gives that float too. The
// interval is 2^-18 to 2^-17 of a float's spacing wide: about one net input
// in 150,000 goes to logistic(), which costs far less than a degree more in
// the polynomial would.

#if defined(TRAINER_LOGISTIC_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TRAINER_LOGISTIC_INL_H_
#undef TRAINER_LOGISTIC_INL_H_
#else
#define TRAINER_LOGISTIC_INL_H_
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <hwy/highway.h>

#include "epoch_arithmetic.h"

HWY_BEFORE_NAMESPACE();
namespace logistic_detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using double_tag = hn::ScalableTag<double>;
using float_tag = hn::Rebind<float, double_tag>;
using double_vec = hn::Vec<double_tag>;
using float_vec = hn::Vec<float_tag>;

// B of the comment above.
constexpr double ROUNDING_BOUND = 0x1p-42;
// An error of the exp that the bound does not cover, for the tests' fault.
constexpr double EXP_FAULT = 0x1p-38;
// 16 / ln 2; L = ln 2 / 16, and L in two parts (the first with 32
// significant bits).
constexpr double LOG2_E_16 = 0x1.71547652b82fep4;
constexpr double LN2_16 = 0x1.62e42fefa39efp-5;
constexpr double LN2_16_HI = 0x1.62e42fee00000p-5;
constexpr double LN2_16_LO = 0x1.a39ef35793c76p-37;
// 2^(j/16), each the double nearest to it.
alignas(64) constexpr double EXP2_SIXTEENTHS[16] = {
    0x1.0000000000000p+0, 0x1.0b5586cf9890fp+0, 0x1.172b83c7d517bp+0, 0x1.2387a6e756238p+0,
    0x1.306fe0a31b715p+0, 0x1.3dea64c123422p+0, 0x1.4bfdad5362a27p+0, 0x1.5ab07dd485429p+0,
    0x1.6a09e667f3bcdp+0, 0x1.7a11473eb0187p+0, 0x1.8ace5422aa0dbp+0, 0x1.9c49182a3f090p+0,
    0x1.ae89f995ad3adp+0, 0x1.c199bdd85529cp+0, 0x1.d5818dcfba487p+0, 0x1.ea4afa2a490dap+0};
// So many vectors go through at once: their chains of dependent steps
// overlap, which one vector at a time leaves the core no room for.
constexpr std::size_t GROUP = 8;

// 2^(j/16) for the low four bits j of each lane of n.
HWY_INLINE double_vec exp2_sixteenths(hn::Vec<hn::RebindToSigned<double_tag>> n)
{
    const double_tag dd;
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    // Both halves of the table in two registers: one permute, no loads.
    return double_vec{
        _mm512_permutex2var_pd(hn::Load(dd, EXP2_SIXTEENTHS).raw, n.raw, hn::Load(dd, EXP2_SIXTEENTHS + 8).raw)};
#else
    const hn::RebindToSigned<double_tag> di;
    return hn::GatherIndex(dd, EXP2_SIXTEENTHS, hn::And(n, hn::Set(di, 15)));
#endif
}

// e^-x + 1 for the lanes of x (not NaN). SCALED_EXP multiplies e^-x by
// (1 + EXP_FAULT): a fault for tests to catch, never used by the epoch.
template <bool SCALED_EXP>
HWY_INLINE double_vec denominator(float_vec x)
{
    const double_tag dd;
    const float_tag df;
    const hn::RebindToUnsigned<double_tag> du;
    const hn::RebindToSigned<double_tag> di;
    const auto clamped = hn::Min(hn::Max(x, hn::Set(df, -120.0f)), hn::Set(df, 50.0f));
    const auto xd = hn::PromoteTo(dd, clamped);
    // n = round(-16 x / ln 2) in the low bits of 1.5 * 2^52 + n.
    const auto shifter = hn::Set(dd, 0x1.8p52);
    const auto nd = hn::MulAdd(xd, hn::Set(dd, -LOG2_E_16), shifter);
    const auto n = hn::Sub(nd, shifter);
    // t, about x + n ln 2 / 16 = -s.
    double_vec t;
    if constexpr (HWY_NATIVE_FMA != 0)
        t = hn::MulAdd(n, hn::Set(dd, LN2_16), xd);
    else
        t = hn::MulAdd(n, hn::Set(dd, LN2_16_LO), hn::MulAdd(n, hn::Set(dd, LN2_16_HI), xd));
    // e^-t = sum over i <= 5 of (-t)^i / i!, from the highest power.
    static constexpr double TAYLOR[] = {-1.0 / 120, 1.0 / 24, -1.0 / 6, 1.0 / 2, -1.0, 1.0};
    auto p = hn::Set(dd, TAYLOR[0]);
    for (std::size_t i = 1; i < sizeof TAYLOR / sizeof TAYLOR[0]; ++i)
        p = hn::MulAdd(p, t, hn::Set(dd, TAYLOR[i]));
    const auto nbits = hn::BitCast(di, nd);
    p = hn::Mul(p, exp2_sixteenths(nbits));
    // 2^k p: k = (n - j) / 16 into the exponent (nd's low bits but j,
    // shifted there, mod 2^64).
    const auto k = hn::ShiftLeft<48>(hn::BitCast(du, hn::AndNot(hn::Set(di, 15), nbits)));
    auto e = hn::BitCast(dd, hn::Add(hn::BitCast(du, p), k));
    if constexpr (SCALED_EXP)
        e = hn::Mul(e, hn::Set(dd, 1.0 + EXP_FAULT));
    return hn::Add(e, hn::Set(dd, 1.0));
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

// GROUP vectors from in to out, or when PARTIAL the n values of the
// fewest vectors that hold them (the lanes past n are neither read nor
// written). false if a lane failed the test or is NaN (the caller then
// goes through the vectors again one by one).
template <bool SCALED_EXP, bool PARTIAL>
HWY_INLINE bool logistic_group(const float* HWY_RESTRICT in, float* HWY_RESTRICT out, std::size_t n)
{
    const float_tag df;
    const std::size_t lanes = hn::Lanes(df);
    const std::size_t vectors = PARTIAL ? (n + lanes - 1) / lanes : GROUP;
    float_vec x[GROUP];
    double_vec den[GROUP];
    for (std::size_t g = 0; g < vectors; ++g)
        x[g] =
            PARTIAL ? hn::MaskedLoad(hn::FirstN(df, n - g * lanes), df, in + g * lanes) : hn::LoadU(df, in + g * lanes);
    for (std::size_t g = 0; g < vectors; ++g)
        den[g] = denominator<SCALED_EXP>(x[g]);
    auto kept = hn::Eq(x[0], x[0]);
    for (std::size_t g = 0; g < vectors; ++g) {
        float_vec lo, hi;
        rounded_ends(den[g], lo, hi);
        if (PARTIAL)
            hn::BlendedStore(lo, hn::FirstN(df, n - g * lanes), df, out + g * lanes);
        else
            hn::StoreU(lo, df, out + g * lanes);
        // Lanes past n hold 0, which passes.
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
        const bool all_kept = logistic_group<SCALED_EXP, false>(in + q, out + q, GROUP * lanes);
        if (HWY_LIKELY(all_kept))
            continue;
        for (std::size_t g = 0; g < GROUP; ++g)
            fallbacks += logistic_lanes<SCALED_EXP, false>(in + q + g * lanes, out + q + g * lanes, lanes);
    }
    // The rest as one group of fewer vectors, the last partly used, so that
    // even a short block's chains overlap.
    if (q < n && !logistic_group<SCALED_EXP, true>(in + q, out + q, n - q)) {
        for (; q + lanes <= n; q += lanes)
            fallbacks += logistic_lanes<SCALED_EXP, false>(in + q, out + q, lanes);
        if (q < n)
            fallbacks += logistic_lanes<SCALED_EXP, true>(in + q, out + q, n - q);
    }
    return fallbacks;
}

}  // namespace HWY_NAMESPACE
}  // namespace logistic_detail
HWY_AFTER_NAMESPACE();

#endif  // TRAINER_LOGISTIC_INL_H_
