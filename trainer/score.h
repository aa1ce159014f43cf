// netscore: how well a run's result table matches its pattern file's
// targets (accuracy, confusion matrix, mean squared error).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "network.h"

// A pattern's class, or its answer, when no unit stands alone as largest.
constexpr int CLASS_NONE = -1;
// Larger layers are scored without a confusion matrix.
constexpr int MAX_CONFUSION_UNITS = 32;

// The unit whose value is larger than every other unit's; CLASS_NONE for a
// tie or a NaN. A single unit is class 1 at 0.5 or more, class 0 below.
int class_of(const float* values, int nunits);

struct score {
    int npatterns = 0;
    int noutputs = 0;
    int correct = 0;
    float mean_squared_error = 0.0f;
    int nclasses = 0;  // noutputs, or 2 for a single output unit
    // (nclasses + 1)^2 counts, row = the target's class, column = the
    // output's; the last row and column count CLASS_NONE. Empty for more
    // than MAX_CONFUSION_UNITS outputs.
    std::vector<int> confusion;
};

// Scores out_act against target over n.npatterns patterns.
void score_network(const network& n, score& s);

// The summary line, then the confusion matrix; with class_names (one per
// class) the matrix's rows and columns are labelled with them instead of
// the unit numbers, each column as wide as the longest name needs.
void print_score(std::FILE* out, const score& s, const std::vector<std::string>* class_names = nullptr);

// Scores a result file against the pattern file of its run, for the layer
// sizes given, with netscore's messages on the standard error stream.
// Returns 0 when s holds a score (also after a message about a short
// file), 1 when there is none.
int score_result_file(const std::string& result_name, const std::string& pattern_name, int ninputs, int noutputs,
                      score& s);
