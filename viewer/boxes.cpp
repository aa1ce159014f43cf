/*
 * Draws weights as signed boxes and works out a view's cell steps and shown units. draw_box takes
 * its view and position from viewer.diagram, so both must be set before the call.
 */
#include "boxes.h"

#include <algorithm>
#include <cmath>

#include "graphics.h"
#include "viewer_state.h"

int cell_x(const layer_view& v)
{
    return v.scale * box_step_x + box_gap_x;
}

int cell_y(const layer_view& v)
{
    return v.scale * box_step_y + box_gap_y;
}

unit_span shown_unit_span(const layer_view& v)
{
    return {std::max<int>(v.unit_lo, 0), std::min(v.unit_hi, v.last_unit)};
}

void draw_box(double w)
{
    const layer_view& v = *viewer.diagram.current_view;
    // The root makes the box's area follow the weight: at scale 2, -0.25 gives 0.5 and a side of 4
    // pixels, 1 the full 8.
    const float s = std::sqrt(std::fabs(static_cast<float>(w)));
    if (!(s > 0) || !std::isfinite(s))
        return;  // 0 of either sign, and anything that is not a number
    const int colour = w < 0 ? v.neg_color : v.pos_color;
    const int fill = w < 0 ? v.neg_fill : v.pos_fill;
    const int16_t kx = static_cast<int16_t>(v.scale * box_step_x);
    const int16_t ky = static_cast<int16_t>(v.scale * box_step_y);
    const float wx = s * static_cast<float>(kx);
    const float wy = s * static_cast<float>(ky);
    const int x = viewer.diagram.plot_x;
    const int y = viewer.diagram.plot_y;
    const int x2 = static_cast<int>(static_cast<double>(x) + static_cast<double>(wx));
    const int y2 = static_cast<int>(static_cast<double>(y) + static_cast<double>(wy));
    setcolor(colour);
    rectangle(x, y, x2, y2);
    setfillstyle(fill, colour);
    // The fill starts one pixel in from the corner, but never beyond the far corner of a tiny box,
    // and stops at the outline's colour.
    floodfill(std::min(x + 1, x2), std::min(y + 1, y2), getcolor());
}
