// The viewer's two weight matrices: their loading from a trainer's weight
// file, the reading again of a file that has changed, and the scaling into
// -1 ... +1.
#pragma once

#include <cstdint>

#include "matrix.h"

// The network as the command line sizes it; lives for the whole run.
struct viewer_weights {
    int16_t ninputs = 0;
    int16_t nhidden = 0;
    int16_t noutputs = 0;
    matrix hidden_w = nullptr;  // nhidden x (ninputs + 1), bias last
    matrix out_w = nullptr;     // noutputs x (nhidden + 1), bias last
    // Non-zero before loading: copies of both matrices as read, before the
    // scaling, are kept (for the export's box titles).
    uint8_t keep_file_values = 0;
    matrix file_hidden_w = nullptr;
    matrix file_out_w = nullptr;
};

// Allocates both matrices, reads the data file into them and scales each.
// Ends the program on an allocation failure or a file it cannot open.
void load_weights();

// Reads the data file again as load_weights does, into new matrices that
// replace the old ones only when the file is a regular file that could be
// read and holds every value the sizes need (a file written in place is
// read half written); false (and the weights as they were) otherwise, with
// short_file, when given, telling whether it held too few values. Nothing
// is reported. Never waits for a writer (a FIFO in the file's place).
bool reload_weights(bool* short_file = nullptr);

// Releases the matrices and the copies of the file's values.
void free_weights();

// Scales row 0 .. rows-1, columns 0 .. nlinks (bias included) in place: the
// negative weights by the most negative one into -1 ... 0, the others by
// the largest into 0 ... 1. With no positive weight the zeros stay 0.
void normalize_matrix(matrix m, int16_t rows, int16_t nlinks);
