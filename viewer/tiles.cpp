#include "tiles.h"

#include <algorithm>

#include "viewer_state.h"

namespace {

// Along one direction: n grids of cells cell pixels apart take
// (n - 1) * step + extent pixels, the last box (magnitude 1) included.
long fit_along(long size, long cells, long cell, long box)
{
    const long extent = (cells - 1) * cell + box;
    const long step = (cells + 1) * cell;
    return size < extent ? 0 : (size - extent) / step + 1;
}

} // namespace

tile_fit fit_tiles(const layer_view& v, int width, int height)
{
    tile_fit f;
    if (v.tile_across < 1 || v.tile_down < 1)
        return f;
    f.across = fit_along(width, v.tile_across, cell_x(v), long{v.scale} * box_step_x);
    f.down = fit_along(height, v.tile_down, cell_y(v), long{v.scale} * box_step_y);
    return f;
}

int shown_units(const layer_view& v)
{
    const int last = std::min(v.unit_hi, v.last_unit);
    return std::max(last - std::max<int>(v.unit_lo, 0) + 1, 0);
}

uint16_t largest_tile_scale(const layer_view& v, int width, int height)
{
    // A larger scale never fits more grids, so the first that fails ends
    // the search.
    layer_view trial = v;
    const long units = shown_units(v);
    uint16_t best = 0;
    for (uint16_t s = 1; s <= MAX_SCALE; ++s) {
        trial.scale = s;
        const tile_fit f = fit_tiles(trial, width, height);
        if (f.across * f.down < units)
            break;
        best = s;
    }
    return best;
}

void draw_tiles(int first, int last)
{
    const layer_view& v = *viewer.diagram.current_view;
    if (v.tile_across < 1 || v.tile_down < 1 || long{v.tile_across} * v.tile_down != v.nlinks)
        return;
    const tile_fit f = fit_tiles(v, viewer.panes.pane_width, viewer.panes.pane_height);
    const long room = f.across * f.down;
    const int cx = cell_x(v);
    const int cy = cell_y(v);
    const matrix w = *v.weights;
    for (int u = first; u <= last && u - first < room; ++u) {
        const long n = u - first;
        const int left = static_cast<int>(n % f.across) * (v.tile_across + 1) * cx;
        const int top = static_cast<int>(n / f.across) * (v.tile_down + 1) * cy;
        for (int i = 0; i < v.nlinks; ++i) {
            viewer.diagram.plot_x = left + i % v.tile_across * cx;
            viewer.diagram.plot_y = top + i / v.tile_across * cy;
            draw_box(static_cast<double>(w[u][i]));
        }
    }
}
