// The vector logistic (trainer/logistic-inl.h) behind a plain function, for
// tests and benchmarks: the fast epoch calls it inline.
#pragma once

// out[q] = logistic(in[q]) for q < count, bit for bit; returns how many of
// the values logistic() itself computed (the rounding test's fallbacks).
using logistic_block_function = long (*)(const float* in, float* out, long count);

// The version for the instruction-set target the fast epoch would use now.
logistic_block_function vector_logistic();
