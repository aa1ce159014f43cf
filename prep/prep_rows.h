// The rows of a CSV file as netprep reads them: the header, the input and
// label columns, every cell a number or a class, a seeded sample of a file
// larger than nettrain takes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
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
    bool regression = false;            // --regression: numeric targets instead of a label of classes
    std::vector<std::string> targets;   // with it every -l, each a target column; none: the last column
    std::vector<std::string> left_out;  // -x, each a name or a number from 1
    int nhidden = 0;                    // -h; 0: default_hidden_units
    int sample = 0;                     // -m: rows to take at most; 0: all, refused beyond MAX_PREP_ROWS
    bool drop_missing = false;          // --missing=drop
    bool skip_unreadable = false;       // netpredict --missing=skip: rows with a missing or bad cell
    // --na: the words that mark a missing value besides the empty cell.
    std::vector<std::string> missing_words = {"NA"};
    bool decimal_comma = false;  // --decimal-comma: "0,5" is a half, "0.5" no number
    char delimiter = 0;          // -d; 0: found in the header row
    std::string prep_file;       // -p
};

// The rows of a data file as read: the inputs' values and each row's class.
struct prep_data {
    std::string file;  // as named, for messages
    char delimiter = ',';
    bool delimiter_found = false;
    std::vector<std::string> names;  // the header's cells
    std::vector<int> input_columns;  // header positions (from 0) of the inputs, in order
    int label_column = -1;           // header position; -1: none (new rows without labels)
    // Numeric targets: their header positions (from 0). While read they are
    // the last input columns, their values read as the inputs' are; every
    // row is then of the one class "".
    std::vector<int> target_columns;
    long rows_read = 0;                      // data rows with every cell, dropped ones not counted
    long dropped = 0;                        // rows dropped for an empty or NA cell
    long skipped = 0;                        // rows left out by skip_unreadable
    std::vector<std::string> skipped_notes;  // why, for the first MAX_NAMED_COLUMNS of them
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

// Takes one row's input values (in the order of prep.txt's inputs), with
// its number as netprep counts rows; false stops the reading, with message.
using row_taker = std::function<bool(long row, const double* values, std::string& message)>;

// Reads the rows of a data file one at a time, in bounded memory for any
// number of rows: the input columns found by the names known gives, the
// label column not read, every row handed to take as it is read (none
// kept in d). A row with a missing or bad cell stops the reading with a
// message naming its row and column, or with skip_unreadable is counted
// and left out. False as read_prep_data.
bool stream_prep_rows(std::FILE* file, const std::string& name, const prep_settings& s, const prep_description& known,
                      prep_data& d, const row_taker& take, std::string& message);

// The classes or constant columns named in a message, at most.
constexpr std::size_t MAX_NAMED_COLUMNS = 10;

// A cell's text in a message: quoted, control characters escaped, long
// ones cut.
std::string shown_cell(std::string_view cell);

// A name or cell as a message shows it, whatever bytes it holds: control
// characters as \n, \r, \t or \xHH, and bytes that are not UTF-8 as \xHH;
// quoted_name puts it in double quotes, with \" and \\ inside.
std::string shown_name(std::string_view name);
std::string quoted_name(std::string_view name);

// The missing-value words of s in a message: "an empty or NA cell".
std::string missing_cell_text(const prep_settings& s);

// "data.csv: row 5, column 3 (petal_length)"; without the column for 0.
std::string place(const std::string& file, long row, std::size_t column, const std::vector<std::string>& names);
