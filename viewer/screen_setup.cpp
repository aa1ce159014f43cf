/*
 * Starts the graphics screen and gives both layer views their ranges, options and scales.
 * set_up_views must run before the options are applied, because it resets the unit and link ranges
 * that they override.
 */
#include "screen_setup.h"

#include "panes.h"
#include "settings.h"
#include "tiles.h"
#include "viewer_state.h"

namespace {

// Gives v what o sets.
void apply_view_options(layer_view& v, const view_options& o)
{
    if (o.scale_set)
        v.scale = o.scale;
    if (o.flipped)
        v.orient = 1;
    if (o.units_set) {
        // A number from 32768 up turns negative in 16 bits, and redraw_view then starts the
        // picture at 0.
        v.unit_lo = static_cast<int16_t>(o.unit_lo);
        v.unit_hi = static_cast<int16_t>(o.unit_hi);
    }
    if (o.links_set) {
        v.link_lo = static_cast<int16_t>(o.link_lo);
        v.link_hi = static_cast<int16_t>(o.link_hi);
    }
    if (o.tiles_set) {
        v.tile_across = o.tile_across;
        v.tile_down = o.tile_down;
    }
}

}  // namespace

void set_up_screen(const view_options& hidden, const view_options& output)
{
    init_screen();
    set_up_views();
    apply_view_options(viewer.hidden_view, hidden);
    apply_view_options(viewer.output_view, output);
    // Fitting waits until the grid is stored in the view, and scale_set tells it whether a scale
    // was asked for.
    if (hidden.tiles_set)
        fit_tile_scale(viewer.hidden_view, hidden.scale_set, "hidden");
    if (output.tiles_set)
        fit_tile_scale(viewer.output_view, output.scale_set, "output");
    // The colours are limited by getmaxcolor, so graphics must already be running.
    apply_color_settings();
}

void open_viewer_screen()
{
    const viewer_command_line& a = viewer.start_args;
    view_options hidden;
    hidden.tiles_set = a.tile_across != 0;
    hidden.tile_across = a.tile_across;
    hidden.tile_down = a.tile_down;
    set_up_screen(hidden, view_options{});
}
