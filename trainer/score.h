// netscore: how well a run's result table matches its pattern file's
// targets (accuracy, confusion matrix, mean squared error).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "network.h"
#include "prep_file.h"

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
    // With keep_values set before score_result_file, every scored
    // pattern's outputs and targets (npatterns x noutputs), for numeric
    // targets.
    bool keep_values = false;
    std::vector<float> outputs;
    std::vector<float> targets;
};

// The error on one numeric target in its column's units: root mean
// squared, mean absolute, and R², the share of the targets' variance about
// their mean that the outputs explain (NaN when the targets are all equal).
struct target_error {
    double rmse = 0.0;
    double mae = 0.0;
    double r_squared = 0.0;
};

// Each target's error, the outputs and targets of s (kept values) taken
// back into the units of prep.txt's target columns.
std::vector<target_error> score_targets(const score& s, const prep_description& d);

// The numeric targets' score: a line of counts, then per target its
// RMSE, MAE and R², then the mean squared error of the scaled outputs.
void print_target_score(std::FILE* out, const score& s, const prep_description& d);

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
