// The box rule of the diagrams and their cell arithmetic, shared by a
// view's runs of cells and by the tiles: every weight is a box whose side
// grows with the square root of its magnitude, coloured and filled by sign,
// in a cell of scale x 4 pixels of box and 2 of gap.
#pragma once

#include "layer_view.h"

constexpr int box_gap_x = 2;
constexpr int box_gap_y = 2;
constexpr int box_step_x = 4;
constexpr int box_step_y = 4;

// The cell steps of a view: scale x 4 pixels of box and 2 of gap.
int cell_x(const layer_view& v);
int cell_y(const layer_view& v);

// The units a redraw shows: from unit_lo (0 for a negative one, a typed
// number from 32768 up) to unit_hi, at most the layer's last unit. None
// when last is below first.
struct unit_span {
    int first = 0;
    int last = -1;
};
unit_span shown_unit_span(const layer_view& v);

// Draws weight w as a box of current_view at its plot position: nothing
// for 0 of either sign and for anything that is not a number.
void draw_box(double w);
