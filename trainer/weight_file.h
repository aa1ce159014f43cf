// Weight file: the hidden layer's rows (weights, then bias), then the output
// layer's rows, as decimal reals separated by white space.
#pragma once

#include <cstdio>

#include "network.h"

// Fills hidden_w and out_w from file and zeroes hidden_dw and out_dw. A value
// that is missing or does not convert leaves its weight as it was, and so do
// all values after it.
void read_weight_file(std::FILE* file, network& n);

// Writes hidden_w and out_w with "%g" and one separator after each value.
// Returns false when a write failed.
bool write_weight_file(std::FILE* file, const network& n);
