// Pattern file: per pattern its inputs, its targets and one tag, as decimal
// reals separated by white space.
#pragma once

#include <cstdio>

#include "network.h"

// Reads at most n.npatterns patterns and returns how many were read. A
// pattern counts once all its inputs were read; missing targets and tags
// stay 0.
int read_pattern_file(std::FILE* file, network& n);

// How the patterns of a file of ninputs inputs and noutputs targets count
// up, read as read_pattern_file reads them.
struct pattern_count {
    int patterns = 0;     // read as read_pattern_file reads them, at most `most`
    bool whole = false;   // the file ends after the last pattern's tag, nothing left over
    bool failed = false;  // a read error (not the end) stopped it
};

// Counts the patterns of file without keeping them, up to most; one more
// than most is counted as more than most (whole is false then).
pattern_count count_patterns(std::FILE* file, int ninputs, int noutputs, int most);
