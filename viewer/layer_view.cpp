/*
 * Prepares the hidden and output views and draws the current one as boxes. set_up_views ties both
 * to the loaded matrices; redraw_view later limits the ranges and walks the units, with draw_unit
 * and draw_run painting each one. They share the position plot_x, plot_y and the indices box_unit,
 * box_link in viewer.diagram: advance_cell moves from link to link, and redraw_view moves on to
 * the next unit's row or column.
 */
#include "layer_view.h"

#include <algorithm>

#include "boxes.h"
#include "graphics.h"
#include "panes.h"
#include "tiles.h"
#include "viewer_state.h"

layer_view initial_hidden_view()
{
    layer_view v;
    v.neg_color = LIGHTBLUE;
    v.pos_color = WHITE;
    v.neg_fill = CLOSE_DOT_FILL;
    v.pos_fill = SOLID_FILL;
    v.pane_no = PANE_HIDDEN;
    return v;
}

layer_view initial_output_view()
{
    layer_view v = initial_hidden_view();
    v.neg_color = LIGHTRED;
    v.pane_no = PANE_OUTPUT;
    return v;
}

namespace {

void set_up_view(layer_view& v, matrix* weights, int16_t nlinks, int16_t units)
{
    viewer.diagram.current_view = &v;
    v.nlinks = nlinks;
    v.last_unit = static_cast<int16_t>(units - 1);
    v.weights = weights;
    v.unit_lo = 0;
    v.unit_hi = v.last_unit;
    v.link_lo = 0;
    // The last weight column shown is nlinks - 1, which leaves out the bias in column nlinks.
    v.link_hi = static_cast<int16_t>(v.nlinks - 1);
    // In monochrome both signs get the same colour, so the fill pattern alone tells negative
    // weights from positive ones.
    if (viewer.start_args.mono != 0) {
        v.neg_color = mono_style.neg_color;
        v.pos_color = mono_style.pos_color;
        v.neg_fill = mono_style.neg_fill;
        v.pos_fill = mono_style.pos_fill;
    }
}

}  // namespace

void set_up_views()
{
    // Each call makes its own view current, so the hidden view must come second to be the one the
    // viewer starts with.
    set_up_view(viewer.output_view, &viewer.weights.out_w, viewer.weights.nhidden, viewer.weights.noutputs);
    set_up_view(viewer.hidden_view, &viewer.weights.hidden_w, viewer.weights.ninputs, viewer.weights.nhidden);
}

void redraw_view()
{
    layer_view& v = *viewer.diagram.current_view;
    if (v.dirty == 0)
        return;
    const int16_t top = static_cast<int16_t>(v.nlinks - 1);
    const unit_span units = shown_unit_span(v);
    v.unit_hi = static_cast<int16_t>(units.last);
    // The order matters: the first link is limited, the last is raised to it, then the last is
    // limited too. With nlinks 8, a typed 10 to 12 becomes 7 to 7, and a reversed 5 to 2 becomes 5
    // to 5.
    v.link_lo = std::min(v.link_lo, top);
    v.link_hi = std::max(v.link_hi, v.link_lo);
    v.link_hi = std::min(v.link_hi, top);

    // There is no column below 0: a negative first link (a typed number
    // from 32768 up) starts the picture at 0, as a negative first unit
    // does. With no column at all (nlinks 0) the count is 0 and nothing is
    // drawn.
    const int first_unit = units.first;
    const int first_link = std::max<int>(v.link_lo, 0);
    // Links -5 to 3 give first_link 0 and count 4; links -5 to -2 give count -1, which draw_unit
    // treats as nothing to draw.
    const int count = v.link_hi - first_link + 1;

    viewer.diagram.plot_x = 0;
    viewer.diagram.plot_y = 0;
    if (v.weights != nullptr && *v.weights != nullptr) {
        if (v.tile_across != 0) {
            // Only the units are passed on; the link range limited above is not handed to the tile
            // drawing.
            draw_tiles(first_unit, v.unit_hi);
        } else {
            for (int u = first_unit; u <= v.unit_hi; ++u) {
                draw_unit(*v.weights, u, first_link, count);
                // With odd orient a unit fills a column, so the next one starts a cell to the
                // right and back at the top; otherwise it starts a cell lower and back at the
                // left.
                if (v.orient & 1) {
                    viewer.diagram.plot_x += cell_x(v);
                    viewer.diagram.plot_y = 0;
                } else {
                    viewer.diagram.plot_x = 0;
                    viewer.diagram.plot_y += cell_y(v);
                }
            }
        }
    }
    viewer.diagram.box_unit = -1;
    viewer.diagram.box_link = -1;
    v.on_screen = 1;
    v.dirty = 0;
}

void draw_unit(matrix weights, int unit, int first, int count)
{
    viewer.diagram.box_unit = unit;
    viewer.diagram.box_link = first;
    // Tested before the row is indexed, so an empty range never touches the matrix.
    if (count > 0)
        draw_run(weights[unit] + first, count);
}

void draw_run(const float* p, int count)
{
    for (int k = 0; k < count; ++k) {
        // A cell whose corner lies past the pane's right or bottom edge
        // would be clipped away entirely.
        if (viewer.diagram.plot_x <= viewer.panes.pane_max_x && viewer.diagram.plot_y <= viewer.panes.pane_max_y)
            draw_box(static_cast<double>(p[k]));
        // The position and box_link advance for skipped cells too, which keeps box_link matched to
        // the weight p[k].
        advance_cell();
        ++viewer.diagram.box_link;
    }
}

void advance_cell()
{
    const layer_view& v = *viewer.diagram.current_view;
    if (v.orient & 1)
        viewer.diagram.plot_y += cell_y(v);
    else
        viewer.diagram.plot_x += cell_x(v);
}
