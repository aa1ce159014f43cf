// Numeric targets (netprep --regression): the pattern lines of their rows,
// and the sign that a label of classes was meant as one.
#pragma once

#include <cstdio>
#include <vector>

#include "prep_file.h"
#include "prep_rows.h"

// The range numeric targets are scaled into: the logistic outputs reach 0
// and 1 only at an infinite net input, so targets at the ends would drive
// the weights without bound and the largest and smallest values would be
// the worst fitted; a margin of 0.1 each side keeps them within reach and
// leaves room for held-out values somewhat beyond the training rows'.
constexpr double TARGET_LOW = 0.1;
constexpr double TARGET_HIGH = 0.9;

// The error goal of a training on numeric targets: none, all its
// iterations run (see bench/README.md, "Numeric targets").
constexpr float REGRESSION_ERROR_GOAL = 0.0f;

// Writes the pattern lines of the rows whose held-out mark is want (every
// row when held_out is null): the inputs scaled by desc's ranges with
// "%g", then the targets (the last of d's columns) scaled into desc's
// target range and not held to it, the row number as the tag; without
// target columns in d the targets are 0. Adds the inputs held to 0..1 to
// clipped; false when a write failed.
bool write_target_patterns(std::FILE* file, const prep_data& d, const prep_description& desc,
                           const std::vector<char>* held_out, char want, long& clipped);

// True when every class name is a number and there are many of them: more
// than 50, or more than 10 and more than half the rows.
bool classes_look_numeric(const prep_data& d);
