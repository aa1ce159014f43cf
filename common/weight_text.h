// The text of a weight file, as both the trainer and the viewer read it:
// the hidden layer's rows (ninputs weights, then the bias), then the output
// layer's rows (nhidden weights, then the bias), each value as
// fscanf("%f") reads it.
#pragma once

#include "matrix.h"
#include "text_read.h"

// What a weight becomes whose value is missing or does not convert (once a
// conversion fails, the values after it mostly fail too).
enum missed_weight {
    MISSED_KEEPS,         // it stays as it was
    MISSED_REPEATS_LAST,  // the last value its layer's section read (0 before the first)
};

struct weight_text_shape {
    int ninputs = 0;
    int nhidden = 0;
    int noutputs = 0;
};

// Reads both sections from src into hidden_w (nhidden x (ninputs + 1)) and
// out_w (noutputs x (nhidden + 1)), each section's misses as given. Returns
// how many values converted.
long read_weight_text(text_source& src, const weight_text_shape& shape, matrix hidden_w, missed_weight hidden_missed,
                      matrix out_w, missed_weight out_missed);
