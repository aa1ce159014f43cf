// The fast epoch's sizes and scratch space, apart from its per-target
// kernels (trainer/fast_epoch.cpp): how an epoch's products are blocked and
// tiled, how many threads run it, and the buffers that every epoch reuses.
#pragma once

#include <cstddef>

#include "network.h"

namespace fast_epoch_detail {

constexpr int MR = 6;            // rows of a register tile
constexpr int KC = 256;          // terms of a sum between a tile's stores
constexpr int BLOCK_PANELS = 16; // MR-row panels of patterns per block
constexpr int TILE_M = 16;       // panels of A per gradient tile
constexpr int TILE_N = 8;        // panels of B per gradient tile
constexpr int BIAS_GROUP = 64;   // bias sums per thread's share
constexpr long TEAM_PACKED_WEIGHTS = 1L << 16; // fewer: packed by one thread, no barrier

inline int panels(int count, int width)
{
    return (count + width - 1) / width;
}

struct float_buffer {
    float* data = nullptr;
    std::size_t size = 0;
};

// Reused by every epoch, grown when a larger network comes.
struct epoch_scratch {
    float_buffer hidden_b, out_b, out_t_b;      // packed weights
    float_buffer hidden_start, out_start, zero; // start rows
    float_buffer out_grad_a, out_grad_b;        // out_delta^T, hidden_act
    float_buffer hidden_grad_a, hidden_grad_b;  // hidden_delta^T, input
    float_buffer out_grad, hidden_grad;         // gradient sums
    // Per thread: the results of the per-pattern products and one packed
    // partial panel, thread_floats apart.
    float_buffer threads;
    std::size_t thread_floats = 0;
};

extern epoch_scratch scratch;

// Sizes of one epoch's products on the large path, for register tiles of
// MR x nr sums.
struct epoch_plan {
    int np = 0, ni = 0, nh = 0, no = 0;
    int nr = 0;                       // columns of a register tile
    std::ptrdiff_t s_in = 0, s_hid = 0, s_out = 0, s_hw = 0, s_ow = 0; // row strides
    std::size_t rs_h = 0, rs_o = 0;   // result row strides: hidden, output columns
    std::size_t a_part = 0;           // floats of one packed partial A panel
    int blocks = 0;                   // pattern blocks of step 2
    int nthreads = 1;                 // the team's size
    bool pack_in_team = false;        // weights packed by the team (else before it)
    // The gradients' B operands read straight from the rows when every row
    // holds whole panels (row strides are a multiple of nr).
    bool hidden_act_in_place = false, input_in_place = false;
    int out_tile_m = 0, out_tile_n = 0, out_tiles_n = 0, out_tiles = 0;
    int hid_tile_m = 0, hid_tile_n = 0, hid_tiles_n = 0, hid_tiles = 0;
};

// The plan of an epoch of n on the large path, its team size chosen by
// the trainer's team chooser.
epoch_plan plan_epoch(const network& n, int nr);

// Grows the scratch space for pl and fills its start rows (the bias
// weights of n, and zeros).
void prepare_scratch(const network& n, const epoch_plan& pl);

} // namespace fast_epoch_detail
