// The held-out rows of a preparation and the scaling of its inputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "prep_rows.h"

// Which rows are held out: per class the share of the fraction, by largest
// remainders so that round(fraction x rows) are held out in all, each
// class keeping at least one training row; within a class the rows come
// from a seeded shuffle.
struct prep_split {
    std::vector<char> held_out;  // per row
    std::vector<int> training_per_class;
    std::vector<int> held_out_per_class;
    int training = 0;
    int held = 0;
};

// False with a message when no row would be held out.
bool split_prep_data(const prep_data& d, double fraction, uint64_t seed, prep_split& split, std::string& message);

// The training rows' minimum and maximum of every input.
void input_ranges(const prep_data& d, const prep_split& split, std::vector<double>& minimum,
                  std::vector<double>& maximum);

// x scaled into 0..1 by the range; outside it held to 0 or 1 (clipped is
// then set); 0.5 for a range of one value.
double scale_value(double x, double minimum, double maximum, bool& clipped);
