// The weights of a network as a figure: a weight map (each weight a square
// cell on a diverging blue-white-red scale, with a colour bar) or a Hinton
// diagram (white squares for positive weights, black for negative, on
// grey, the area in proportion to the magnitude). Each layer is a matrix,
// a row per unit and a column per connection with the bias column set
// apart, or each unit's weights a tile laid out as its inputs are.
#pragma once

#include <string>
#include <vector>

#include "figure.h"
#include "matrix.h"

enum figure_style { STYLE_SCREEN, STYLE_MAP, STYLE_HINTON };

struct layer_figure {
    std::string layer;         // "hidden" or "output": titles and tooltips
    std::string link_kind;     // what a connection comes from: "input" or "hidden unit"
    matrix weights = nullptr;  // units x (links + 1), the bias last
    int units = 0;
    int links = 0;
    std::vector<std::string> unit_names;  // a name per unit, or none
    std::vector<std::string> link_names;  // a name per connection, or none
    int tile_across = 0;                  // non-zero: each unit a tile_across x tile_down tile
    int tile_down = 0;
    float limit = 0;  // above 0: the scale's ends at -limit and +limit
};

// The cell sizes the figure gives a layer's weights: at least 8 pixels.
int matrix_cell_size(const layer_figure& l);
int tile_cell_size(const layer_figure& l);

// The largest magnitude of the layer's finite weights, biases included:
// the ends of the Hinton diagram's scale.
float largest_magnitude(const layer_figure& l);

// The ends of the map's scale: the magnitude that 99 in 100 of the layer's
// finite weights (biases included) do not pass, so that a few large weights
// leave the others' colours readable; those beyond take the end colours.
// The largest magnitude for a layer of fewer than 100 weights.
float map_magnitude(const layer_figure& l);

// The end of the layer's scale in style: its limit where one is given,
// else map_magnitude for a map and largest_magnitude for a Hinton diagram.
float scale_end(figure_style style, const layer_figure& l);

// The colour of weight w on the map's scale from -m (blue) through 0
// (white) to +m (red); the colour of a weight that is not a number is grey.
uint32_t map_colour(float w, float m);

// The side of a Hinton square for weight w in a cell whose largest square
// has side inner: its area in proportion to |w| / m.
int hinton_side(float w, float m, int inner);

// The tooltip of a cell: "hidden unit 3, input 5: 0.25", names in brackets
// after the numbers, "bias" for the bias; the weight as the shortest text
// that reads back as the same float.
std::string cell_title(const layer_figure& l, int unit, int link);

// Both layers, one above the other, in style STYLE_MAP or STYLE_HINTON.
figure weight_figure(figure_style style, const layer_figure& hidden, const layer_figure& output);
