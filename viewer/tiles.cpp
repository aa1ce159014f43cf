/*
 * Fits each unit's weight grid into a pane and draws it. All layout goes through fit_tiles: the
 * scale search tries it at rising scales, fit_tile_scale uses it to word its notice, and
 * draw_tiles uses it to place the grids, so the notice and the picture follow one rule. The option
 * is read and checked against the layer's inputs before any of this; draw_tiles then works on the
 * current view and pane in the shared viewer record.
 */
#include "tiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "boxes.h"
#include "program_name.h"
#include "viewer_state.h"

namespace {

// Along one direction: n grids of cells cell pixels apart take
// (n - 1) * step + extent pixels, the last box (magnitude 1) included.
long fit_along(long size, long cells, long cell, long box)
{
    // With 8 cells 10 pixels apart and a box of 8, extent is 78 and step 90; a size of 300 gives
    // 222 / 90 + 1 = 3 grids, and a fourth would need 348.
    const long extent = (cells - 1) * cell + box;
    const long step = (cells + 1) * cell;
    return size < extent ? 0 : (size - extent) / step + 1;
}

}  // namespace

tile_fit fit_tiles(const layer_view& v, int max_x, int max_y)
{
    tile_fit f;
    // A grid of -1 cells would make step zero in fit_along, so an unset grid leaves here with 0 x
    // 0.
    if (v.tile_across < 1 || v.tile_down < 1)
        return f;
    f.across = fit_along(max_x, v.tile_across, cell_x(v), long{v.scale} * box_step_x);
    f.down = fit_along(max_y, v.tile_down, cell_y(v), long{v.scale} * box_step_y);
    return f;
}

int shown_units(const layer_view& v)
{
    const unit_span units = shown_unit_span(v);
    return std::max(units.last - units.first + 1, 0);
}

// With no units shown every scale passes and the result is MAX_SCALE.
uint16_t largest_tile_scale(const layer_view& v, int max_x, int max_y)
{
    // A larger scale never fits more grids, so the first that fails ends
    // the search.
    layer_view trial = v;
    const long units = shown_units(v);
    uint16_t best = 0;
    for (uint16_t s = 1; s <= MAX_SCALE; ++s) {
        trial.scale = s;
        const tile_fit f = fit_tiles(trial, max_x, max_y);
        if (f.across * f.down < units)
            break;
        best = s;
    }
    return best;
}

void read_tile_option(const char* arg, int16_t& across, int16_t& down)
{
    char* end = nullptr;
    const long w = std::strtol(arg + 2, &end, 10);
    bool good = end != arg + 2 && (*end == 'x' || *end == 'X');
    long h = 0;
    if (good) {
        const char* h_text = end + 1;
        h = std::strtol(h_text, &end, 10);
        // strtol clamps a number too long for it to the limits of long, which the range test then
        // refuses.
        good = end != h_text && *end == '\0' && w >= 1 && w <= INT16_MAX && h >= 1 && h <= INT16_MAX;
    }
    if (!good) {
        std::fprintf(stderr, "%s: %s: the grid must be given as WxH, such as 8x8\n", program_name().c_str(), arg);
        std::exit(1);
    }
    across = static_cast<int16_t>(w);
    down = static_cast<int16_t>(h);
}

void check_tile_grid(const char* option, const char* layer, int inputs, int16_t across, int16_t down)
{
    if (long{across} * down == inputs)
        return;
    std::fprintf(stderr, "%s: %s: the %s layer has %d inputs, not %d x %d\n", program_name().c_str(), option, layer,
                 inputs, across, down);
    std::exit(1);
}

// A scale that was given is kept even when units are left out; the notice does not stop the
// program.
void fit_tile_scale(layer_view& v, bool scale_given, const char* layer)
{
    const pane& p = viewer.panes.pane_table[v.pane_no];
    const int max_x = p.right - p.left, max_y = p.bottom - p.top;
    if (!scale_given)
        v.scale = largest_tile_scale(v, max_x, max_y);
    const tile_fit f = fit_tiles(v, max_x, max_y);
    const long units = shown_units(v);
    if (f.across * f.down < units)
        std::fprintf(stderr, "%s: %s layer: %ld of %ld units fit as %dx%d tiles at scale %u\n", program_name().c_str(),
                     layer, f.across * f.down, units, v.tile_across, v.tile_down, static_cast<unsigned>(v.scale));
}

void draw_tiles(int first, int last)
{
    const layer_view& v = *viewer.diagram.current_view;
    if (v.tile_across < 1 || v.tile_down < 1 || long{v.tile_across} * v.tile_down != v.nlinks)
        return;
    const tile_fit f = fit_tiles(v, viewer.panes.pane_max_x, viewer.panes.pane_max_y);
    const long room = f.across * f.down;
    const int cx = cell_x(v);
    const int cy = cell_y(v);
    // Fetched through the handle at each call, because reload_weights swaps in new matrices.
    const matrix w = *v.weights;
    // A room of 0 ends the loop before the divisions by f.across below.
    for (int u = first; u <= last && u - first < room; ++u) {
        const long n = u - first;
        const int left = static_cast<int>(n % f.across) * (v.tile_across + 1) * cx;
        const int top = static_cast<int>(n / f.across) * (v.tile_down + 1) * cy;
        for (int i = 0; i < v.nlinks; ++i) {
            // With 8 across, input 10 lands in column 2, row 1.
            viewer.diagram.plot_x = left + i % v.tile_across * cx;
            viewer.diagram.plot_y = top + i / v.tile_across * cy;
            viewer.diagram.box_unit = u;
            viewer.diagram.box_link = i;
            draw_box(static_cast<double>(w[u][i]));
        }
    }
}
