// The fast epoch's sizes and scratch space, apart from its per-target
// kernels (trainer/fast_epoch.cpp): how an epoch's products are blocked and
// tiled, how many threads run it, and the buffers that every epoch reuses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "network.h"

namespace fast_epoch_detail {

constexpr int KC = 256;           // terms of a sum between a tile's stores
constexpr int BLOCK_ROWS = 96;    // patterns per block of step 2 (a multiple of every target's MR)
constexpr int TILE_M = 16;        // panels of A per gradient tile
constexpr int TILE_N = 8;         // panels of B per gradient tile
constexpr int BIAS_GROUP = 64;    // output bias sums per thread's share
constexpr int CHANGE_GROUP = 16;  // hidden weights of a row per thread's share: a cache line
// Gradient sums up to this size (bytes) stay in L2 from block to block.
constexpr std::size_t BLOCK_GRADIENT_BYTES = 256 * 1024;
constexpr long TEAM_PACKED_WEIGHTS = 1L << 16;  // fewer: packed by one thread, no barrier

inline int panels(int count, int width)
{
    return (count + width - 1) / width;
}

struct float_buffer {
    float* data = nullptr;
    std::size_t size = 0;
};

// Reused by every epoch, grown when a larger network comes. A panels hold
// mr values of each term side by side, term after term.
struct epoch_scratch {
    float_buffer hidden_b, out_b, out_t_b;       // packed weights
    float_buffer hidden_start, out_start, zero;  // start rows
    // [input, 1]^T as A panels: made once per network (see input_of).
    float_buffer input_a;
    uint64_t input_of = 0;  // the serial of that network, 0: none
    int input_np = 0, input_ni = 0, input_mr = 0;
    float_buffer hidden_act_a;           // hidden_act^T as A panels of mr_grad units,
    float_buffer hidden_delta_b;         // hidden_delta as B panels of nr columns (np_rows a panel)
    float_buffer out_grad, hidden_grad;  // gradient sums
    // Per thread, thread_floats apart: the results of the per-pattern
    // products, one packed partial panel, room for three tiles' values, and
    // with block_gradients a block's two gradient operands.
    float_buffer threads;
    std::size_t thread_floats = 0;
};

extern epoch_scratch scratch;

// Sizes of one epoch's products on the large path, for register tiles of
// mr x nr sums.
struct epoch_plan {
    int np = 0, ni = 0, nh = 0, no = 0;
    int mr = 0, nr = 0;              // rows and columns of a register tile
    int mr_out = 0, nr_out = 0;      // the same for the output net inputs
    int mr_grad = 0, nr_grad = 0;    // and for the output gradients
    int np_rows = 0;                 // np rounded up to whole tiles: rows of a B panel
    std::size_t rs_h = 0, rs_o = 0;  // whole panels of hidden and output (nr_out) columns
    std::size_t rs_og = 0;           // whole panels of output columns of the output gradients
    std::size_t in_rows = 0;         // inputs and the bias in whole A panels: the hidden gradients' rows
    std::size_t act_rows = 0;        // hidden units in whole A panels of mr_grad: the output gradients' rows
    std::size_t a_part = 0;          // floats of one packed partial A panel
    std::size_t room = 0;            // floats of room for three tiles' values
    int blocks = 0;                  // pattern blocks of step 2
    int nthreads = 1;                // the team's size
    bool pack_in_team = false;       // weights packed by the team (else before it)
    bool pack_input = false;         // this epoch packs the input (first of its network)
    int out_tile_m = 0, out_tile_n = 0, out_tiles_n = 0, out_tiles = 0;
    int hid_tile_m = 0, hid_tile_n = 0, hid_tiles_n = 0, hid_tiles = 0;
    bool out_first = false;        // the output gradients' tiles are the larger ones
    bool block_gradients = false;  // each block adds its terms to the gradient sums (one thread)
};

// The register tiles of a target's kernels: most products', the output net
// inputs' and the output gradients'.
struct tile_sizes {
    int mr = 0, nr = 0, mr_out = 0, nr_out = 0, mr_grad = 0, nr_grad = 0;
};

// The plan of an epoch of n on the large path, its team size chosen by
// the trainer's team chooser.
epoch_plan plan_epoch(const network& n, const tile_sizes& sizes);

// Grows the scratch space for pl and fills its start rows (the bias
// weights of n, and zeros).
void prepare_scratch(const network& n, const epoch_plan& pl);

}  // namespace fast_epoch_detail
