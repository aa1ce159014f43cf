// The fast epoch. Each of the four products of an epoch
//
//   hidden net inputs   P x J  summed over i   (start: the bias weight)
//   output net inputs   P x K  summed over j   (start: the bias weight)
//   hidden error sums   P x J  summed over k   (start: +0)
//   weight gradients    K x J and J x I  summed over p   (start: +0)
//
// computes C(r, c) = start(c) + sum over s in order of A(r, s) * B(s, c),
// each term one fused multiply-add rounded to single precision, in register
// tiles of MR x NR sums that run along s in chunks of KC and store their
// sums between chunks. B is packed into panels of NR columns interleaved
// along s; A is read in place where its rows are contiguous, else packed
// into panels of MR rows. Lanes hold neighbouring columns and a sum is never
// split between threads, so nothing changes the order of any sum.
//
// One parallel region per epoch, with at most three barriers:
//   1. pack the weights for the three per-pattern products (small ones are
//      packed before the region, without this barrier);
//   2. per block of patterns, one thread runs all three products, the
//      activations and error terms, and packs its patterns' share of the
//      gradient operands (the patterns are the summed index there);
//   3. per tile of gradient sums, one thread finishes the sums and moves
//      those weights; the bias sums are split over threads by column.
#include "fast_epoch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <omp.h>

#include "epoch.h"
#include "epoch_body.h"
#include "fast_epoch_plan.h"
#include "signals.h"
#include "team_size.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fast_epoch.cpp"
#include "simd_targets.h"
#include <hwy/foreach_target.h> // IWYU pragma: keep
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
constexpr int LANES = SIMD_FMA ? static_cast<int>(hn::MaxLanes(float_tag())) : 8;
constexpr int NR = 2 * LANES;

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

// Rows p0..p1 of the packed panels of width W over the columns of the
// P x n matrix m, which is the summed index: panel j holds m[p][j*W + q]
// at out[(j*t + p)*W + q]. Full panels copy a fixed width (no call per
// row); only the last may be partial.
template <int W>
void pack_pattern_rows(const matrix m, int p0, int p1, int n, int t, float* out)
{
    for (int j = 0; j < panels(n, W); ++j) {
        const int c0 = j * W, cols = std::min(W, n - c0);
        float* base = out + static_cast<std::size_t>(j) * t * W;
        for (int p = p0; p < p1; ++p) {
            float* dst = base + static_cast<std::size_t>(p) * W;
            const float* src = m[p] + c0;
            if (cols == W) {
                for (int q = 0; q < W; ++q)
                    dst[q] = src[q];
            } else {
                for (int q = 0; q < W; ++q)
                    dst[q] = q < cols ? src[q] : 0.0f;
            }
        }
    }
}

// One MR x NR tile of sums over kc terms. A's MR values for term s are
// ap[s * MR + r] when packed (ars == 0), else ap[r * ars + s] straight from
// its rows. start: the sums' start values (one row, used for every row);
// null: carry on from the sums in c.
template <bool PACKED_A>
HWY_INLINE void tile_simd(int kc, const float* HWY_RESTRICT ap, std::size_t ars, const float* HWY_RESTRICT bp,
                          std::size_t brs,
                          float* HWY_RESTRICT c, std::size_t crs, const float* HWY_RESTRICT start)
{
    const float_tag d;
    using V = hn::Vec<float_tag>;
    V c00, c01, c10, c11, c20, c21, c30, c31, c40, c41, c50, c51;
    if (start != nullptr) {
        const V s0 = hn::Load(d, start), s1 = hn::Load(d, start + LANES);
        c00 = c10 = c20 = c30 = c40 = c50 = s0;
        c01 = c11 = c21 = c31 = c41 = c51 = s1;
    } else {
        c00 = hn::Load(d, c + 0 * crs), c01 = hn::Load(d, c + 0 * crs + LANES);
        c10 = hn::Load(d, c + 1 * crs), c11 = hn::Load(d, c + 1 * crs + LANES);
        c20 = hn::Load(d, c + 2 * crs), c21 = hn::Load(d, c + 2 * crs + LANES);
        c30 = hn::Load(d, c + 3 * crs), c31 = hn::Load(d, c + 3 * crs + LANES);
        c40 = hn::Load(d, c + 4 * crs), c41 = hn::Load(d, c + 4 * crs + LANES);
        c50 = hn::Load(d, c + 5 * crs), c51 = hn::Load(d, c + 5 * crs + LANES);
    }
    const float* a0 = ap;
    const float* a1 = ap + ars;
    const float* a2 = ap + 2 * ars;
    const float* a3 = ap + 3 * ars;
    const float* a4 = ap + 4 * ars;
    const float* a5 = ap + 5 * ars;
    for (int s = 0; s < kc; ++s) {
        const V b0 = hn::Load(d, bp), b1 = hn::Load(d, bp + LANES);
        V a = hn::Set(d, PACKED_A ? ap[0] : a0[s]);
        c00 = hn::MulAdd(a, b0, c00), c01 = hn::MulAdd(a, b1, c01);
        a = hn::Set(d, PACKED_A ? ap[1] : a1[s]);
        c10 = hn::MulAdd(a, b0, c10), c11 = hn::MulAdd(a, b1, c11);
        a = hn::Set(d, PACKED_A ? ap[2] : a2[s]);
        c20 = hn::MulAdd(a, b0, c20), c21 = hn::MulAdd(a, b1, c21);
        a = hn::Set(d, PACKED_A ? ap[3] : a3[s]);
        c30 = hn::MulAdd(a, b0, c30), c31 = hn::MulAdd(a, b1, c31);
        a = hn::Set(d, PACKED_A ? ap[4] : a4[s]);
        c40 = hn::MulAdd(a, b0, c40), c41 = hn::MulAdd(a, b1, c41);
        a = hn::Set(d, PACKED_A ? ap[5] : a5[s]);
        c50 = hn::MulAdd(a, b0, c50), c51 = hn::MulAdd(a, b1, c51);
        if (PACKED_A)
            ap += MR;
        bp += brs;
    }
    hn::Store(c00, d, c + 0 * crs), hn::Store(c01, d, c + 0 * crs + LANES);
    hn::Store(c10, d, c + 1 * crs), hn::Store(c11, d, c + 1 * crs + LANES);
    hn::Store(c20, d, c + 2 * crs), hn::Store(c21, d, c + 2 * crs + LANES);
    hn::Store(c30, d, c + 3 * crs), hn::Store(c31, d, c + 3 * crs + LANES);
    hn::Store(c40, d, c + 4 * crs), hn::Store(c41, d, c + 4 * crs + LANES);
    hn::Store(c50, d, c + 5 * crs), hn::Store(c51, d, c + 5 * crs + LANES);
}

// The same tile with std::fma, for targets without a vector fused
// multiply-add.
HWY_INLINE void tile_scalar(int kc, const float* ap, std::size_t ars, const float* bp, std::size_t brs, float* c,
                            std::size_t crs,
                            const float* start)
{
    float acc[MR][NR];
    for (int r = 0; r < MR; ++r)
        for (int j = 0; j < NR; ++j)
            acc[r][j] = start != nullptr ? start[j] : c[r * crs + j];
    for (int s = 0; s < kc; ++s) {
        for (int r = 0; r < MR; ++r)
            for (int j = 0; j < NR; ++j)
                acc[r][j] = std::fma(ars == 0 ? ap[r] : ap[r * ars + s], bp[j], acc[r][j]);
        if (ars == 0)
            ap += MR;
        bp += brs;
    }
    for (int r = 0; r < MR; ++r)
        for (int j = 0; j < NR; ++j)
            c[r * crs + j] = acc[r][j];
}

// One product's operands and result, for run_tiles.
struct tile_args {
    int t = 0;                     // terms of each sum
    const float* a_rows = nullptr; // A(r, s) = a_rows[r * ars + s] for panels below direct_panels
    std::size_t ars = 0;
    int direct_panels = 0;
    const float* a_pack = nullptr; // panel i >= direct_panels at a_pack + (i - direct_panels) * t * MR
    const float* b_pack = nullptr; // panel j at b_pack + j * t * NR, unless b_rows:
    const float* b_rows = nullptr; // B(s, q) = b_rows[s * brs + q], rows padded to whole panels
    std::size_t brs = 0;
    const float* start = nullptr;  // panel j's start values at start + j * NR
    float* c = nullptr;            // C(r, q) at c[r * crs + q]
    std::size_t crs = 0;
};

// All terms of the sums of A panels [i0, i1) x B panels [j0, j1).
void run_tiles(const tile_args& g, int i0, int i1, int j0, int j1)
{
    const std::size_t t = static_cast<std::size_t>(g.t);
    for (int s0 = 0; s0 < g.t; s0 += KC) {
        const int kc = std::min(KC, g.t - s0);
        for (int j = j0; j < j1; ++j) {
            const float* bp = g.b_rows != nullptr ? g.b_rows + static_cast<std::size_t>(s0) * g.brs + j * NR
                                                  : g.b_pack + j * t * NR + static_cast<std::size_t>(s0) * NR;
            const std::size_t brs = g.b_rows != nullptr ? g.brs : NR;
            const float* start = s0 == 0 ? g.start + j * NR : nullptr;
            for (int i = i0; i < i1; ++i) {
                float* c = g.c + static_cast<std::size_t>(i) * MR * g.crs + static_cast<std::size_t>(j) * NR;
                if (i < g.direct_panels) {
                    const float* ap = g.a_rows + static_cast<std::size_t>(i) * MR * g.ars + s0;
                    if constexpr (SIMD_FMA)
                        tile_simd<false>(kc, ap, g.ars, bp, brs, c, g.crs, start);
                    else
                        tile_scalar(kc, ap, g.ars, bp, brs, c, g.crs, start);
                } else {
                    const float* ap = g.a_pack + (i - g.direct_panels) * t * MR + static_cast<std::size_t>(s0) * MR;
                    if constexpr (SIMD_FMA)
                        tile_simd<true>(kc, ap, 0, bp, brs, c, g.crs, start);
                    else
                        tile_scalar(kc, ap, 0, bp, brs, c, g.crs, start);
                }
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

// Packs rows first .. r1 - 1 of m (t columns) as one A panel, zero rows
// below them up to MR.
void pack_partial_panel(const matrix m, int first, int r1, int t, float* out)
{
    for (int s = 0; s < t; ++s)
        for (int r = 0; r < MR; ++r)
            out[static_cast<std::size_t>(s) * MR + r] = first + r < r1 ? m[first + r][s] : 0.0f;
}

// Step 2 for patterns [r0, r1): the three per-pattern products and
// their activations and error terms, then this block's rows of the
// gradient operands.
void pattern_block(network& n, const epoch_plan& pl, int r0, int r1, float* space)
{
    const int m = r1 - r0, mp = panels(m, MR), full = m / MR;
    float* c_hid = space;
    float* c_out = c_hid + static_cast<std::size_t>(mp) * MR * pl.rs_h;
    float* a_part = c_out + static_cast<std::size_t>(mp) * MR * pl.rs_o;

    tile_args g;
    g.direct_panels = full;
    g.a_pack = a_part;

    // Hidden net inputs and activations.
    g.t = pl.ni, g.a_rows = n.input[r0], g.ars = static_cast<std::size_t>(pl.s_in);
    g.b_pack = scratch.hidden_b.data, g.start = scratch.hidden_start.data;
    g.c = c_hid, g.crs = pl.rs_h;
    if (full < mp)
        pack_partial_panel(n.input, r0 + full * MR, r1, pl.ni, a_part);
    run_tiles(g, 0, mp, 0, panels(pl.nh, NR));
    if (pl.rs_h == static_cast<std::size_t>(pl.nh) && pl.s_hid == pl.nh) {
        // Rows without padding on both sides: the block as one run.
        activations(c_hid, n.hidden_act[r0], pl.nh * m);
    } else {
        for (int p = r0; p < r1; ++p)
            activations(c_hid + (p - r0) * pl.rs_h, n.hidden_act[p], pl.nh);
    }

    // Output net inputs, activations and error terms.
    g.t = pl.nh, g.a_rows = n.hidden_act[r0], g.ars = static_cast<std::size_t>(pl.s_hid);
    g.b_pack = scratch.out_b.data, g.start = scratch.out_start.data;
    g.c = c_out, g.crs = pl.rs_o;
    if (full < mp)
        pack_partial_panel(n.hidden_act, r0 + full * MR, r1, pl.nh, a_part);
    run_tiles(g, 0, mp, 0, panels(pl.no, NR));
    const std::size_t no = static_cast<std::size_t>(pl.no), rows = static_cast<std::size_t>(m);
    if (no % hn::Lanes(hn::ScalableTag<double>()) != 0 && rows * no <= static_cast<std::size_t>(mp) * MR * pl.rs_h) {
        // Fewer outputs than whole vectors: the block's net inputs closed
        // up into one run (each row moves down, never over a row not yet
        // moved), their logistic in one call into the spent hidden net
        // inputs' space, then out to the rows.
        for (std::size_t r = 1; r < rows; ++r)
            std::memmove(c_out + r * no, c_out + r * pl.rs_o, no * sizeof(float));
        activations(c_out, c_hid, pl.no * m);
        for (int p = r0; p < r1; ++p)
            std::memcpy(n.out_act[p], c_hid + static_cast<std::size_t>(p - r0) * no, no * sizeof(float));
    } else {
        for (int p = r0; p < r1; ++p)
            activations(c_out + (p - r0) * pl.rs_o, n.out_act[p], pl.no);
    }
    for (int p = r0; p < r1; ++p) {
        const float* o = n.out_act[p];
        float* od = n.out_delta[p];
        const float* tg = n.target[p];
        for (int k = 0; k < pl.no; ++k)
            od[k] = output_error_term(tg[k], o[k]);
    }

    // Hidden error sums (weights as at the start of the epoch) and terms;
    // the hidden net inputs are spent, so their space takes the sums.
    g.t = pl.no, g.a_rows = n.out_delta[r0], g.ars = static_cast<std::size_t>(pl.s_out);
    g.b_pack = scratch.out_t_b.data, g.start = scratch.zero.data;
    g.c = c_hid, g.crs = pl.rs_h;
    if (full < mp)
        pack_partial_panel(n.out_delta, r0 + full * MR, r1, pl.no, a_part);
    run_tiles(g, 0, mp, 0, panels(pl.nh, NR));
    for (int p = r0; p < r1; ++p) {
        const float* sum = c_hid + (p - r0) * pl.rs_h;
        const float* h = n.hidden_act[p];
        float* hd = n.hidden_delta[p];
        for (int j = 0; j < pl.nh; ++j)
            hd[j] = hidden_error_term(h[j], sum[j]);
    }

    // This block's terms of the gradient sums.
    pack_pattern_rows<MR>(n.out_delta, r0, r1, pl.no, pl.np, scratch.out_grad_a.data);
    if (!pl.hidden_act_in_place)
        pack_pattern_rows<NR>(n.hidden_act, r0, r1, pl.nh, pl.np, scratch.out_grad_b.data);
    pack_pattern_rows<MR>(n.hidden_delta, r0, r1, pl.nh, pl.np, scratch.hidden_grad_a.data);
    if (!pl.input_in_place)
        pack_pattern_rows<NR>(n.input, r0, r1, pl.ni, pl.np, scratch.hidden_grad_b.data);
}

// Tile `tile` of a gradient product (rows: m units, columns: n units of
// the layer below, summed over the patterns), then the changes of those
// weights.
void gradient_tile(const tile_args& g, int tile, int tile_m, int tile_n, int tiles_n, int m, int n, matrix w,
                   matrix dw, float alpha, float eta)
{
    const int i0 = tile / tiles_n * tile_m, j0 = tile % tiles_n * tile_n;
    const int i1 = std::min(panels(m, MR), i0 + tile_m), j1 = std::min(panels(n, NR), j0 + tile_n);
    run_tiles(g, i0, i1, j0, j1);
    const int c0 = j0 * NR, c1 = std::min(n, j1 * NR);
    for (int r = i0 * MR; r < std::min(m, i1 * MR); ++r) {
        const float* sum = g.c + r * g.crs;
        for (int c = c0; c < c1; ++c)
            change_weight(w[r][c], dw[r][c], g.t > 0 ? sum[c] : 0.0f, alpha, eta);
    }
}

// sum[c] = the sum over p in order of m[p][c0 + c], for c < cols (at most
// BIAS_GROUP), from +0; lanes hold neighbouring columns. The patterns are the
// outer loop, so that each row is read once: a pass over all rows per vector
// of columns would read a large delta matrix from memory again each time.
void column_sums(const matrix m, int np, int c0, int cols, float* sum)
{
    const float_tag d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    HWY_ALIGN float part[BIAS_GROUP + HWY_MAX_BYTES / sizeof(float)] = {};
    const int whole = cols - cols % lanes;
    const auto tail = hn::FirstN(d, static_cast<std::size_t>(cols - whole));
    for (int p = 0; p < np; ++p) {
        const float* row = m[p] + c0;
        for (int c = 0; c < whole; c += lanes)
            hn::Store(hn::Add(hn::LoadU(d, row + c), hn::Load(d, part + c)), d, part + c);
        if (whole < cols)
            hn::Store(hn::Add(hn::MaskedLoad(tail, d, row + whole), hn::Load(d, part + whole)), d, part + whole);
    }
    std::memcpy(sum, part, static_cast<std::size_t>(cols) * sizeof(float));
}

// The packed weights of the per-pattern products come in this many panels:
// hidden_w by hidden units, out_w by outputs, and out_w by hidden units.
int weight_panels(const epoch_plan& pl)
{
    return 2 * panels(pl.nh, NR) + panels(pl.no, NR);
}

void pack_weight_panel(const network& n, const epoch_plan& pl, int part)
{
    const int hp = panels(pl.nh, NR), op = panels(pl.no, NR);
    if (part < hp)
        pack_b_panel(n.hidden_w[0], 1, pl.s_hw, pl.ni, pl.nh, NR, part, scratch.hidden_b.data);
    else if (part < hp + op)
        pack_b_panel(n.out_w[0], 1, pl.s_ow, pl.nh, pl.no, NR, part - hp, scratch.out_b.data);
    else
        pack_b_panel(n.out_w[0], pl.s_ow, 1, pl.no, pl.nh, NR, part - hp - op, scratch.out_t_b.data);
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
    const int block_rows = BLOCK_PANELS * MR;
#pragma omp for schedule(dynamic, 1)
    for (int b = 0; b < pl.blocks; ++b)
        pattern_block(n, pl, b * block_rows, std::min(pl.np, (b + 1) * block_rows),
                      scratch.threads.data + static_cast<std::size_t>(omp_get_thread_num()) * scratch.thread_floats);

    // 3. Bias sums by groups of columns, then the gradient tiles. Each
    // column's sum runs over the patterns in order.
#pragma omp for schedule(static) nowait
    for (int group = 0; group < panels(pl.no, BIAS_GROUP) + panels(pl.nh, BIAS_GROUP); ++group) {
        const bool out = group < panels(pl.no, BIAS_GROUP);
        const int c0 = (out ? group : group - panels(pl.no, BIAS_GROUP)) * BIAS_GROUP;
        const int cols = std::min(BIAS_GROUP, (out ? pl.no : pl.nh) - c0);
        const matrix delta = out ? n.out_delta : n.hidden_delta;
        float sum[BIAS_GROUP];
        column_sums(delta, pl.np, c0, cols, sum);
        for (int c = 0; c < cols; ++c) {
            if (out)
                change_weight(n.out_w[c0 + c][pl.nh], n.out_dw[c0 + c][pl.nh], sum[c], n.alpha, n.eta);
            else
                change_weight(n.hidden_w[c0 + c][pl.ni], n.hidden_dw[c0 + c][pl.ni], sum[c], n.alpha, n.eta);
        }
    }

    tile_args go;
    go.t = pl.np, go.a_pack = scratch.out_grad_a.data, go.b_pack = scratch.out_grad_b.data;
    if (pl.hidden_act_in_place && pl.np > 0)
        go.b_rows = n.hidden_act[0], go.brs = static_cast<std::size_t>(pl.s_hid);
    go.start = scratch.zero.data, go.c = scratch.out_grad.data, go.crs = pl.rs_h;
    tile_args gh;
    gh.t = pl.np, gh.a_pack = scratch.hidden_grad_a.data, gh.b_pack = scratch.hidden_grad_b.data;
    if (pl.input_in_place && pl.np > 0)
        gh.b_rows = n.input[0], gh.brs = static_cast<std::size_t>(pl.s_in);
    gh.start = scratch.zero.data, gh.c = scratch.hidden_grad.data;
    gh.crs = static_cast<std::size_t>(panels(pl.ni, NR)) * NR;
    // Tiles of unequal size: handed out one at a time.
#pragma omp for schedule(dynamic, 1)
    for (int tile = 0; tile < pl.hid_tiles + pl.out_tiles; ++tile) {
        if (tile < pl.hid_tiles)
            gradient_tile(gh, tile, pl.hid_tile_m, pl.hid_tile_n, pl.hid_tiles_n, pl.nh, pl.ni, n.hidden_w, n.hidden_dw,
                          n.alpha, n.eta);
        else
            gradient_tile(go, tile - pl.hid_tiles, pl.out_tile_m, pl.out_tile_n, pl.out_tiles_n, pl.no, pl.nh, n.out_w,
                          n.out_dw, n.alpha, n.eta);
    }
}

} // namespace

void run_epoch_target(network& n)
{
    const long connections = static_cast<long>(n.nhidden) * (n.ninputs + 1) +
                             static_cast<long>(n.noutputs) * (n.nhidden + 1);
    if (static_cast<long>(n.npatterns) * connections < SMALL_EPOCH_WORK) {
        // Compiled here, per target, so std::fma is one instruction where
        // the target has it.
        literal_epoch(n);
        return;
    }
    const epoch_plan pl = plan_epoch(n, NR);
    prepare_scratch(n, pl);

    const auto start = std::chrono::steady_clock::now();
    if (!pl.pack_in_team)
        for (int part = 0; part < weight_panels(pl); ++part)
            pack_weight_panel(n, pl, part);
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
    team_epoch_done(team, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

const char* target_name()
{
    return hwy::TargetName(HWY_TARGET);
}

} // namespace HWY_NAMESPACE
} // namespace fast_epoch_detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace fast_epoch_detail {
HWY_EXPORT(run_epoch_target);
HWY_EXPORT(target_name);
} // namespace fast_epoch_detail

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
