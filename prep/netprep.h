// netprep: a CSV file of the user's own to what nettrain and netscore take:
// a stratified, seeded split into train.pat and test.pat (inputs scaled by
// the training rows' minimum and maximum, one-hot targets, the row number
// as the tag), start weights, a run file that trains and then tests, and
// prep.txt, which prepares new rows the same way (netprep -p).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "matrix.h"
#include "prep_file.h"

// The most patterns nettrain takes in one run (a matrix's rows), and the
// most inputs (a hidden weight row holds the bias too).
constexpr int MAX_PREP_ROWS = MAX_BLOCK_ELEMENTS;
constexpr int MAX_PREP_INPUTS = MAX_BLOCK_ELEMENTS - 1;

struct prep_settings {
    double held_out_fraction = 0.2;     // -t
    uint64_t seed = 1;                  // -s
    std::string label;                  // -l: a name or a number from 1; empty: the last column
    std::vector<std::string> left_out;  // -x, each a name or a number from 1
    int nhidden = 0;                    // -h; 0: default_hidden_units
    int sample = 0;                     // -m: rows to take at most; 0: all, refused beyond MAX_PREP_ROWS
    bool drop_missing = false;          // --missing=drop
    char delimiter = 0;                 // -d; 0: found in the header row
    std::string prep_file;              // -p
};

// The rows of a data file as read: the inputs' values and each row's class.
struct prep_data {
    std::string file;  // as named, for messages
    char delimiter = ',';
    bool delimiter_found = false;
    std::vector<std::string> names;  // the header's cells
    std::vector<int> input_columns;  // header positions (from 0) of the inputs, in order
    int label_column = -1;           // header position; -1: none (new rows without labels)
    long rows_read = 0;              // data rows with every cell, dropped ones not counted
    long dropped = 0;                // rows dropped for an empty or NA cell
    bool sampled = false;
    // The rows taken, in the file's order.
    std::vector<long> row_numbers;
    std::vector<double> values;            // rows x inputs
    std::vector<int> units;                // each row's class: its output unit
    std::vector<std::string> class_names;  // by unit: order of first appearance, or prep.txt's
};

inline std::size_t prep_rows(const prep_data& d)
{
    return d.row_numbers.size();
}

// Reads a data file. With known (a prep.txt) the columns are found by the
// names it gives and the classes are its classes; without, the label and
// the inputs follow the settings and the classes are numbered as they
// first appear. False with a message naming file, row and column; an empty
// message when the stream failed (ferror).
bool read_prep_data(std::FILE* file, const std::string& name, const prep_settings& s, const prep_description* known,
                    prep_data& d, std::string& message);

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

// Writes the pattern lines of the rows whose held-out mark is want (every
// row when held_out is null): scaled inputs with "%g", one-hot targets for
// noutputs units (all 0 for a row without a class, unit -1), the row number
// as the tag. Adds the clipped values to clipped; false when a write failed.
bool write_patterns(std::FILE* file, const prep_data& d, const std::vector<char>* held_out, char want,
                    const std::vector<double>& minimum, const std::vector<double>& maximum, int noutputs,
                    long& clipped);

// The whole program; returns its exit status.
int netprep_main(int argc, char** argv);
