// The fast epoch. Each of the four products of an epoch
//
//   hidden net inputs   P x J  summed over i   (start: the bias weight)
//   output net inputs   P x K  summed over j   (start: the bias weight)
//   hidden error sums   P x J  summed over k   (start: +0)
//   weight gradients    K x J and J x I  summed over p   (start: +0)
//
// is one call of ordered_product: C(r, c) = start(c) + sum over s in order of
// A(r, s) * B(s, c), each term one fused multiply-add rounded to single
// precision. Both operands are first packed into panels (MR rows of A, NR
// columns of B, each interleaved along s and zero-padded), then register
// tiles of MR x NR sums run along s in chunks of KC, storing their sums in
// the result between chunks. Threads take whole tiles, so a sum is never
// split; lanes hold neighbouring columns, so they never mix either.
#ifndef TRAINER_FAST_EPOCH_SHARED
#define TRAINER_FAST_EPOCH_SHARED

#include "fast_epoch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <omp.h>

#include "epoch.h"

namespace fast_epoch_detail {

constexpr int MR = 6;      // rows of a register tile
constexpr int KC = 256;    // terms of a sum between a tile's stores
constexpr int TILE_M = 16; // panels of A per thread tile
constexpr int TILE_N = 8;  // panels of B per thread tile

struct float_buffer {
    float* data = nullptr;
    std::size_t size = 0;
};

// Packed operands, the result of the current product and its start values;
// reused by every product and every epoch, grown when a larger one comes.
struct product_scratch {
    float_buffer a_pack;
    float_buffer b_pack;
    float_buffer result;
    float_buffer start;
};

product_scratch scratch;

float* grow(float_buffer& b, std::size_t n)
{
    if (n > b.size) {
        std::free(b.data);
        const std::size_t bytes = (n * sizeof(float) + 63) / 64 * 64;
        b.data = static_cast<float*>(std::aligned_alloc(64, bytes));
        if (b.data == nullptr) {
            std::fputs("Sorry! Not enough memory for nodes\n", stderr);
            std::exit(1);
        }
        b.size = n;
    }
    return b.data;
}

void release(float_buffer& b)
{
    std::free(b.data);
    b = float_buffer{};
}

// Element (r, c) of an operand is p[r * rs + c * cs].
struct operand {
    const float* p = nullptr;
    std::ptrdiff_t rs = 0;
    std::ptrdiff_t cs = 0;
};

struct product_job {
    int m = 0, n = 0, t = 0; // C is m x n, each sum has t terms
    operand a;               // m x t
    operand b;               // t x n
    const float* start = nullptr; // start of column c at start[c * start_stride]; null: +0
    std::ptrdiff_t start_stride = 0;
};

// The layout of one product's packed operands and result.
struct product_shape {
    int nr = 0;
    int m_panels = 0, n_panels = 0;
    // Full panels of an A with contiguous rows are read in place; only the
    // others are packed.
    int direct_a_panels = 0;
    std::size_t result_stride = 0;
};

// Panel i of A: for each s, the MR values A(i*MR + r, s), zero past row m;
// stored as panel i - first of out.
void pack_a_panel(const product_job& job, int i, int first, float* out)
{
    const int r0 = i * MR;
    const int rows = std::min(MR, job.m - r0);
    float* base = out + static_cast<std::size_t>(i - first) * job.t * MR;
    for (int s = 0; s < job.t; ++s) {
        float* dst = base + static_cast<std::size_t>(s) * MR;
        const float* src = job.a.p + r0 * job.a.rs + s * job.a.cs;
        int r = 0;
        for (; r < rows; ++r)
            dst[r] = src[r * job.a.rs];
        for (; r < MR; ++r)
            dst[r] = 0.0f;
    }
}

// Panel j of B: for each s, the nr values B(s, j*nr + c), zero past column n.
void pack_b_panel(const product_job& job, int nr, int j, float* out)
{
    const int c0 = j * nr;
    const int cols = std::min(nr, job.n - c0);
    float* base = out + static_cast<std::size_t>(j) * job.t * nr;
    if (job.b.cs == 1) {
        for (int s = 0; s < job.t; ++s) {
            float* dst = base + static_cast<std::size_t>(s) * nr;
            std::memcpy(dst, job.b.p + s * job.b.rs + c0, static_cast<std::size_t>(cols) * sizeof(float));
            std::memset(dst + cols, 0, static_cast<std::size_t>(nr - cols) * sizeof(float));
        }
        return;
    }
    for (int c = 0; c < nr; ++c) {
        if (c < cols) {
            const float* src = job.b.p + (c0 + c) * job.b.cs;
            for (int s = 0; s < job.t; ++s)
                base[static_cast<std::size_t>(s) * nr + c] = src[s * job.b.rs];
        } else {
            for (int s = 0; s < job.t; ++s)
                base[static_cast<std::size_t>(s) * nr + c] = 0.0f;
        }
    }
}

// Sizes the scratch for a product and fills in the start row.
product_shape prepare_product(const product_job& job, int nr)
{
    product_shape sh;
    sh.nr = nr;
    sh.m_panels = (job.m + MR - 1) / MR;
    sh.n_panels = (job.n + nr - 1) / nr;
    sh.result_stride = static_cast<std::size_t>(sh.n_panels) * nr;
    sh.direct_a_panels = job.a.cs == 1 ? job.m / MR : 0;
    const std::size_t t = static_cast<std::size_t>(std::max(job.t, 1));
    grow(scratch.a_pack, static_cast<std::size_t>(sh.m_panels - sh.direct_a_panels + 1) * MR * t);
    grow(scratch.b_pack, sh.result_stride * t);
    grow(scratch.result, static_cast<std::size_t>(sh.m_panels) * MR * sh.result_stride);
    float* start = grow(scratch.start, sh.result_stride);
    for (std::size_t c = 0; c < sh.result_stride; ++c)
        start[c] = job.start != nullptr && c < static_cast<std::size_t>(job.n) ? job.start[c * job.start_stride] : 0.0f;
    return sh;
}

// Threads for a piece of work of this many multiply-adds.
int threads_for(long work)
{
    if (work < THREADED_PRODUCT_WORK)
        return 1;
    const long wanted = work / (THREADED_PRODUCT_WORK / 4);
    return static_cast<int>(std::min<long>(omp_get_max_threads(), wanted));
}

// logistic() of epoch.cpp, the same expression, inlined here: at small
// sizes the call is a visible share of the epoch.
inline float activation(float x)
{
    return static_cast<float>(1.0 / (std::exp(-static_cast<double>(x)) + 1.0));
}

// c := d * alpha + eta * S, rounded once; the weight moves by c.
inline void change_weight(float& w, float& d, float sum, float alpha, float eta)
{
    const float c = static_cast<float>(static_cast<double>(d) * alpha + static_cast<double>(eta) * sum);
    w = w + c;
    d = c;
}

} // namespace fast_epoch_detail

#endif // TRAINER_FAST_EPOCH_SHARED

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fast_epoch.cpp"
// Only targets with a fused multiply-add, plus the baseline (which takes
// the scalar std::fma path).
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4)
#endif
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace fast_epoch_detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
constexpr bool SIMD_FMA = true;
#else
constexpr bool SIMD_FMA = false;
#endif

using float_tag = hn::ScalableTag<float>;
constexpr int LANES = SIMD_FMA ? static_cast<int>(hn::MaxLanes(float_tag())) : 8;
constexpr int NR = 2 * LANES;

// One MR x NR tile of sums over kc terms. A's MR values for term s are
// ap[s * MR + r] when packed (ars == 0), else ap[r * ars + s] straight from
// its rows. start: the sums' start values (one row, used for every row);
// null: carry on from the sums in c.
template <bool PACKED_A>
HWY_INLINE void tile_simd(int kc, const float* HWY_RESTRICT ap, std::size_t ars, const float* HWY_RESTRICT bp,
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
        bp += NR;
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
HWY_INLINE void tile_scalar(int kc, const float* ap, std::size_t ars, const float* bp, float* c, std::size_t crs,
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
        bp += NR;
    }
    for (int r = 0; r < MR; ++r)
        for (int j = 0; j < NR; ++j)
            c[r * crs + j] = acc[r][j];
}

// Tile number `tile` of the product: TILE_M x TILE_N register tiles, all
// of their terms.
void product_tile(const product_job& job, const product_shape& sh, int tile, int tile_m, int tile_n)
{
    const int tiles_n = (sh.n_panels + tile_n - 1) / tile_n;
    const int i0 = tile / tiles_n * tile_m, j0 = tile % tiles_n * tile_n;
    const int i1 = std::min(sh.m_panels, i0 + tile_m), j1 = std::min(sh.n_panels, j0 + tile_n);
    const std::size_t t = static_cast<std::size_t>(job.t);
    for (int s0 = 0; s0 < job.t; s0 += KC) {
        const int kc = std::min(KC, job.t - s0);
        for (int j = j0; j < j1; ++j) {
            const float* bp = scratch.b_pack.data + j * t * NR + static_cast<std::size_t>(s0) * NR;
            const float* start = s0 == 0 ? scratch.start.data + j * NR : nullptr;
            for (int i = i0; i < i1; ++i) {
                float* c = scratch.result.data + static_cast<std::size_t>(i) * MR * sh.result_stride +
                           static_cast<std::size_t>(j) * NR;
                if (i < sh.direct_a_panels) {
                    const std::size_t ars = static_cast<std::size_t>(job.a.rs);
                    const float* ap = job.a.p + static_cast<std::size_t>(i) * MR * ars + s0;
                    if constexpr (SIMD_FMA)
                        tile_simd<false>(kc, ap, ars, bp, c, sh.result_stride, start);
                    else
                        tile_scalar(kc, ap, ars, bp, c, sh.result_stride, start);
                } else {
                    const float* ap = scratch.a_pack.data + (i - sh.direct_a_panels) * t * MR +
                                      static_cast<std::size_t>(s0) * MR;
                    if constexpr (SIMD_FMA)
                        tile_simd<true>(kc, ap, 0, bp, c, sh.result_stride, start);
                    else
                        tile_scalar(kc, ap, 0, bp, c, sh.result_stride, start);
                }
            }
        }
    }
}

// Runs the product into scratch.result (row stride sh.result_stride).
product_shape ordered_product(const product_job& job, int nthreads)
{
    const product_shape sh = prepare_product(job, NR);
    if (job.t == 0) {
        for (int r = 0; r < sh.m_panels * MR; ++r)
            std::memcpy(scratch.result.data + r * sh.result_stride, scratch.start.data, sh.result_stride * sizeof(float));
        return sh;
    }
    int tile_m = std::min(TILE_M, sh.m_panels), tile_n = std::min(TILE_N, sh.n_panels);
    auto tiles = [&] { return ((sh.m_panels + tile_m - 1) / tile_m) * ((sh.n_panels + tile_n - 1) / tile_n); };
    if (nthreads > 1) {
        // Enough tiles to keep every thread busy, as long as tiles stay
        // big enough to reuse their packed panels.
        while (tiles() < 3 * nthreads && (tile_m > 1 || tile_n > 1)) {
            if (tile_m > 2 * tile_n || tile_n == 1)
                tile_m = (tile_m + 1) / 2;
            else
                tile_n = (tile_n + 1) / 2;
        }
    }
    const int ntiles = tiles();
    if (nthreads <= 1) {
        for (int i = sh.direct_a_panels; i < sh.m_panels; ++i)
            pack_a_panel(job, i, sh.direct_a_panels, scratch.a_pack.data);
        for (int j = 0; j < sh.n_panels; ++j)
            pack_b_panel(job, NR, j, scratch.b_pack.data);
        for (int tile = 0; tile < ntiles; ++tile)
            product_tile(job, sh, tile, tile_m, tile_n);
        return sh;
    }
#pragma omp parallel num_threads(nthreads)
    {
#pragma omp for schedule(static)
        for (int i = sh.direct_a_panels; i < sh.m_panels; ++i)
            pack_a_panel(job, i, sh.direct_a_panels, scratch.a_pack.data);
#pragma omp for schedule(static)
        for (int j = 0; j < sh.n_panels; ++j)
            pack_b_panel(job, NR, j, scratch.b_pack.data);
#pragma omp for schedule(dynamic, 1)
        for (int tile = 0; tile < ntiles; ++tile)
            product_tile(job, sh, tile, tile_m, tile_n);
    }
    return sh;
}

// The whole epoch as plain loops, for networks too small to pay for
// packing. Compiled per target, so std::fma is one instruction where the
// target has it.
void small_epoch(network& n)
{
    const int np = n.npatterns, ni = n.ninputs, nh = n.nhidden, no = n.noutputs;
    for (int p = 0; p < np; ++p) {
        const float* x = n.input[p];
        float* h = n.hidden_act[p];
        float* o = n.out_act[p];
        float* od = n.out_delta[p];
        float* hd = n.hidden_delta[p];
        const float* tg = n.target[p];
        for (int j = 0; j < nh; ++j) {
            const float* w = n.hidden_w[j];
            float net = w[ni];
            for (int i = 0; i < ni; ++i)
                net = std::fma(w[i], x[i], net);
            h[j] = activation(net);
        }
        for (int k = 0; k < no; ++k) {
            const float* w = n.out_w[k];
            float net = w[nh];
            for (int j = 0; j < nh; ++j)
                net = std::fma(w[j], h[j], net);
            const double a = activation(net);
            o[k] = static_cast<float>(a);
            od[k] = static_cast<float>((static_cast<double>(tg[k]) - a) * a * (1.0 - a));
        }
        for (int j = 0; j < nh; ++j) {
            float s = 0.0f;
            for (int k = 0; k < no; ++k)
                s = std::fma(od[k], n.out_w[k][j], s);
            const double a = h[j];
            hd[j] = static_cast<float>(a * s * (1.0 - a));
        }
    }
    for (int k = 0; k < no; ++k) {
        float* w = n.out_w[k];
        float* dw = n.out_dw[k];
        float sum = 0.0f;
        for (int p = 0; p < np; ++p)
            sum = n.out_delta[p][k] + sum;
        change_weight(w[nh], dw[nh], sum, n.alpha, n.eta);
        for (int j = 0; j < nh; ++j) {
            sum = 0.0f;
            for (int p = 0; p < np; ++p)
                sum = std::fma(n.out_delta[p][k], n.hidden_act[p][j], sum);
            change_weight(w[j], dw[j], sum, n.alpha, n.eta);
        }
    }
    for (int j = 0; j < nh; ++j) {
        float* w = n.hidden_w[j];
        float* dw = n.hidden_dw[j];
        float sum = 0.0f;
        for (int p = 0; p < np; ++p)
            sum = n.hidden_delta[p][j] + sum;
        change_weight(w[ni], dw[ni], sum, n.alpha, n.eta);
        for (int i = 0; i < ni; ++i) {
            sum = 0.0f;
            for (int p = 0; p < np; ++p)
                sum = std::fma(n.hidden_delta[p][j], n.input[p][i], sum);
            change_weight(w[i], dw[i], sum, n.alpha, n.eta);
        }
    }
}

// Rows [0, rows) through body(row), on nthreads threads.
template <typename F>
void for_rows(int rows, int nthreads, F body)
{
    if (nthreads <= 1) {
        for (int r = 0; r < rows; ++r)
            body(r);
        return;
    }
#pragma omp parallel for num_threads(nthreads) schedule(static)
    for (int r = 0; r < rows; ++r)
        body(r);
}

// Start value S for each column c of a P x cols matrix m: S := m[p][c] + S
// over p in order, from +0.
void column_sums(const matrix m, int rows, int cols, float* sums)
{
    for (int c = 0; c < cols; ++c)
        sums[c] = 0.0f;
    for (int p = 0; p < rows; ++p) {
        const float* row = m[p];
        for (int c = 0; c < cols; ++c)
            sums[c] = row[c] + sums[c];
    }
}

void run_epoch_target(network& n)
{
    const int np = n.npatterns, ni = n.ninputs, nh = n.nhidden, no = n.noutputs;
    const long connections = static_cast<long>(nh) * (ni + 1) + static_cast<long>(no) * (nh + 1);
    if (static_cast<long>(np) * connections < SMALL_EPOCH_WORK) {
        small_epoch(n);
        return;
    }
    const auto stride = [](const matrix m, int cols) {
        (void)m;
        return static_cast<std::ptrdiff_t>(matrix_stride(cols));
    };
    const std::ptrdiff_t s_in = stride(n.input, ni), s_hid = stride(n.hidden_act, nh), s_out = stride(n.out_act, no);
    const std::ptrdiff_t s_hw = stride(n.hidden_w, ni + 1), s_ow = stride(n.out_w, nh + 1);

    if (np > 0) {
        // Hidden net inputs and activations.
        product_job job;
        job.m = np, job.n = nh, job.t = ni;
        job.a = {n.input[0], s_in, 1};
        job.b = {n.hidden_w[0], 1, s_hw};
        job.start = n.hidden_w[0] + ni, job.start_stride = s_hw;
        int threads = threads_for(static_cast<long>(np) * nh * ni);
        product_shape sh = ordered_product(job, threads);
        for_rows(np, threads, [&](int p) {
            const float* net = scratch.result.data + p * sh.result_stride;
            float* h = n.hidden_act[p];
            for (int j = 0; j < nh; ++j)
                h[j] = activation(net[j]);
        });

        // Output net inputs, activations and error terms.
        job.n = no, job.t = nh;
        job.a = {n.hidden_act[0], s_hid, 1};
        job.b = {n.out_w[0], 1, s_ow};
        job.start = n.out_w[0] + nh, job.start_stride = s_ow;
        threads = threads_for(static_cast<long>(np) * nh * no);
        sh = ordered_product(job, threads);
        for_rows(np, threads, [&](int p) {
            const float* net = scratch.result.data + p * sh.result_stride;
            float* o = n.out_act[p];
            float* od = n.out_delta[p];
            const float* tg = n.target[p];
            for (int k = 0; k < no; ++k) {
                o[k] = activation(net[k]);
                const double a = o[k];
                od[k] = static_cast<float>((static_cast<double>(tg[k]) - a) * a * (1.0 - a));
            }
        });

        // Hidden error sums and error terms, with the weights as they were
        // at the start of the epoch.
        job.n = nh, job.t = no;
        job.a = {n.out_delta[0], s_out, 1};
        job.b = {n.out_w[0], s_ow, 1};
        job.start = nullptr;
        sh = ordered_product(job, threads);
        for_rows(np, threads, [&](int p) {
            const float* s = scratch.result.data + p * sh.result_stride;
            const float* h = n.hidden_act[p];
            float* hd = n.hidden_delta[p];
            for (int j = 0; j < nh; ++j) {
                const double a = h[j];
                hd[j] = static_cast<float>(a * s[j] * (1.0 - a));
            }
        });
    }

    // Output layer: gradient sums over the patterns, then the changes.
    {
        product_job job;
        job.m = no, job.n = nh, job.t = np;
        if (np > 0) {
            job.a = {n.out_delta[0], 1, s_out};
            job.b = {n.hidden_act[0], s_hid, 1};
        }
        const int threads = threads_for(static_cast<long>(np) * nh * no);
        const product_shape sh = ordered_product(job, threads);
        float* bias_sums = grow(scratch.start, static_cast<std::size_t>(std::max(no, nh)));
        column_sums(n.out_delta, np, no, bias_sums);
        for (int k = 0; k < no; ++k)
            change_weight(n.out_w[k][nh], n.out_dw[k][nh], bias_sums[k], n.alpha, n.eta);
        for_rows(no, threads, [&](int k) {
            const float* sum = scratch.result.data + k * sh.result_stride;
            float* w = n.out_w[k];
            float* dw = n.out_dw[k];
            for (int j = 0; j < nh; ++j)
                change_weight(w[j], dw[j], sum[j], n.alpha, n.eta);
        });
    }

    // Hidden layer.
    {
        product_job job;
        job.m = nh, job.n = ni, job.t = np;
        if (np > 0) {
            job.a = {n.hidden_delta[0], 1, s_hid};
            job.b = {n.input[0], s_in, 1};
        }
        const int threads = threads_for(static_cast<long>(np) * nh * ni);
        const product_shape sh = ordered_product(job, threads);
        float* bias_sums = grow(scratch.start, static_cast<std::size_t>(std::max(no, nh)));
        column_sums(n.hidden_delta, np, nh, bias_sums);
        for (int j = 0; j < nh; ++j)
            change_weight(n.hidden_w[j][ni], n.hidden_dw[j][ni], bias_sums[j], n.alpha, n.eta);
        for_rows(nh, threads, [&](int j) {
            const float* sum = scratch.result.data + j * sh.result_stride;
            float* w = n.hidden_w[j];
            float* dw = n.hidden_dw[j];
            for (int i = 0; i < ni; ++i)
                change_weight(w[i], dw[i], sum[i], n.alpha, n.eta);
        });
    }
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

void free_fast_epoch_scratch()
{
    using namespace fast_epoch_detail;
    release(scratch.a_pack);
    release(scratch.b_pack);
    release(scratch.result);
    release(scratch.start);
}
#endif
