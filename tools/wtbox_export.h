// wtbox-export: a weight file's box diagrams, drawn by the viewer's own code
// on the in-memory screen, saved as a PNG and an SVG without any window.
#pragma once

#include <cstdint>
#include <string>

// What one layer view shows; unset fields keep the viewer's start values.
struct view_options {
    bool scale_set = false;
    uint16_t scale = 1;
    bool flipped = false;  // each unit's boxes down a column, as after "F"
    bool units_set = false;
    uint16_t unit_lo = 0, unit_hi = 0;
    bool links_set = false;
    uint16_t link_lo = 0, link_hi = 0;
    // -tWxH: each unit's weights as a W x H grid; with no scale given, the
    // largest scale at which every unit fits.
    bool tiles_set = false;
    int16_t tile_across = 0, tile_down = 0;
    std::string tile_option;  // as typed, for the messages
};

struct export_options {
    std::string png_file;  // empty: no PNG
    std::string svg_file;  // empty: no SVG
    view_options hidden;
    view_options output;
};

// Reads the options and the four positional arguments into the viewer's
// start-up records and into o. Ends with the usage text on a short command
// line, and with a message on an option it cannot use (a tile grid that is
// not the size of its layer's inputs among them).
void scan_export_command_line(int argc, char** argv, export_options& o);

// The whole program; returns its exit status (fatal failures exit at once).
int export_main(int argc, char** argv);
