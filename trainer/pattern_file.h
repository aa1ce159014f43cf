// Pattern file: per pattern its inputs, its targets and one tag, as decimal
// reals separated by white space.
#pragma once

#include <cstdio>

#include "network.h"

// Reads at most n.npatterns patterns and returns how many were read. A
// pattern counts once all its inputs were read; missing targets and tags
// stay 0.
int read_pattern_file(std::FILE* file, network& n);
