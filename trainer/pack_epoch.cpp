// The packed epoch. With J the hidden units of all networks side by side
// (network after network), the epoch's products are
//
//   hidden net inputs   P x J     summed over i   (start: the bias weight)   once
//   output net inputs   P x K     summed over j   (start: the bias weight)   per network
//   hidden error sums   P x J_n   summed over k   (start: +0)                per network
//   output gradients    J_n x K   summed over p   (start: +0)                per network
//   hidden gradients    (I+1) x J summed over p   (start: +0)                once
//
// each C(r, c) = start(c) + the sum over s in order of A(r, s) B(s, c), one
// fused multiply-add per term, in register tiles whose lanes hold
// neighbouring columns. A column of the wide products is one hidden unit of
// one network, whatever its neighbours are, so each network's sums are the
// ones it makes alone. The patterns go by blocks of BLOCK_ROWS, in order:
// a block's per-pattern products and their activations and error terms stay
// in the caches, and the sums over the patterns (the gradients) carry on
// from block to block, so they still run over the patterns in order. The
// inputs are copied once for the networks that share them, with a 1 after
// the last, so that the hidden bias sums are the hidden gradients' last row
// (fma(1, d, S) is d + S rounded once, the bias sum's own step).
//
// The scratch buffers are padded: rows to whole register tiles of every
// shape, columns to whole vectors and a few more, so that tiles may read
// and write past the columns and rows in use; what they compute there is
// never used. On several threads the pack is cut into parts of networks,
// each part on its own thread with its own scratch space.
#include "pack_epoch.h"

#ifndef TRAINER_PACK_EPOCH_SHARED
#define TRAINER_PACK_EPOCH_SHARED

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <omp.h>

#include "epoch_arithmetic.h"
#include "epoch_body.h"
#include "fast_epoch.h"
#include "signals.h"
#include "weight_rules.h"

namespace pack_epoch_detail {

constexpr int ROW_PAD = 24;     // rows: a whole number of tiles of 6 and of 8
constexpr int COL_PAD = 32;     // columns: a whole number of the widest tile
constexpr int BLOCK_ROWS = 48;  // patterns a block: a whole number of row pads

inline int round_up(int x, int m)
{
    return (x + m - 1) / m * m;
}

inline void grow(std::vector<float>& v, std::size_t n)
{
    if (v.size() < n)
        v.resize(n, 0.0f);
}

// Reused by every epoch, grown when a larger pack comes.
struct pack_scratch {
    std::vector<float> input;                      // [input, 1, 0...] by patterns
    std::vector<float> hidden_t, hidden_start;     // all hidden weights, transposed
    std::vector<float> hidden_net, hidden_act;     // P x J
    std::vector<float> hidden_delta, hidden_grad;  // P x J, (I+1) x J
    std::vector<float> out_w;                      // every network's output weights, packed
    std::vector<float> out_delta, error_sums;      // one network's per-pattern values
    std::vector<float> out_closed;                 // its net inputs, activations and targets closed up
    std::vector<float> out_grad;                   // every network's output gradients and bias sums
    // The network whose input `input` holds, and its counts.
    uint64_t input_of = 0;
    int input_np = -1, input_ni = -1;
    int threads = 1;  // the most threads its products take
};

// A pack on several threads is trained as parts of it side by side, each
// with its own scratch space, at most this many.
constexpr int MAX_PARTS = 64;
extern pack_scratch scratch[MAX_PARTS];

}  // namespace pack_epoch_detail

#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "pack_epoch.cpp"
#include "simd_targets.h"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "logistic-inl.h"

HWY_BEFORE_NAMESPACE();
namespace pack_epoch_detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
namespace {

// Whether hn::MulAdd is one fused multiply-add (rounded once) on this
// target; elsewhere the tiles use std::fma.
constexpr bool SIMD_FMA = HWY_NATIVE_FMA != 0;

using float_tag = hn::ScalableTag<float>;
using double_tag = hn::ScalableTag<double>;
using half_tag = hn::Rebind<float, double_tag>;
constexpr int LANES = SIMD_FMA ? static_cast<int>(hn::MaxLanes(float_tag())) : 8;
static_assert(2 * LANES <= COL_PAD, "the widest tile fits the column padding");

// C(r, c) = start(c) + sum over s < t of A(r, s) B(s, c), r < m, c < n,
// with A(r, s) = a[r * ars + s * acs], B(s, c) = b[s * bs + c],
// C(r, c) = c[r * cs + c]; start null for +0, or with carry the sums go on
// from those in C (the terms of earlier patterns).
struct product {
    int m = 0, n = 0, t = 0;
    const float* a = nullptr;
    std::size_t ars = 0, acs = 0;
    const float* b = nullptr;
    std::size_t bs = 0;
    const float* start = nullptr;
    bool carry = false;
    float* c = nullptr;
    std::size_t cs = 0;
    bool closed = false;  // C's rows hold its n columns alone: nothing is stored past them
};

// The MR x NV-vector tile of g at rows r0.., columns c0..
template <int MR, int NV>
HWY_INLINE void tile(const product& g, int r0, int c0)
{
    const float* a = g.a + static_cast<std::size_t>(r0) * g.ars;
    const float* b = g.b + c0;
    float* c = g.c + static_cast<std::size_t>(r0) * g.cs + c0;
    if constexpr (SIMD_FMA) {
        const float_tag d;
        using V = hn::Vec<float_tag>;
        V acc[MR][NV];
        HWY_UNROLL(8)
        for (int r = 0; r < MR; ++r) {
            HWY_UNROLL(2)
            for (int v = 0; v < NV; ++v)
                acc[r][v] = g.carry              ? hn::LoadU(d, c + r * g.cs + v * LANES)
                            : g.start != nullptr ? hn::LoadU(d, g.start + c0 + v * LANES)
                                                 : hn::Zero(d);
        }
        for (int s = 0; s < g.t; ++s) {
            V bv[NV];
            HWY_UNROLL(2)
            for (int v = 0; v < NV; ++v)
                bv[v] = hn::LoadU(d, b + v * LANES);
            HWY_UNROLL(8)
            for (int r = 0; r < MR; ++r) {
                const V x = hn::Set(d, a[r * g.ars]);
                HWY_UNROLL(2)
                for (int v = 0; v < NV; ++v)
                    acc[r][v] = hn::MulAdd(x, bv[v], acc[r][v]);
            }
            a += g.acs;
            b += g.bs;
        }
        if (g.closed && g.n - c0 < NV * LANES) {
            // The columns in use alone, through a row on the stack (a masked
            // store here is more than one compiler gets right).
            const int cols = g.n - c0;
            HWY_ALIGN float row[NV * LANES];
            for (int r = 0; r < MR; ++r) {
                for (int v = 0; v < NV; ++v)
                    hn::Store(acc[r][v], d, row + v * LANES);
                for (int q = 0; q < cols; ++q)
                    c[r * g.cs + q] = row[q];
            }
            return;
        }
        HWY_UNROLL(8)
        for (int r = 0; r < MR; ++r) {
            HWY_UNROLL(2)
            for (int v = 0; v < NV; ++v)
                hn::StoreU(acc[r][v], d, c + r * g.cs + v * LANES);
        }
    } else {
        constexpr int NR = NV * LANES;
        float acc[MR][NR];
        for (int r = 0; r < MR; ++r)
            for (int q = 0; q < NR; ++q)
                acc[r][q] = g.carry ? c[r * g.cs + q] : g.start != nullptr ? g.start[c0 + q] : 0.0f;
        for (int s = 0; s < g.t; ++s) {
            for (int r = 0; r < MR; ++r)
                for (int q = 0; q < NR; ++q)
                    acc[r][q] = std::fma(a[r * g.ars], b[q], acc[r][q]);
            a += g.acs;
            b += g.bs;
        }
        const int cols = g.closed ? std::min(NR, g.n - c0) : NR;
        for (int r = 0; r < MR; ++r)
            for (int q = 0; q < cols; ++q)
                c[r * g.cs + q] = acc[r][q];
    }
}

// Every tile of g, column panel by column panel (a panel of B serves all
// its rows while it is in the cache), on `threads` threads.
template <int MR, int NV>
void run_tiles(const product& g, int threads)
{
    constexpr int NR = NV * LANES;
    const int row_panels = (g.m + MR - 1) / MR, tiles = row_panels * ((g.n + NR - 1) / NR);
    if (threads == 1) {
        // No parallel region at all: the runtime's start of one costs more
        // than most of a small network's products.
        for (int k = 0; k < tiles; ++k)
            tile<MR, NV>(g, k % row_panels * MR, k / row_panels * NR);
        return;
    }
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int k = 0; k < tiles; ++k)
        tile<MR, NV>(g, k % row_panels * MR, k / row_panels * NR);
}

// g in tiles of 6 x 2 vectors, or of 8 x 1 where one vector holds every
// column; on as many threads as its size pays for.
void run_product(const product& g, int max_threads)
{
    if (g.m <= 0 || g.n <= 0)
        return;
    const long work = static_cast<long>(g.m) * g.n * std::max(g.t, 1);
    const int threads = static_cast<int>(std::clamp(work / MIN_THREAD_WORK, 1L, static_cast<long>(max_threads)));
    if (g.n <= LANES)
        run_tiles<8, 1>(g, threads);
    else
        run_tiles<6, 2>(g, threads);
}

// dst[q] = src[q] for q < count: a row of a few vectors, where a call of
// memcpy would cost more than the copy.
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

// d[q] = output_error_term(t[q], a[q]) for q < count, or
// cross_entropy_error_term: the same double steps on vectors.
void output_terms(const float* t, const float* a, float* d, int count, bool cross_entropy)
{
    const double_tag dd;
    const half_tag df;
    const int lanes = static_cast<int>(hn::Lanes(dd));
    int q = 0;
    for (; q + lanes <= count; q += lanes) {
        const auto td = hn::PromoteTo(dd, hn::LoadU(df, t + q));
        const auto ad = hn::PromoteTo(dd, hn::LoadU(df, a + q));
        const auto v =
            cross_entropy ? hn::Sub(td, ad) : hn::Mul(hn::Mul(hn::Sub(td, ad), ad), hn::Sub(hn::Set(dd, 1.0), ad));
        hn::StoreU(hn::DemoteTo(df, v), df, d + q);
    }
    for (; q < count; ++q)
        d[q] = cross_entropy ? cross_entropy_error_term(t[q], a[q]) : output_error_term(t[q], a[q]);
}

// d[q] = hidden_error_term(h[q], s[q]) for q < count: the same double
// steps on vectors of the two promoted to double.
void hidden_terms(const float* h, const float* s, float* d, int count)
{
    const double_tag dd;
    const half_tag df;
    const int lanes = static_cast<int>(hn::Lanes(dd));
    int q = 0;
    for (; q + lanes <= count; q += lanes) {
        const auto hd = hn::PromoteTo(dd, hn::LoadU(df, h + q));
        const auto sd = hn::PromoteTo(dd, hn::LoadU(df, s + q));
        const auto v = hn::DemoteTo(df, hn::Mul(hn::Mul(hd, sd), hn::Sub(hn::Set(dd, 1.0), hd)));
        hn::StoreU(v, df, d + q);
    }
    for (; q < count; ++q)
        d[q] = hidden_error_term(h[q], s[q]);
}

// Network n's part of a block of m patterns from p0 on, its hidden units
// at column `first` of the wide buffers (their activations already in
// place): output net inputs, activations and error terms, hidden error sums
// and terms, and the block's terms of its output gradients and bias sums,
// which go on from the blocks before.
void network_block(pack_scratch& sc, network& n, int first, std::size_t hs, int p0, int m, const float* out_w,
                   float* out_grad, float* bias)
{
    const int nh = n.nhidden, no = n.noutputs;
    const std::size_t ks = static_cast<std::size_t>(round_up(no, COL_PAD));
    const std::size_t js = static_cast<std::size_t>(round_up(nh, COL_PAD));
    const float* act = sc.hidden_act.data() + first;
    const float* out_t = out_w;
    const float* out_start = out_t + static_cast<std::size_t>(nh) * ks;
    const float* out_rows = out_start + ks;

    product g;
    g.m = m, g.n = no, g.t = nh;
    g.a = act, g.ars = hs, g.acs = 1;
    g.b = out_t, g.bs = ks, g.start = out_start;
    // The block's outputs closed up (m x no, rows no apart), so that the
    // logistic and the error terms run over them at once; the error terms
    // stay so for the products below.
    float* net = sc.out_closed.data();
    float* act_o = net + BLOCK_ROWS * no;
    float* tg = act_o + BLOCK_ROWS * no;
    float* delta = sc.out_delta.data();
    g.c = net, g.cs = static_cast<std::size_t>(no), g.closed = true;
    run_product(g, sc.threads);
    for (int r = 0; r < m; ++r)
        copy_floats(tg + r * no, n.target[p0 + r], no);
    logistic_detail::HWY_NAMESPACE::logistic_block(net, act_o, m * no);
    output_terms(tg, act_o, delta, m * no, n.error == ERROR_CROSS_ENTROPY);
    for (int r = 0; r < m; ++r)
        copy_floats(n.out_act[p0 + r], act_o + r * no, no);

    // Hidden error sums, with the output weights as they were at the start.
    g = product{};
    g.m = m, g.n = nh, g.t = no;
    g.a = delta, g.ars = static_cast<std::size_t>(no), g.acs = 1;
    g.b = out_rows, g.bs = js;
    g.c = sc.error_sums.data(), g.cs = js;
    run_product(g, sc.threads);
    for (int r = 0; r < m; ++r)
        hidden_terms(act + r * hs, sc.error_sums.data() + r * js, sc.hidden_delta.data() + r * hs + first, nh);

    // Output gradients (hidden units x outputs) and bias sums.
    g = product{};
    g.m = nh, g.n = no, g.t = m;
    g.a = act, g.ars = 1, g.acs = hs;
    g.b = delta, g.bs = static_cast<std::size_t>(no);
    g.carry = true;
    g.c = out_grad, g.cs = ks;
    run_product(g, sc.threads);
    // The bias sums a vector of outputs at a time (lanes past the outputs
    // add the next row's terms into the padding, which nothing reads).
    const float_tag d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    for (int k = 0; k < no; k += lanes) {
        auto sum = hn::LoadU(d, bias + k);
        for (int r = 0; r < m; ++r)
            sum = hn::Add(hn::LoadU(d, delta + r * no + k), sum);
        hn::StoreU(sum, d, bias + k);
    }
}

// Floats of a network's packed output weights: transposed, the bias
// weights, and in rows of whole vectors.
std::size_t out_w_size(const network& n, std::size_t ks)
{
    return static_cast<std::size_t>(n.nhidden) * ks + ks +
           static_cast<std::size_t>(n.noutputs) * static_cast<std::size_t>(round_up(n.nhidden, COL_PAD));
}

}  // namespace

// The epoch of nets[0 .. count - 1] in the scratch space sc.
void pack_part(network* const* nets, int count, pack_scratch& sc)
{
    const network& f = *nets[0];
    const int np = f.npatterns, ni = f.ninputs, no = f.noutputs;
    int units = 0, most_units = 0;
    std::size_t out_floats = 0, out_w_floats = 0;
    const std::size_t ks = static_cast<std::size_t>(round_up(no, COL_PAD));
    for (int m = 0; m < count; ++m) {
        units += nets[m]->nhidden;
        most_units = std::max(most_units, static_cast<int>(nets[m]->nhidden));
        out_floats += static_cast<std::size_t>(round_up(nets[m]->nhidden, ROW_PAD)) * ks + ks;
        out_w_floats += out_w_size(*nets[m], ks);
    }
    const std::size_t xs = static_cast<std::size_t>(round_up(ni + 1, ROW_PAD));
    // One panel more than the columns in use: the output gradients' tiles
    // read hidden units past a network's last.
    const std::size_t hs = static_cast<std::size_t>(round_up(units, COL_PAD) + COL_PAD);
    const std::size_t js = static_cast<std::size_t>(round_up(most_units, COL_PAD));
    const int rows = round_up(std::max(np, 1), ROW_PAD);
    grow(sc.input, rows * xs);
    grow(sc.hidden_t, static_cast<std::size_t>(ni) * hs);
    grow(sc.hidden_start, hs);
    grow(sc.hidden_net, BLOCK_ROWS * hs);
    grow(sc.hidden_act, BLOCK_ROWS * hs);
    grow(sc.hidden_delta, BLOCK_ROWS * hs);
    grow(sc.hidden_grad, xs * hs);
    grow(sc.out_w, out_w_floats);
    // The error terms closed up, and past them the most a tile reads.
    grow(sc.out_delta, BLOCK_ROWS * ks + COL_PAD);
    grow(sc.out_closed, 3 * BLOCK_ROWS * static_cast<std::size_t>(no));
    grow(sc.error_sums, BLOCK_ROWS * js);
    grow(sc.out_grad, out_floats);

    // The input with its 1, once for the networks that share it (it does
    // not change while they train).
    bool input_ready = sc.input_np == np && sc.input_ni == ni;
    if (input_ready) {
        input_ready = false;
        for (int m = 0; m < count && !input_ready; ++m)
            input_ready = nets[m]->serial == sc.input_of;
    }
    if (!input_ready) {
        for (int p = 0; p < np; ++p) {
            float* x = sc.input.data() + p * xs;
            std::memcpy(x, f.input[p], static_cast<std::size_t>(ni) * sizeof(float));
            x[ni] = 1.0f;
            std::fill(x + ni + 1, x + xs, 0.0f);
        }
        sc.input_of = f.serial, sc.input_np = np, sc.input_ni = ni;
    }
    for (int m = 0, first = 0; m < count; first += nets[m]->nhidden, ++m) {
        const network& n = *nets[m];
        for (int j = 0; j < n.nhidden; ++j) {
            for (int i = 0; i < ni; ++i)
                sc.hidden_t[i * hs + first + j] = n.hidden_w[j][i];
            sc.hidden_start[first + j] = n.hidden_w[j][ni];
        }
    }
    // Each network's output weights as its products read them: transposed
    // (hidden units x outputs), the bias weights, and in rows.
    for (int k = 0, at = 0; k < count; at += static_cast<int>(out_w_size(*nets[k], ks)), ++k) {
        const network& n = *nets[k];
        const int nh = n.nhidden;
        const std::size_t njs = static_cast<std::size_t>(round_up(nh, COL_PAD));
        float* out_t = sc.out_w.data() + at;
        float* out_start = out_t + static_cast<std::size_t>(nh) * ks;
        float* out_rows = out_start + ks;
        for (int o = 0; o < no; ++o) {
            for (int j = 0; j < nh; ++j) {
                out_t[j * ks + o] = n.out_w[o][j];
                out_rows[o * njs + j] = n.out_w[o][j];
            }
            out_start[o] = n.out_w[o][nh];
        }
    }
    std::fill(sc.hidden_grad.begin(), sc.hidden_grad.begin() + static_cast<std::ptrdiff_t>(xs * hs), 0.0f);
    std::fill(sc.out_grad.begin(), sc.out_grad.begin() + static_cast<std::ptrdiff_t>(out_floats), 0.0f);

    // The threads an epoch starts take no signals (they go to this one,
    // once the epoch is done).
    const sigset_t mask = block_program_signals();
    // Block by block of patterns, in order, so that each block's values stay
    // in the caches from product to product; the gradient sums go on from
    // block to block, each still over the patterns in order.
    for (int p0 = 0; p0 < np; p0 += BLOCK_ROWS) {
        const int m = std::min(BLOCK_ROWS, np - p0);
        product g;
        g.m = m, g.n = units, g.t = ni;
        g.a = sc.input.data() + p0 * xs, g.ars = xs, g.acs = 1;
        g.b = sc.hidden_t.data(), g.bs = hs, g.start = sc.hidden_start.data();
        g.c = sc.hidden_net.data(), g.cs = hs;
        run_product(g, sc.threads);
        for (int r = 0; r < m; ++r)
            logistic_detail::HWY_NAMESPACE::logistic_block(sc.hidden_net.data() + r * hs, sc.hidden_act.data() + r * hs,
                                                           units);
        float* out_grad = sc.out_grad.data();
        const float* out_w = sc.out_w.data();
        for (int k = 0, first = 0; k < count; first += nets[k]->nhidden, ++k) {
            network& n = *nets[k];
            float* grads = out_grad;
            out_grad += static_cast<std::size_t>(round_up(n.nhidden, ROW_PAD)) * ks;
            network_block(sc, n, first, hs, p0, m, out_w, grads, out_grad);
            out_grad += ks;
            out_w += out_w_size(n, ks);
        }

        // The block's terms of the hidden gradients, the bias sums their
        // last row.
        g = product{};
        g.m = ni + 1, g.n = units, g.t = m;
        g.a = sc.input.data() + p0 * xs, g.ars = 1, g.acs = xs;
        g.b = sc.hidden_delta.data(), g.bs = hs;
        g.carry = true;
        g.c = sc.hidden_grad.data(), g.cs = hs;
        run_product(g, sc.threads);
    }
    restore_signal_mask(mask);

    const float* out_grad = sc.out_grad.data();
    for (int k = 0, first = 0; k < count; first += nets[k]->nhidden, ++k) {
        network& n = *nets[k];
        const int nh = n.nhidden;
        const float* bias = out_grad + static_cast<std::size_t>(round_up(nh, ROW_PAD)) * ks;
        for (int o = 0; o < no; ++o) {
            for (int j = 0; j < nh; ++j)
                finish_sum(n.out_w, n.out_dw, n.out_grad, o, j, out_grad[j * ks + o], n.alpha, n.eta);
            finish_sum(n.out_w, n.out_dw, n.out_grad, o, nh, bias[o], n.alpha, n.eta);
        }
        out_grad = bias + ks;
        for (int j = 0; j < nh; ++j)
            for (int i = 0; i <= ni; ++i)
                finish_sum(n.hidden_w, n.hidden_dw, n.hidden_grad, j, i, sc.hidden_grad[i * hs + first + j], n.alpha,
                           n.eta);
    }
}

void pack_epoch_target(network* const* nets, int count)
{
    const int threads = omp_get_max_threads();
    const network& f = *nets[0];
    std::vector<long> work(static_cast<std::size_t>(count) + 1, 0);
    for (int m = 0; m < count; ++m) {
        const network& n = *nets[m];
        work[static_cast<std::size_t>(m) + 1] =
            work[static_cast<std::size_t>(m)] +
            static_cast<long>(f.npatterns) *
                (static_cast<long>(n.nhidden) * (f.ninputs + 1) + static_cast<long>(f.noutputs) * (n.nhidden + 1));
    }
    const long total = work[static_cast<std::size_t>(count)];
    const int parts = static_cast<int>(std::min({static_cast<long>(threads), static_cast<long>(count),
                                                 static_cast<long>(MAX_PARTS), std::max(total / MIN_THREAD_WORK, 1L)}));
    if (parts <= 1) {
        scratch[0].threads = threads;
        pack_part(nets, count, scratch[0]);
        return;
    }
    // Consecutive networks of about equal work a part, one thread each:
    // which networks share a part changes none of their sums.
    std::vector<int> begin(static_cast<std::size_t>(parts) + 1, count);
    begin[0] = 0;
    for (int q = 1, m = 0; q < parts; ++q) {
        while (m < count && work[static_cast<std::size_t>(m)] * parts < total * q)
            ++m;
        begin[static_cast<std::size_t>(q)] = std::max(m, begin[static_cast<std::size_t>(q) - 1] + 1);
    }
    const sigset_t mask = block_program_signals();
#pragma omp parallel for schedule(static, 1) num_threads(parts)
    for (int q = 0; q < parts; ++q) {
        const int b = begin[static_cast<std::size_t>(q)], e = begin[static_cast<std::size_t>(q) + 1];
        scratch[q].threads = 1;
        if (b < e)
            pack_part(nets + b, e - b, scratch[q]);
    }
    restore_signal_mask(mask);
}

const char* target_name()
{
    return hwy::TargetName(HWY_TARGET);
}

}  // namespace HWY_NAMESPACE
}  // namespace pack_epoch_detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace pack_epoch_detail {
pack_scratch scratch[MAX_PARTS];
HWY_EXPORT(pack_epoch_target);
HWY_EXPORT(target_name);
}  // namespace pack_epoch_detail

bool same_patterns(const network& a, const network& b)
{
    if (a.npatterns != b.npatterns || a.ninputs != b.ninputs || a.noutputs != b.noutputs)
        return false;
    for (int p = 0; p < a.npatterns; ++p)
        if (a.input[p] != b.input[p] &&
            std::memcmp(a.input[p], b.input[p], static_cast<std::size_t>(a.ninputs) * sizeof(float)) != 0)
            return false;
    return true;
}

void run_pack_epoch(network* const* nets, int count)
{
    if (count <= 0)
        return;
    HWY_DYNAMIC_DISPATCH(pack_epoch_detail::pack_epoch_target)(nets, count);
    for (int m = 0; m < count; ++m)
        apply_rule(*nets[m]);
}

const char* pack_epoch_target_name()
{
    return HWY_DYNAMIC_DISPATCH(pack_epoch_detail::target_name)();
}

void free_pack_epoch_scratch()
{
    for (pack_epoch_detail::pack_scratch& sc : pack_epoch_detail::scratch)
        sc = pack_epoch_detail::pack_scratch{};
}
#endif
