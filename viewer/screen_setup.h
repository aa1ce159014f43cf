// The screen's set-up, shared by wtbox and wtbox-export: graphics started,
// both layer views set up with what the command line asks of them, and the
// colour settings applied; everything between loading and the first key.
#pragma once

#include <cstdint>
#include <string>

#include "layer_view.h"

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

// Starts graphics on the device chosen before, sets up both views with
// their options (a tiled view gets its scale fitted) and applies the colour
// settings.
void set_up_screen(const view_options& hidden, const view_options& output);

// wtbox's screen: the hidden view as tiles after -t.
void open_viewer_screen();
