// Result table: per pattern its number, the network's outputs and its tag.
#pragma once

#include <cstdio>
#include <vector>

#include "network.h"

// Returns false when a write failed.
bool write_result_file(std::FILE* stream, const network& n);

// Where reading a result table stopped.
enum result_stop {
    RESULTS_END,          // only white space after the last result
    RESULTS_BROKEN,       // result `count` is there but cannot be read whole
    RESULTS_MISNUMBERED,  // result `count` begins with `number`, not with count
    RESULTS_TOO_MANY,     // more than the largest number asked for follow
    RESULTS_READ_ERROR,   // the stream failed before its end
};

struct result_table {
    int count = 0;               // results read whole
    std::vector<float> outputs;  // count x noutputs
    std::vector<float> tags;
    result_stop stop = RESULTS_END;
    float number = 0.0f;  // the number of the misnumbered result
};

// Reads up to max_results lines as write_result_file writes them for
// noutputs outputs: the number p (0, 1, ...), the outputs and the tag, each
// read as the data files are read ("%f"). A result counts once all of its
// values were read and its number is p.
void read_result_file(std::FILE* file, int noutputs, int max_results, result_table& t);
