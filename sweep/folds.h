// The folds of cross-validation: the training patterns dealt into k
// folds, stratified by class (the target unit with the largest value) and
// shuffled within each class by a seeded stream, so that every start of a
// sweep makes the same folds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The seed of the folds' shuffle.
constexpr uint64_t FOLD_SEED = 1;

struct pattern_set {
    int ninputs = 0;
    int noutputs = 0;
    int count = 0;
    std::vector<float> values;  // per pattern: the inputs, the targets, the tag
};

// The first count patterns of text (a pattern file's bytes, read as
// nettrain reads them). False when it holds fewer.
bool parse_patterns(const std::string& text, int ninputs, int noutputs, int count, pattern_set& p);

// The class of pattern i: its first target of the largest value.
int pattern_class(const pattern_set& p, int i);

// The fold (0 .. k - 1) of each pattern: each class's patterns in a
// shuffled order are dealt to the folds in turn, the turn going on from
// one class to the next, so that the folds' sizes differ by one at most,
// and so do each class's counts in them.
std::vector<int> fold_of_patterns(const pattern_set& p, int k, uint64_t seed);

// The fold (0 .. k - 1) of each of count patterns when there are no
// classes to keep apart (numeric targets): all the patterns in a shuffled
// order dealt to the folds in turn.
std::vector<int> fold_of_patterns_unstratified(int count, int k, uint64_t seed);

// The pattern file text of the patterns whose fold is (in) or is not (out)
// f, in their order: one pattern a line, each value the shortest text that
// reads back as the same number.
std::string fold_text(const pattern_set& p, const std::vector<int>& fold, int f, bool in);
