// wtbox start-up: the command line, the two weight matrices and their
// loading from a trainer's weight file, and the scaling into -1 ... +1.
#pragma once

#include <cstdint>
#include <string>

#include "matrix.h"

// The network as the command line sizes it; lives for the whole run.
struct viewer_weights {
    int16_t ninputs = 0;
    int16_t nhidden = 0;
    int16_t noutputs = 0;
    matrix hidden_w = nullptr;  // nhidden x (ninputs + 1), bias last
    matrix out_w = nullptr;     // noutputs x (nhidden + 1), bias last
    // Non-zero before loading: copies of both matrices as read, before the
    // scaling, are kept (for the export's box titles).
    uint8_t keep_file_values = 0;
    matrix file_hidden_w = nullptr;
    matrix file_out_w = nullptr;
};

struct viewer_command_line {
    std::string data_file;
    std::string settings_file;  // empty: the default settings file
    uint8_t mono = 0;           // -c: monochrome display
    uint8_t watch = 0;          // -w: follow the data file as it is replaced
    // -tWxH: the hidden view shows each unit's weights as a W x H grid.
    int16_t tile_across = 0;
    int16_t tile_down = 0;
};

// Writes the three usage lines and ends the program with status 1.
[[noreturn]] void usage_stop();

// Reads the options and the four positional arguments into start_args and
// the layer sizes of weights. Stops with the usage text when fewer than four
// positional arguments are given or a count is not a number.
void scan_command_line(int argc, char** argv);

// A count as "%d" reads it (white space, optional sign, digits, the rest
// ignored), saturated to 16 bits. False when the text holds no number.
bool read_count(const char* text, int16_t& out);

// Allocates both matrices, reads the data file into them and scales each.
// Ends the program on an allocation failure or a file it cannot open.
void load_weights();

// Reads the data file again as load_weights does, into new matrices that
// replace the old ones only when the file is a regular file that could be
// read and holds every value the sizes need (a file written in place is
// read half written); false (and the weights as they were) otherwise, with
// short_file, when given, telling whether it held too few values. Nothing
// is reported. Never waits for a writer (a FIFO in the file's place).
bool reload_weights(bool* short_file = nullptr);

// Releases the matrices and the copies of the file's values.
void free_weights();

// Scales row 0 .. rows-1, columns 0 .. nlinks (bias included) in place: the
// negative weights by the most negative one into -1 ... 0, the others by
// the largest into 0 ... 1. With no positive weight the zeros stay 0.
void normalize_matrix(matrix m, int16_t rows, int16_t nlinks);

// Starts graphics, sets up both layer views (the hidden one as tiles after
// -t) and applies the colour settings: everything between loading and the
// command loop.
void open_viewer_screen();

// The whole program; returns its exit status (fatal failures exit at once).
int wtbox_main(int argc, char** argv);
