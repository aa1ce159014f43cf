// wtbox-export: a weight file's box diagrams, drawn by the viewer's own code
// on the in-memory screen, saved as a PNG and an SVG without any window.
#pragma once

#include <string>

#include "screen_setup.h"
#include "weight_figure.h"

struct export_options {
    std::string png_file;  // empty: no PNG
    std::string svg_file;  // empty: no SVG
    view_options hidden;
    view_options output;
    figure_style style = STYLE_SCREEN;  // --style
    std::string classes_file;           // --classes: a prep.txt naming units and inputs
    float hidden_limit = 0;             // --limit for each layer; 0: none
    float output_limit = 0;
};

// Reads the options and the four positional arguments into the viewer's
// start-up records and into o. Ends with the usage text on a short command
// line, and with a message on an option it cannot use (a tile grid that is
// not the size of its layer's inputs among them).
void scan_export_command_line(int argc, char** argv, export_options& o);

// The whole program; returns its exit status (fatal failures exit at once).
int export_main(int argc, char** argv);
