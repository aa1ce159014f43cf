// The viewer's weight loading (the hidden layer through its temporary) and
// the scaling of both matrices, on the fuzzer's bytes.
//
// Input: three bytes give ninputs, nhidden and noutputs; the rest is the
// weight file. Whatever the file holds, every scaled weight must lie in
// -1 ... +1, since the box diagrams size their boxes from it.
#include <cmath>
#include <string>

#include "fuzz_input.h"
#include "viewer_state.h"
#include "weights.h"

namespace {

void check_scaled(matrix m, int rows, int columns)
{
    float lo = 0.0f, hi = 0.0f;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const float x = m[r][c];
            FUZZ_CHECK(x >= -1.0f && x <= 1.0f);  // NaN fails too
            lo = std::fmin(lo, x);
            hi = std::fmax(hi, x);
        }
    // The extremes of each sign are scaled to exactly -1 and +1.
    FUZZ_CHECK(hi == 0.0f || hi == 1.0f);
    FUZZ_CHECK(lo == 0.0f || lo == -1.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz_bytes in{data, size};
    viewer_weights& n = viewer.weights;
    n.ninputs = static_cast<int16_t>(take_count(in, 24));
    n.nhidden = static_cast<int16_t>(take_count(in, 24));
    n.noutputs = static_cast<int16_t>(take_count(in, 12));

    memory_file file = make_memory_file(std::string(reinterpret_cast<const char*>(in.data), in.size));
    viewer.start_args.data_file = file.path;
    load_weights();
    close_memory_file(file);

    check_scaled(n.hidden_w, n.nhidden, n.ninputs + 1);
    check_scaled(n.out_w, n.noutputs, n.nhidden + 1);
    reset_viewer();
    return 0;
}
