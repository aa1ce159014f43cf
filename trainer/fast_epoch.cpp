// The fast epoch. Each of the five products of an epoch
//
//   hidden net inputs   P x J      summed over i   (start: the bias weight)
//   output net inputs   P x K      summed over j   (start: the bias weight)
//   hidden error sums   P x J      summed over k   (start: +0)
//   output gradients    J x K      summed over p   (start: +0)
//   hidden gradients    (I+1) x J  summed over p   (start: +0)
//
// computes C(r, c) = start(c) + sum over s in order of A(r, s) * B(s, c),
// each term one fused multiply-add rounded to single precision, in register
// tiles of MR x NR sums that run along s in chunks of KC and store their
// sums between chunks. B is read NR columns a term, from packed panels or
// from the rows of a matrix (a chunk copied into L1 first where its rows
// would thrash the cache); A either along its rows or MR values a term (a
// panel, or the rows of a matrix whose columns A's rows are). Lanes hold
// neighbouring columns and a sum is never split between threads, so nothing
// changes the order of any sum.
//
// As each tile of the per-pattern products completes, its activations or
// error terms are computed from the sums just stored (still in L1) straight
// into the network's rows and beside them in the layout a gradient reads:
// the output gradients are taken transposed (hidden units x outputs), A the
// hidden activations as panels, B the output error terms' rows in place;
// the hidden gradients read the hidden error terms as B panels, and the
// input packed once per network as their A panels (on one thread, where
// each block adds its own terms, the block's input rows themselves for the
// panels of inputs alone, still in the caches from its net inputs). The
// hidden bias sums are the hidden gradients' last row: the packed input
// carries a constant 1 there, and fma(1, d, S) is d + S rounded once, the
// bias sum's own step. The output bias sums are column sums of their own.
//
// One parallel region per epoch, with at most three barriers:
//   1. pack the weights for the three per-pattern products (small ones are
//      packed before the region, without this barrier);
//   2. per block of patterns, one thread runs all three products, each
//      tile finished into activations or error terms at once;
//   3. per tile of gradient sums, one thread finishes the sums (and moves
//      the output weights, whole cache lines of each row a tile);
//   4. the hidden weights move, by whole cache lines of each row.
#include "fast_epoch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <hwy/cache_control.h>
#include <omp.h>

#include "epoch_arithmetic.h"
#include "epoch_body.h"
#include "fast_epoch_plan.h"
#include "memory_stop.h"
#include "signals.h"
#include "team_size.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fast_epoch.cpp"
#include "simd_targets.h"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "logistic-inl.h"

HWY_BEFORE_NAMESPACE();
namespace fast_epoch_detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
namespace {

// Whether hn::MulAdd is one fused multiply-add (rounded once) on this
// target; elsewhere the tiles use std::fma.
constexpr bool SIMD_FMA = HWY_NATIVE_FMA != 0;

using float_tag = hn::ScalableTag<float>;
using double_tag = hn::ScalableTag<double>;
using half_tag = hn::Rebind<float, double_tag>;  // the floats of one double vector
constexpr int LANES = SIMD_FMA ? static_cast<int>(hn::MaxLanes(float_tag())) : 8;

// A register tile of ROWS x VECTORS vectors of sums.
template <int ROWS, int VECTORS>
struct tile_shape {
    static constexpr int MR = ROWS, NV = VECTORS, NR = VECTORS * LANES;
};
// Every product but the output net inputs and gradients of networks with
// at most one vector of outputs: 12 sums in registers, each B vector used
// 6 times.
using wide = tile_shape<6, 2>;
// Those two: one vector of columns, so that the output gradients' B,
// out_delta's rows (strides multiples of 16 floats), is read in place; as
// many rows as a vector has lanes (16 sums on AVX-512, which has the 32
// registers), so that a wide tile's columns are whole A panels of them.
using narrow = tile_shape<(LANES < 16 ? LANES : 16), 1>;
constexpr int MR = wide::MR, NR = wide::NR;
static_assert(BLOCK_ROWS % wide::MR == 0 && BLOCK_ROWS % narrow::MR == 0, "blocks of patterns are whole tiles");

// Panel j of nr columns of B(s, c) = m[s * rs + c * cs], s < t, c < n,
// zero-padded: B(s, j*nr + q) at out[(j*t + s)*nr + q].
void pack_b_panel(const float* m, std::ptrdiff_t rs, std::ptrdiff_t cs, int t, int n, int nr, int j, float* out)
{
    const int c0 = j * nr, cols = std::min(nr, n - c0);
    float* base = out + static_cast<std::size_t>(j) * t * nr;
    for (int s = 0; s < t; ++s) {
        float* dst = base + static_cast<std::size_t>(s) * nr;
        const float* src = m + s * rs + c0 * cs;
        int q = 0;
        for (; q < cols; ++q)
            dst[q] = src[q * cs];
        for (; q < nr; ++q)
            dst[q] = 0.0f;
    }
}

// One MR x NR tile of sums over kc terms (S's sizes). A's MR values for
// term s are ap[s * ars + r] (COLUMNS: the MR values of a term side by
// side), else ap[r * ars + s] along its rows; B's NR values are
// bp[s * brs + q]. C(r, q) is c[r * crs + q]. start: the sums' start values
// (one row, used for every row); null: carry on from the sums in c.
template <class S, bool COLUMNS>
HWY_INLINE void tile_simd(int kc, const float* HWY_RESTRICT ap, std::size_t ars, const float* HWY_RESTRICT bp,
                          std::size_t brs, float* HWY_RESTRICT c, std::size_t crs, const float* HWY_RESTRICT start)
{
    const float_tag d;
    using V = hn::Vec<float_tag>;
    V acc[S::MR][S::NV];
    HWY_UNROLL(16)
    for (int r = 0; r < S::MR; ++r) {
        HWY_UNROLL(4)
        for (int v = 0; v < S::NV; ++v)
            acc[r][v] = hn::Load(d, (start != nullptr ? start : c + r * crs) + v * LANES);
    }
    for (int s = 0; s < kc; ++s) {
        V b[S::NV];
        HWY_UNROLL(4)
        for (int v = 0; v < S::NV; ++v)
            b[v] = hn::Load(d, bp + v * LANES);
        HWY_UNROLL(16)
        for (int r = 0; r < S::MR; ++r) {
            const V a = hn::Set(d, COLUMNS ? ap[r] : ap[r * ars + s]);
            HWY_UNROLL(4)
            for (int v = 0; v < S::NV; ++v)
                acc[r][v] = hn::MulAdd(a, b[v], acc[r][v]);
        }
        if (COLUMNS)
            ap += ars;
        bp += brs;
    }
    HWY_UNROLL(16)
    for (int r = 0; r < S::MR; ++r) {
        HWY_UNROLL(4)
        for (int v = 0; v < S::NV; ++v)
            hn::Store(acc[r][v], d, c + r * crs + v * LANES);
    }
}

// The same tile with std::fma, for targets without a vector fused
// multiply-add.
template <class S, bool COLUMNS>
HWY_INLINE void tile_scalar(int kc, const float* ap, std::size_t ars, const float* bp, std::size_t brs, float* c,
                            std::size_t crs, const float* start)
{
    float acc[S::MR][S::NR];
    for (int r = 0; r < S::MR; ++r)
        for (int j = 0; j < S::NR; ++j)
            acc[r][j] = start != nullptr ? start[j] : c[r * crs + j];
    for (int s = 0; s < kc; ++s) {
        for (int r = 0; r < S::MR; ++r)
            for (int j = 0; j < S::NR; ++j)
                acc[r][j] = std::fma(COLUMNS ? ap[r] : ap[r * ars + s], bp[j], acc[r][j]);
        if (COLUMNS)
            ap += ars;
        bp += brs;
    }
    for (int r = 0; r < S::MR; ++r)
        for (int j = 0; j < S::NR; ++j)
            c[r * crs + j] = acc[r][j];
}

// dst[q] = src[q] for q < count: a tile's row, mostly a few whole vectors,
// where a call of memcpy would cost more than the copy.
HWY_INLINE void copy_floats(float* HWY_RESTRICT dst, const float* HWY_RESTRICT src, int count)
{
    const float_tag d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    int q = 0;
    for (; q + lanes <= count; q += lanes)
        hn::StoreU(hn::LoadU(d, src + q), d, dst + q);
    if (q < count) {
        const auto used = hn::FirstN(d, static_cast<std::size_t>(count - q));
        hn::BlendedStore(hn::MaskedLoad(used, d, src + q), used, d, dst + q);
    }
}

// One product's operands and result, for run_tiles.
struct tile_args {
    int t = 0;                      // terms of each sum
    const float* a_rows = nullptr;  // A(r, s) = a_rows[r * ars + s] for panels below direct_panels
    std::size_t ars = 0;
    int direct_panels = 0;
    const float* a_pack = nullptr;  // panel i >= direct_panels at a_pack + (i - direct_panels) * a_panel,
    std::size_t a_panel = 0;        // term s's MR values a_step apart
    std::size_t a_step = 0;
    const float* b = nullptr;  // B(s, j * NR + q) = b[j * b_panel + s * b_step + q]
    std::size_t b_panel = 0, b_step = 0;
    const float* start = nullptr;  // panel j's start values at start + j * NR
    float* c = nullptr;            // tile (i, j) at c + i * c_i + j * c_j, its rows crs apart
    std::size_t c_i = 0, c_j = 0, crs = 0;
};

// Where the gradients' operands of patterns from `first` on are kept: the
// hidden activations as A panels of narrow::MR units, the hidden error
// terms as B panels of NR units, `rows` patterns a panel. The whole
// epoch's (first 0), or on one thread a block's own, reused by every block.
struct gradient_operands {
    float* act_a = nullptr;    // panel q, pattern p at act_a + (q * rows + p - first) * narrow::MR
    float* delta_b = nullptr;  // panel j, pattern p at delta_b + (j * rows + p - first) * NR
    std::size_t rows = 0;
    int first = 0;
};

// The whole epoch's gradient operands, in the buffers of all patterns.
gradient_operands epoch_operands(const epoch_plan& pl)
{
    gradient_operands ops;
    ops.act_a = scratch.hidden_act_a.data, ops.delta_b = scratch.hidden_delta_b.data;
    ops.rows = static_cast<std::size_t>(pl.np_rows);
    return ops;
}

// All terms of the sums of A panels [i0, i1) x B panels [j0, j1) in tiles
// of S; each tile, once its sums are complete, goes to finish(i, j, c) at
// once. Every sum has terms (g.t >= 1): an epoch without patterns runs as
// plain loops.
template <class S = wide, class F>
void run_tiles(const tile_args& g, int i0, int i1, int j0, int j1, F&& finish)
{
    for (int s0 = 0; s0 < g.t; s0 += KC) {
        const int kc = std::min(KC, g.t - s0);
        const bool last = s0 + kc >= g.t;
        for (int j = j0; j < j1; ++j) {
            const float* bp = g.b + j * g.b_panel + static_cast<std::size_t>(s0) * g.b_step;
            const std::size_t brs = g.b_step;
            const float* start = s0 == 0 && g.start != nullptr ? g.start + j * S::NR : nullptr;
            for (int i = i0; i < i1; ++i) {
                float* c = g.c + i * g.c_i + j * g.c_j;
                if (i < g.direct_panels) {
                    const float* ap = g.a_rows + static_cast<std::size_t>(i) * S::MR * g.ars + s0;
                    if constexpr (SIMD_FMA)
                        tile_simd<S, false>(kc, ap, g.ars, bp, brs, c, g.crs, start);
                    else
                        tile_scalar<S, false>(kc, ap, g.ars, bp, brs, c, g.crs, start);
                } else {
                    const float* ap =
                        g.a_pack + (i - g.direct_panels) * g.a_panel + static_cast<std::size_t>(s0) * g.a_step;
                    if constexpr (SIMD_FMA)
                        tile_simd<S, true>(kc, ap, g.a_step, bp, brs, c, g.crs, start);
                    else
                        tile_scalar<S, true>(kc, ap, g.a_step, bp, brs, c, g.crs, start);
                }
                if (last)
                    finish(i, j, c);
            }
        }
    }
}

// out[q] = logistic(net[q]) for q < count, as vector code with the same
// bits (trainer/logistic-inl.h).
void activations(const float* net, float* out, int count)
{
    logistic_detail::HWY_NAMESPACE::logistic_block(net, out, count);
}

// d[q] = term(x[q], y[q]) for q < count, and the same into d2 unless it is
// null, with vector_term the same double steps in the same order on vectors
// of the two promoted to double. Stored twice rather than copied: a copy's
// wide loads of the narrow stores just made would wait for them to reach
// the cache. d2, which nothing in the epoch reads again, takes streaming
// stores (no cache lines fetched for it or evicted by it): aligned to the
// vectors, and ordered by hwy::FlushStream before other threads read it.
template <class VectorTerm, class Term>
void error_terms(const float* x, const float* y, float* d, float* d2, int count, VectorTerm vector_term, Term term)
{
    const double_tag dd;
    const half_tag df;
    const int lanes = static_cast<int>(hn::Lanes(dd));
    int q = 0;
    for (; q + lanes <= count; q += lanes) {
        const auto xd = hn::PromoteTo(dd, hn::LoadU(df, x + q));
        const auto yd = hn::PromoteTo(dd, hn::LoadU(df, y + q));
        const auto v = hn::DemoteTo(df, vector_term(xd, yd));
        hn::StoreU(v, df, d + q);
        if (d2 != nullptr)
            hn::Stream(v, df, d2 + q);
    }
    for (; q < count; ++q) {
        d[q] = term(x[q], y[q]);
        if (d2 != nullptr)
            d2[q] = d[q];
    }
}

// d[q] = output_error_term(t[q], a[q]) for q < count, or
// cross_entropy_error_term.
void output_terms(const float* t, const float* a, float* d, int count, bool cross_entropy)
{
    if (cross_entropy) {
        const auto term = [](auto td, auto ad) { return hn::Sub(td, ad); };
        error_terms(t, a, d, nullptr, count, term, cross_entropy_error_term);
        return;
    }
    const auto term = [](auto td, auto ad) {
        return hn::Mul(hn::Mul(hn::Sub(td, ad), ad), hn::Sub(hn::Set(double_tag(), 1.0), ad));
    };
    error_terms(t, a, d, nullptr, count, term, output_error_term);
}

// d[q] = d2[q] = hidden_error_term(h[q], s[q]) for q < count; d2 as in
// error_terms.
void hidden_terms(const float* h, const float* s, float* d, float* d2, int count)
{
    const auto term = [](auto hd, auto sd) {
        return hn::Mul(hn::Mul(hd, sd), hn::Sub(hn::Set(double_tag(), 1.0), hd));
    };
    error_terms(h, s, d, d2, count, term, hidden_error_term);
}

// Packs rows first .. r1 - 1 of m (t columns) as one A panel of mr rows,
// zero rows below them: the same layout as a B panel of mr columns, B(s, r)
// being m[first + r][s].
void pack_partial_panel(const matrix m, int first, int r1, int t, int mr, float* out)
{
    pack_b_panel(m[first], 1, static_cast<std::ptrdiff_t>(matrix_stride(t)), t, r1 - first, mr, 0, out);
}

// Patterns [r0, r1) of [input, 1]^T as A panels of the hidden gradients:
// A(i, p) at input_a[(i / MR * np + p) * MR + i % MR], rows past the bias
// row 0.
void pack_input_rows(const network& n, const epoch_plan& pl, int r0, int r1)
{
    const int ni = pl.ni;
    for (int q = 0; q < panels(ni + 1, MR); ++q) {
        float* base = scratch.input_a.data + static_cast<std::size_t>(q) * pl.np * MR;
        for (int p = r0; p < r1; ++p) {
            float* dst = base + static_cast<std::size_t>(p) * MR;
            for (int r = 0; r < MR; ++r) {
                const int i = q * MR + r;
                dst[r] = i < ni ? n.input[p][i] : i == ni ? 1.0f : 0.0f;
            }
        }
    }
}

// Step 2's output net inputs for patterns [r0, r1) in tiles of S, each
// finished into activations and error terms.
template <class S>
void output_block(network& n, const epoch_plan& pl, int r0, int r1, float* c_out, float* a_part, float* room)
{
    const int m = r1 - r0, mp = panels(m, S::MR), full = m / S::MR;
    const int nh = pl.nh, no = pl.no;
    const std::size_t tile = static_cast<std::size_t>(S::MR) * S::NR;
    tile_args g;
    g.direct_panels = full;
    g.a_pack = a_part, g.a_step = S::MR;
    g.c_i = tile, g.c_j = static_cast<std::size_t>(mp) * tile, g.crs = S::NR;
    g.t = nh, g.a_rows = n.hidden_act[r0], g.ars = matrix_stride(nh);
    g.b = scratch.out_b.data, g.b_panel = static_cast<std::size_t>(nh) * S::NR, g.b_step = S::NR;
    g.start = scratch.out_start.data, g.c = c_out;
    if (full < mp)
        pack_partial_panel(n.hidden_act, r0 + full * S::MR, r1, nh, S::MR, a_part);
    const int out_panels = panels(no, S::NR);
    run_tiles<S>(g, 0, mp, 0, out_panels, [&](int i, int j, const float* c) {
        const int p0 = r0 + i * S::MR, rows = std::min(S::MR, r1 - p0), c0 = j * S::NR, cols = std::min(S::NR, no - c0);
        float* act = room;
        float* tg = room + tile;
        float* dl = room + 2 * tile;
        // The tile's values closed up to rows x cols, so that the logistic
        // runs on no padding.
        const float* net = c;
        if (cols < S::NR) {
            for (int r = 0; r < rows; ++r)
                copy_floats(dl + r * cols, c + r * S::NR, cols);
            net = dl;
        }
        activations(net, act, rows * cols);
        for (int r = 0; r < rows; ++r)
            copy_floats(tg + r * cols, n.target[p0 + r] + c0, cols);
        output_terms(tg, act, dl, rows * cols, n.error == ERROR_CROSS_ENTROPY);
        for (int r = 0; r < rows; ++r) {
            const int p = p0 + r;
            copy_floats(n.out_act[p] + c0, act + r * cols, cols);
            copy_floats(n.out_delta[p] + c0, dl + r * cols, cols);
        }
    });
}

void block_gradients(network& n, const epoch_plan& pl, const gradient_operands& ops, int r0, int r1);

// Step 2 for patterns [r0, r1): the three per-pattern products, each tile
// finished into activations or error terms at once.
void pattern_block(network& n, const epoch_plan& pl, int r0, int r1, float* space)
{
    const int m = r1 - r0, mp = panels(m, MR), full = m / MR;
    const int nh = pl.nh, no = pl.no;
    const std::size_t tile = static_cast<std::size_t>(MR) * NR;
    float* c_hid = space;
    float* c_out = c_hid + BLOCK_ROWS * pl.rs_h;
    float* a_part = c_out + BLOCK_ROWS * pl.rs_o;
    float* room = a_part + pl.a_part;
    gradient_operands ops = epoch_operands(pl);
    if (pl.block_gradients) {
        ops.act_a = room + pl.room;
        ops.delta_b = ops.act_a + pl.act_rows * BLOCK_ROWS;
        ops.rows = BLOCK_ROWS, ops.first = r0;
    }
    if (pl.pack_input)
        pack_input_rows(n, pl, r0, r1);

    // Results in tiles, one after the other: tile (i, j) at (j * mp + i) * MR * NR.
    tile_args g;
    g.direct_panels = full;
    g.a_pack = a_part, g.a_step = MR;
    g.c_i = tile, g.c_j = static_cast<std::size_t>(mp) * tile, g.crs = NR;

    // Hidden net inputs and activations, into the rows and the A panels of
    // the output gradients (narrow::MR hidden units a term: NR / narrow::MR
    // whole panels a tile).
    g.t = pl.ni, g.a_rows = n.input[r0], g.ars = matrix_stride(pl.ni);
    g.b = scratch.hidden_b.data, g.b_panel = static_cast<std::size_t>(pl.ni) * NR, g.b_step = NR;
    g.start = scratch.hidden_start.data, g.c = c_hid;
    if (full < mp)
        pack_partial_panel(n.input, r0 + full * MR, r1, pl.ni, MR, a_part);
    const int hidden_panels = panels(nh, NR);
    static_assert(NR % narrow::MR == 0, "a tile's columns are whole A panels of the output gradients");
    const int grad_panels = panels(nh, narrow::MR);
    const std::size_t grad_panel = ops.rows * narrow::MR;
    run_tiles(g, 0, mp, 0, hidden_panels, [&](int i, int j, const float* c) {
        const int p0 = r0 + i * MR, rows = std::min(MR, r1 - p0), c0 = j * NR, cols = std::min(NR, nh - c0);
        activations(c, room, static_cast<int>(tile));
        for (int r = 0; r < rows; ++r) {
            std::fill(room + r * NR + cols, room + (r + 1) * NR, 0.0f);
            copy_floats(n.hidden_act[p0 + r] + c0, room + r * NR, cols);
        }
        for (int q = c0 / narrow::MR; q < std::min(grad_panels, (c0 + NR) / narrow::MR); ++q) {
            float* a = ops.act_a + q * grad_panel + static_cast<std::size_t>(p0 - ops.first) * narrow::MR;
            for (int r = 0; r < rows; ++r)
                copy_floats(a + r * narrow::MR, room + r * NR + q * narrow::MR - c0, narrow::MR);
        }
    });

    // Output net inputs, activations and error terms.
    if (pl.nr_out == narrow::NR)
        output_block<narrow>(n, pl, r0, r1, c_out, a_part, room);
    else
        output_block<wide>(n, pl, r0, r1, c_out, a_part, room);

    // Hidden error sums (weights as at the start of the epoch) and terms,
    // into the rows and the B panels of the hidden gradients (read by the
    // tiles of every hidden gradient row: packed once here rather than a
    // chunk at a time there); the hidden net inputs are spent, so their
    // space takes the sums.
    g.t = no, g.a_rows = n.out_delta[r0], g.ars = matrix_stride(no);
    g.b = scratch.out_t_b.data, g.b_panel = static_cast<std::size_t>(no) * NR, g.b_step = NR;
    g.start = scratch.zero.data, g.c = c_hid;
    if (full < mp)
        pack_partial_panel(n.out_delta, r0 + full * MR, r1, no, MR, a_part);
    run_tiles(g, 0, mp, 0, hidden_panels, [&](int i, int j, const float* c) {
        const int p0 = r0 + i * MR, rows = std::min(MR, r1 - p0), c0 = j * NR, cols = std::min(NR, nh - c0);
        float* db = ops.delta_b + (j * ops.rows + p0 - ops.first) * NR;
        for (int r = 0; r < rows; ++r) {
            hidden_terms(n.hidden_act[p0 + r] + c0, c + r * NR, db + r * NR, n.hidden_delta[p0 + r] + c0, cols);
            std::fill(db + r * NR + cols, db + (r + 1) * NR, 0.0f);
        }
    });
    if (pl.block_gradients)
        block_gradients(n, pl, ops, r0, r1);
    // The streamed hidden error terms, before the barrier.
    hwy::FlushStream();
}

// Tile `tile` of a gradient product (rows: m, columns: n, summed over the
// patterns) in tiles of S, each register tile's sums handed to
// change(r, c, sum) as soon as they are complete.
template <class S, class F>
void gradient_tile(const tile_args& g, int tile, int tile_m, int tile_n, int tiles_n, int m, int n, F&& change)
{
    const int i0 = tile / tiles_n * tile_m, j0 = tile % tiles_n * tile_n;
    const int i1 = std::min(panels(m, S::MR), i0 + tile_m), j1 = std::min(panels(n, S::NR), j0 + tile_n);
    run_tiles<S>(g, i0, i1, j0, j1, [&](int i, int j, const float* c) {
        const int rows = std::min(S::MR, m - i * S::MR), cols = std::min(S::NR, n - j * S::NR);
        for (int r = 0; r < rows; ++r)
            for (int q = 0; q < cols; ++q)
                change(i * S::MR + r, j * S::NR + q, c[r * g.crs + q]);
    });
}

// The hidden gradients' operands for patterns [p0, p0 + t): A the packed
// input, B the hidden error terms' panels; their sums carry on from the
// sums so far, or start at +0 for p0 = 0.
tile_args hidden_gradient_args(const epoch_plan& pl, const gradient_operands& ops, int p0, int t)
{
    tile_args g;
    g.t = t;
    g.a_pack = scratch.input_a.data + static_cast<std::size_t>(p0) * MR;
    g.a_panel = static_cast<std::size_t>(pl.np) * MR, g.a_step = MR;
    g.b = ops.delta_b + static_cast<std::size_t>(p0 - ops.first) * NR;
    g.b_panel = ops.rows * NR, g.b_step = NR;
    g.start = p0 == 0 ? scratch.zero.data : nullptr;
    g.c = scratch.hidden_grad.data, g.crs = pl.rs_h;
    g.c_i = MR * pl.rs_h, g.c_j = NR;
    return g;
}

// The same for the output gradients (hidden units x outputs), in narrow
// tiles: A the hidden activations' panels, B out_delta's rows in place
// (their strides are whole panels of narrow::NR).
tile_args output_gradient_args(const network& n, const epoch_plan& pl, const gradient_operands& ops, int p0, int t)
{
    using S = narrow;
    static_assert(16 % S::NR == 0, "whole B panels in every row");
    tile_args g;
    g.t = t;
    g.a_pack = ops.act_a + static_cast<std::size_t>(p0 - ops.first) * S::MR;
    g.a_panel = ops.rows * S::MR, g.a_step = S::MR;
    g.b = n.out_delta[p0], g.b_panel = S::NR, g.b_step = matrix_stride(pl.no);
    g.start = p0 == 0 ? scratch.zero.data : nullptr;
    g.c = scratch.out_grad.data, g.crs = pl.rs_og;
    g.c_i = S::MR * pl.rs_og, g.c_j = S::NR;
    return g;
}

// Output gradient tile `tile` of g; once the sums are complete (move), the
// output weights move at once (a tile owns whole cache lines of out_w's
// rows).
void output_gradients(network& n, const epoch_plan& pl, const tile_args& g, int tile, int tile_m, int tile_n,
                      int tiles_n, bool move)
{
    const float alpha = n.alpha, eta = n.eta;
    gradient_tile<narrow>(g, tile, tile_m, tile_n, tiles_n, pl.nh, pl.no, [&](int j, int k, float sum) {
        if (move)
            finish_sum(n.out_w, n.out_dw, n.out_grad, k, j, sum, alpha, eta);
    });
}

// On one thread, with gradient sums that stay in L2: the gradients' terms
// of patterns [r0, r1) right after their block, while its operands (the
// block's own, ops) are still in the caches. Blocks come in order, so every
// sum still runs over the patterns in order.
void block_gradients(network& n, const epoch_plan& pl, const gradient_operands& ops, int r0, int r1)
{
    // The hidden gradients' A panels of inputs alone straight from the
    // block's input rows, which its hidden net inputs have just brought
    // into the caches (term p's MR values side by side in row p); the last,
    // with the bias row, from the packed input.
    const tile_args gh = hidden_gradient_args(pl, ops, r0, r1 - r0);
    tile_args rows = gh;
    rows.a_pack = n.input[r0], rows.a_panel = MR, rows.a_step = matrix_stride(pl.ni);
    const int direct = pl.ni / MR, hidden_panels = panels(pl.nh, NR);
    run_tiles(rows, 0, direct, 0, hidden_panels, [](int, int, const float*) {});
    run_tiles(gh, direct, panels(pl.ni + 1, MR), 0, hidden_panels, [](int, int, const float*) {});
    const tile_args go = output_gradient_args(n, pl, ops, r0, r1 - r0);
    output_gradients(n, pl, go, 0, panels(pl.nh, narrow::MR), panels(pl.no, narrow::NR), 1, r1 == pl.np);
}

// sum[c] = the sum over p in order of m[p][c0 + c], for c < cols (at most
// BIAS_GROUP), from +0; lanes hold neighbouring columns, four vectors of
// them in registers at a time. The patterns are the inner loop, so that the
// sums stay in registers; the rows' parts they read stay in the caches for
// the next four vectors.
void column_sums(const matrix m, int np, int c0, int cols, float* sum)
{
    const float_tag d;
    using V = hn::Vec<float_tag>;
    const int lanes = static_cast<int>(hn::Lanes(d));
    for (int c = 0; c < cols; c += 4 * lanes) {
        V part[4];
        hn::Mask<float_tag> used[4];
        for (int v = 0; v < 4; ++v) {
            part[v] = hn::Zero(d);
            used[v] = hn::FirstN(d, static_cast<std::size_t>(std::clamp(cols - c - v * lanes, 0, lanes)));
        }
        for (int p = 0; p < np; ++p) {
            const float* row = m[p] + c0 + c;
            for (int v = 0; v < 4; ++v)
                part[v] = hn::Add(hn::MaskedLoad(used[v], d, row + v * lanes), part[v]);
        }
        for (int v = 0; v < 4 && c + v * lanes < cols; ++v) {
            HWY_ALIGN float out[HWY_MAX_BYTES / sizeof(float)];
            hn::Store(part[v], d, out);
            std::memcpy(sum + c + v * lanes, out,
                        static_cast<std::size_t>(std::min(lanes, cols - c - v * lanes)) * sizeof(float));
        }
    }
}

// The packed weights of the per-pattern products come in this many panels:
// hidden_w by hidden units, out_w by outputs, and out_w by hidden units.
int weight_panels(const epoch_plan& pl)
{
    return 2 * panels(pl.nh, NR) + panels(pl.no, pl.nr_out);
}

void pack_weight_panel(const network& n, const epoch_plan& pl, int part)
{
    const int hp = panels(pl.nh, NR), onr = pl.nr_out, op = panels(pl.no, onr);
    const std::ptrdiff_t s_hw = static_cast<std::ptrdiff_t>(matrix_stride(pl.ni + 1)),
                         s_ow = static_cast<std::ptrdiff_t>(matrix_stride(pl.nh + 1));
    if (part < hp)
        pack_b_panel(n.hidden_w[0], 1, s_hw, pl.ni, pl.nh, NR, part, scratch.hidden_b.data);
    else if (part < hp + op)
        pack_b_panel(n.out_w[0], 1, s_ow, pl.nh, pl.no, onr, part - hp, scratch.out_b.data);
    else
        pack_b_panel(n.out_w[0], s_ow, 1, pl.no, pl.nh, NR, part - hp - op, scratch.out_t_b.data);
}

// The whole epoch, run by every thread of the team (or by one thread
// outside any parallel region).
void epoch_team(network& n, const epoch_plan& pl)
{
    // 1. Weights for the per-pattern products, by panels; small ones were
    // packed before the team started, saving a barrier.
    if (pl.pack_in_team) {
#pragma omp for schedule(static)
        for (int part = 0; part < weight_panels(pl); ++part)
            pack_weight_panel(n, pl, part);
    }

    // 2. Per block of patterns.
#pragma omp for schedule(dynamic, 1)
    for (int b = 0; b < pl.blocks; ++b) {
        pattern_block(n, pl, b * BLOCK_ROWS, std::min(pl.np, (b + 1) * BLOCK_ROWS),
                      scratch.threads.data + static_cast<std::size_t>(omp_get_thread_num()) * scratch.thread_floats);
    }

    // 3. The output bias sums by groups of columns, then the gradient tiles;
    // every sum over the patterns in order. The hidden gradients' last row
    // is the hidden bias sums.
#pragma omp for schedule(static) nowait
    for (int group = 0; group < panels(pl.no, BIAS_GROUP); ++group) {
        const int c0 = group * BIAS_GROUP, cols = std::min(BIAS_GROUP, pl.no - c0);
        float sum[BIAS_GROUP];
        column_sums(n.out_delta, pl.np, c0, cols, sum);
        for (int c = 0; c < cols; ++c)
            finish_sum(n.out_w, n.out_dw, n.out_grad, c0 + c, pl.nh, sum[c], n.alpha, n.eta);
    }

    // The hidden gradients' tiles only sum: a tile holds a few columns of
    // many rows of hidden_w, which tiles on other threads share cache lines
    // with. Tiles of unequal size: handed out one at a time, the larger
    // kind first. (None when each block did its own share.)
    if (!pl.block_gradients) {
        const gradient_operands ops = epoch_operands(pl);
        const tile_args gh = hidden_gradient_args(pl, ops, 0, pl.np), go = output_gradient_args(n, pl, ops, 0, pl.np);
#pragma omp for schedule(dynamic, 1)
        for (int tile = 0; tile < pl.out_tiles + pl.hid_tiles; ++tile) {
            const bool out = pl.out_first ? tile < pl.out_tiles : tile >= pl.hid_tiles;
            if (out)
                output_gradients(n, pl, go, pl.out_first ? tile : tile - pl.hid_tiles, pl.out_tile_m, pl.out_tile_n,
                                 pl.out_tiles_n, true);
            else
                gradient_tile<wide>(gh, pl.out_first ? tile - pl.out_tiles : tile, pl.hid_tile_m, pl.hid_tile_n,
                                    pl.hid_tiles_n, pl.ni + 1, pl.nh, [](int, int, float) {});
        }
    }

    // 4. The hidden weights' changes by whole cache lines of each row: the
    // inputs (and the bias) in groups of CHANGE_GROUP.
    const float alpha = n.alpha, eta = n.eta;
#pragma omp for schedule(static) nowait
    for (int group = 0; group < panels(pl.ni + 1, CHANGE_GROUP); ++group) {
        const int i0 = group * CHANGE_GROUP, i1 = std::min(pl.ni + 1, i0 + CHANGE_GROUP);
        for (int j = 0; j < pl.nh; ++j)
            for (int i = i0; i < i1; ++i)
                finish_sum(n.hidden_w, n.hidden_dw, n.hidden_grad, j, i, scratch.hidden_grad.data[i * pl.rs_h + j],
                           alpha, eta);
    }
}

}  // namespace

void run_epoch_target(network& n)
{
    const long connections =
        static_cast<long>(n.nhidden) * (n.ninputs + 1) + static_cast<long>(n.noutputs) * (n.nhidden + 1);
    if (static_cast<long>(n.npatterns) * connections < SMALL_EPOCH_WORK) {
        // Compiled here, per target, so std::fma is one instruction where
        // the target has it.
        literal_epoch(n);
        return;
    }
    const bool few_outputs = n.noutputs <= narrow::NR;
    tile_sizes sizes;
    sizes.mr = MR, sizes.nr = NR;
    sizes.mr_out = few_outputs ? narrow::MR : wide::MR, sizes.nr_out = few_outputs ? narrow::NR : wide::NR;
    sizes.mr_grad = narrow::MR, sizes.nr_grad = narrow::NR;
    const epoch_plan pl = plan_epoch(n, sizes);
    prepare_scratch(n, pl);

    const auto start = std::chrono::steady_clock::now();
    if (!pl.pack_in_team)
        for (int part = 0; part < weight_panels(pl); ++part)
            pack_weight_panel(n, pl, part);
    // The runtime's loops take its memory also outside a parallel region.
    set_runtime_team(true);
    if (pl.nthreads == 1) {
        epoch_team(n, pl);
    } else {
        // Threads the team starts inherit the blocked mask, so that signals
        // go to the main thread, which unblocks them at once.
        const sigset_t mask = block_program_signals();
#pragma omp parallel num_threads(pl.nthreads)
        {
            if (omp_get_thread_num() == 0)
                restore_signal_mask(mask);
            epoch_team(n, pl);
        }
        restore_signal_mask(mask);
    }
    set_runtime_team(false);
    team_epoch_done(team, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (pl.pack_input) {
        scratch.input_of = n.serial;
        scratch.input_np = pl.np, scratch.input_ni = pl.ni, scratch.input_mr = MR;
    }
}

const char* target_name()
{
    return hwy::TargetName(HWY_TARGET);
}

}  // namespace HWY_NAMESPACE
}  // namespace fast_epoch_detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace fast_epoch_detail {
HWY_EXPORT(run_epoch_target);
HWY_EXPORT(target_name);
}  // namespace fast_epoch_detail

void run_epoch_fast(network& n)
{
    HWY_DYNAMIC_DISPATCH(fast_epoch_detail::run_epoch_target)(n);
}

int64_t fast_epoch_compiled_targets()
{
    return HWY_TARGETS;
}

const char* fast_epoch_target_name()
{
    return HWY_DYNAMIC_DISPATCH(fast_epoch_detail::target_name)();
}

#endif
