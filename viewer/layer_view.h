// The two layer views and their diagrams: each unit's weights a run of
// boxes (boxes.h) along a row or down a column, or a grid of them (tiles.h).
#pragma once

#include <cstdint>

#include "matrix.h"

struct layer_view {
    matrix* weights = nullptr;  // the layer's matrix, owned by viewer_weights
    int16_t unit_lo = 0;        // rows shown
    int16_t unit_hi = 0;
    int16_t link_lo = 0;  // columns shown
    int16_t link_hi = 0;
    int16_t nlinks = 0;  // units of the layer below; column nlinks is the bias
    int16_t last_unit = 0;
    uint8_t dirty = 0;  // non-zero: redraw after this key
    uint16_t scale = 1;
    int16_t orient = 2;  // odd: a unit's boxes run down a column
    int16_t neg_color = 0;
    int16_t pos_color = 15;
    int16_t neg_fill = 11;
    int16_t pos_fill = 1;
    int16_t pane_no = 0;
    // Non-zero: each unit's weights drawn as a grid of this many columns
    // and rows (tiles.h) instead of a run of cells.
    int16_t tile_across = 0;
    int16_t tile_down = 0;
    // Non-zero while its pane shows its diagram: drawn, and not cleared
    // since.
    uint8_t on_screen = 0;
};

// Zoom goes no further: a box of magnitude 1 (scale x 4 pixels) and a cell
// step must still fit 16-bit coordinates.
constexpr uint16_t MAX_SCALE = 8191;

struct view_style {
    int16_t neg_color;
    int16_t pos_color;
    int16_t neg_fill;
    int16_t pos_fill;
};
constexpr view_style mono_style = {15, 15, 11, 1};

// The initial values of both views, for the start and for tests.
layer_view initial_hidden_view();
layer_view initial_output_view();

struct diagram_state {
    layer_view* current_view = nullptr;  // the hidden view at the start
    // Next box's top-left corner in the current pane; wider than 16 bits so
    // that long runs of cells never wrap round onto the screen.
    int plot_x = 0;
    int plot_y = 0;
    // The matrix row and column of the box being drawn, for a program that
    // describes the picture in another form; -1 outside a redraw.
    int box_unit = -1;
    int box_link = -1;
};

// Points both views at the loaded matrices and their ranges; draws nothing.
void set_up_views();

// Redraws current_view into the current pane when its dirty counter is set.
void redraw_view();

void draw_unit(matrix weights, int unit, int first, int count);
void draw_run(const float* p, int count);
void advance_cell();
