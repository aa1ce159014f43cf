// Tiles: each unit's incoming weights (the bias left out) drawn as a grid of
// boxes, input i at column i % tile_across and row i / tile_across, with
// the diagrams' box rule, colours and fills. The units' grids stand side by
// side in rows across the pane, one empty cell between two grids.
#pragma once

#include <cstdint>

#include "layer_view.h"

// Grids that fit across and down a pane whose last column and row are
// width and height (right - left, bottom - top), at the view's scale and
// grid size: every box of a grid that fits lies inside the pane.
struct tile_fit {
    long across = 0;
    long down = 0;
};
tile_fit fit_tiles(const layer_view& v, int width, int height);

// How many units the view shows: its unit range as redraw_view pulls it in.
int shown_units(const layer_view& v);

// The largest scale up to MAX_SCALE at which all shown units fit the pane;
// 0 when even that is too large.
uint16_t largest_tile_scale(const layer_view& v, int width, int height);

// Draws units first .. last of current_view as grids in the current pane,
// from its top-left corner; the units there is no room for are left out.
// Draws nothing when the grid is not the size of the layer below.
void draw_tiles(int first, int last);
