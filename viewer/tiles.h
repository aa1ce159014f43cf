// Tiles: each unit's incoming weights (the bias left out) drawn as a grid of
// boxes, input i at column i % tile_across and row i / tile_across, with
// the diagrams' box rule, colours and fills. The units' grids stand side by
// side in rows across the pane, one empty cell between two grids.
#pragma once

#include <cstdint>

#include "layer_view.h"

// Grids that fit across and down a pane whose last column and row are
// max_x and max_y (right - left, bottom - top), at the view's scale and
// grid size: every box of a grid that fits lies inside the pane.
struct tile_fit {
    long across = 0;
    long down = 0;
};
tile_fit fit_tiles(const layer_view& v, int max_x, int max_y);

// How many units the view shows: its unit range as redraw_view pulls it in.
int shown_units(const layer_view& v);

// The largest scale up to MAX_SCALE at which all shown units fit the pane;
// 0 when even that is too large.
uint16_t largest_tile_scale(const layer_view& v, int max_x, int max_y);

// Reads the grid of a -tWxH option (arg is the whole option): two whole
// numbers from 1 to 32767 with an x between them. Ends the program with a
// message naming arg when it is anything else.
void read_tile_option(const char* arg, int16_t& across, int16_t& down);

// Ends the program with a message when a grid is not the size of the
// layer's inputs; option is the -t as typed, layer "hidden" or "output".
void check_tile_grid(const char* option, const char* layer, int inputs, int16_t across, int16_t down);

// A view about to show tiles: without a scale given, the largest at which
// all its shown units fit its pane; when they do not fit even so, a notice
// on the standard error stream says how many do.
void fit_tile_scale(layer_view& v, bool scale_given, const char* layer);

// Draws units first .. last of current_view as grids in the current pane,
// from its top-left corner; the units there is no room for are left out.
// Draws nothing when the grid is not the size of the layer below.
void draw_tiles(int first, int last);
