// wtbox's command line: the options, the data file and the layer sizes.
#pragma once

#include <cstdint>
#include <string>

#include "program_info.h"

struct viewer_command_line {
    std::string data_file;
    std::string settings_file;  // empty: the default settings file
    uint8_t mono = 0;           // -c: monochrome display
    uint8_t watch = 0;          // -w: follow the data file as it is replaced
    // -tWxH: the hidden view shows each unit's weights as a W x H grid.
    int16_t tile_across = 0;
    int16_t tile_down = 0;
};

// The --help lines of -c and -f, which wtbox-export takes too.
extern const option_help SCREEN_OPTIONS[2];

// Keeps argv[0] as the program's name and reads the options and the four
// positional arguments into start_args and the layer sizes of weights.
// Stops with the usage text when fewer than four positional arguments are
// given or a count is not a number; --help and --version before them answer
// and end the program.
void scan_command_line(int argc, char** argv);

// A count as "%d" reads it (white space, optional sign, digits, the rest
// ignored), saturated to 16 bits. False when the text holds no number.
bool read_saturated_count(const char* text, int16_t& out);
