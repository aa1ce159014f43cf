#include "fast_epoch_plan.h"

#include <algorithm>
#include <cstdlib>

#include <omp.h>

#include "fast_epoch.h"
#include "team_size.h"
#include "thread_start.h"

namespace fast_epoch_detail {

epoch_scratch scratch;

namespace {

float* grow(float_buffer& b, std::size_t n)
{
    n = std::max<std::size_t>(n, 1);
    if (n > b.size) {
        std::free(b.data);
        b.data = static_cast<float*>(std::aligned_alloc(MATRIX_ALIGN, aligned_bytes(n * sizeof(float))));
        if (b.data == nullptr)
            out_of_memory();
        b.size = n;
    }
    return b.data;
}

void release(float_buffer& b)
{
    std::free(b.data);
    b = float_buffer{};
}

// The tiling of a gradient product over nthreads threads: enough tiles to
// keep every thread busy, as long as tiles stay big enough to reuse their
// packed panels.
void plan_tiles(int m, int n, int mr, int nr, int nthreads, int& tile_m, int& tile_n, int& tiles_n, int& tiles)
{
    const int mp = panels(m, mr), npn = panels(n, nr);
    tile_m = std::min(TILE_M, mp), tile_n = std::min(TILE_N, npn);
    auto count = [&] { return panels(mp, tile_m) * panels(npn, tile_n); };
    while (nthreads > 1 && count() < 3 * nthreads && (tile_m > 1 || tile_n > 1)) {
        if (tile_m > 2 * tile_n || tile_n == 1)
            tile_m = (tile_m + 1) / 2;
        else
            tile_n = (tile_n + 1) / 2;
    }
    tiles_n = panels(npn, tile_n);
    tiles = count();
}

}  // namespace

epoch_plan plan_epoch(const network& n, const tile_sizes& sizes)
{
    const int mr = sizes.mr, nr = sizes.nr, mr_out = sizes.mr_out, nr_out = sizes.nr_out;
    const int np = n.npatterns, ni = n.ninputs, nh = n.nhidden, no = n.noutputs;
    epoch_plan pl;
    pl.np = np, pl.ni = ni, pl.nh = nh, pl.no = no;
    pl.mr = mr, pl.nr = nr, pl.mr_out = mr_out, pl.nr_out = nr_out;
    pl.mr_grad = sizes.mr_grad, pl.nr_grad = sizes.nr_grad;
    pl.np_rows = panels(np, mr) * mr;
    pl.rs_h = static_cast<std::size_t>(panels(nh, nr)) * nr;
    pl.rs_o = static_cast<std::size_t>(panels(no, nr_out)) * nr_out;
    pl.rs_og = static_cast<std::size_t>(panels(no, pl.nr_grad)) * pl.nr_grad;
    pl.in_rows = static_cast<std::size_t>(panels(ni + 1, mr)) * mr;
    pl.act_rows = static_cast<std::size_t>(panels(nh, pl.mr_grad)) * pl.mr_grad;
    // Whole cache lines each, so that what follows them stays aligned.
    pl.a_part = aligned_floats(static_cast<std::size_t>(std::max({ni, nh, no})) * std::max(mr, mr_out));
    pl.room = aligned_floats(3 * static_cast<std::size_t>(std::max(mr * nr, mr_out * nr_out)));
    pl.blocks = panels(np, BLOCK_ROWS);
    pl.pack_input =
        scratch.input_of != n.serial || scratch.input_np != np || scratch.input_ni != ni || scratch.input_mr != mr;

    // Threads: at most one per block of patterns, and none with less than
    // MIN_THREAD_WORK multiply-adds.
    const long work = static_cast<long>(np) * (2L * ni * nh + 3L * nh * no);
    const int limit = startable_threads(static_cast<int>(
        std::max<long>(1, std::min<long>({omp_get_max_threads(), pl.blocks, work / MIN_THREAD_WORK}))));
    pl.nthreads = choose_team_size(team, work, limit);
    // Gradients: hidden units x output units, and (inputs and the bias) x
    // hidden units.
    plan_tiles(nh, no, pl.mr_grad, pl.nr_grad, pl.nthreads, pl.out_tile_m, pl.out_tile_n, pl.out_tiles_n, pl.out_tiles);
    plan_tiles(ni + 1, nh, mr, nr, pl.nthreads, pl.hid_tile_m, pl.hid_tile_n, pl.hid_tiles_n, pl.hid_tiles);
    pl.out_first = static_cast<long>(pl.out_tile_m) * pl.mr_grad * pl.out_tile_n * pl.nr_grad >
                   static_cast<long>(pl.hid_tile_m) * mr * pl.hid_tile_n * nr;
    const std::size_t sums = pl.in_rows * pl.rs_h + pl.act_rows * pl.rs_og;
    pl.block_gradients = pl.nthreads == 1 && sums * sizeof(float) <= BLOCK_GRADIENT_BYTES;
    const long weights = static_cast<long>(nh) * ni + 2L * no * nh;
    pl.pack_in_team = pl.nthreads > 1 && weights >= TEAM_PACKED_WEIGHTS;
    return pl;
}

void prepare_scratch(const network& n, const epoch_plan& pl)
{
    const int np = pl.np, ni = pl.ni, nh = pl.nh, no = pl.no;
    const std::size_t t = static_cast<std::size_t>(np);
    grow(scratch.hidden_b, pl.rs_h * ni);
    grow(scratch.out_b, pl.rs_o * nh);
    grow(scratch.out_t_b, pl.rs_h * no);
    float* hs = grow(scratch.hidden_start, pl.rs_h);
    float* os = grow(scratch.out_start, pl.rs_o);
    // Only ever read, as the start of sums from +0: zeroed when it grows.
    const std::size_t zeros = std::max({pl.rs_h, pl.rs_o, pl.rs_og});
    if (zeros > scratch.zero.size) {
        float* zero = grow(scratch.zero, zeros);
        std::fill(zero, zero + zeros, 0.0f);
    }
    for (std::size_t c = 0; c < pl.rs_h; ++c)
        hs[c] = c < static_cast<std::size_t>(nh) ? n.hidden_w[c][ni] : 0.0f;
    for (std::size_t c = 0; c < pl.rs_o; ++c)
        os[c] = c < static_cast<std::size_t>(no) ? n.out_w[c][nh] : 0.0f;
    if (pl.pack_input) {
        // Filled by this epoch's blocks; until then it belongs to no network.
        grow(scratch.input_a, pl.in_rows * t);
        scratch.input_of = 0;
    }
    const std::size_t block_operands = static_cast<std::size_t>(BLOCK_ROWS) * (pl.act_rows + pl.rs_h);
    if (!pl.block_gradients) {
        grow(scratch.hidden_act_a, pl.act_rows * static_cast<std::size_t>(pl.np_rows));
        grow(scratch.hidden_delta_b, pl.rs_h * static_cast<std::size_t>(pl.np_rows));
    }
    grow(scratch.out_grad, pl.act_rows * pl.rs_og);
    grow(scratch.hidden_grad, pl.in_rows * pl.rs_h);
    // Whole cache lines per thread: a block's hidden and output sums, a
    // partial panel, three tiles' room, and a block's gradient operands.
    const std::size_t block = static_cast<std::size_t>(BLOCK_ROWS);
    scratch.thread_floats =
        aligned_floats(block * (pl.rs_h + pl.rs_o) + pl.a_part + pl.room + (pl.block_gradients ? block_operands : 0));
    grow(scratch.threads, scratch.thread_floats * static_cast<std::size_t>(pl.nthreads));
}

}  // namespace fast_epoch_detail

void free_fast_epoch_scratch()
{
    using namespace fast_epoch_detail;
    for (float_buffer* b : {&scratch.hidden_b, &scratch.out_b, &scratch.out_t_b, &scratch.hidden_start,
                            &scratch.out_start, &scratch.zero, &scratch.input_a, &scratch.hidden_act_a,
                            &scratch.hidden_delta_b, &scratch.out_grad, &scratch.hidden_grad, &scratch.threads})
        release(*b);
    scratch.input_of = 0;
}
