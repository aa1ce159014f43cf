#include "watch.h"

#include <sys/stat.h>

#include "graphics.h"
#include "keyboard.h"
#include "layer_view.h"
#include "panes.h"
#include "viewer_state.h"
#include "weights.h"

file_signature data_file_signature()
{
    file_signature s;
    struct stat st {};
    if (stat(viewer.start_args.data_file.c_str(), &st) != 0)
        return s;
    // Only a regular file is read again: a device or a FIFO would read as
    // another (empty) file, or wait for a writer.
    if (!S_ISREG(st.st_mode))
        return s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified = st.st_mtim;
    return s;
}

bool same_signature(const file_signature& a, const file_signature& b)
{
    return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

void remember_data_file()
{
    viewer.watch.shown = data_file_signature();
}

namespace {

// Draws each view that has its diagram on the screen again, cleared first,
// so that its pane shows what a fresh start with the same keys would. The
// pane, drawing position and colour in use (a prompt's) are kept.
void redraw_shown_views()
{
    layer_view* current = viewer.diagram.current_view;
    const int16_t pane_in_use = viewer.panes.current_pane;
    const int x = getx(), y = gety(), colour = getcolor();
    for (layer_view* v : {&viewer.hidden_view, &viewer.output_view}) {
        if (v->on_screen == 0)
            continue;
        viewer.diagram.current_view = v;
        select_pane(v->pane_no);
        clearviewport();
        ++v->dirty;
        redraw_view();
    }
    viewer.diagram.current_view = current;
    select_pane(pane_in_use);
    moveto(x, y);
    setcolor(colour);
}

}  // namespace

void look_at_data_file()
{
    const file_signature now = data_file_signature();
    // Gone (a training may be replacing it), unchanged, or as short as it
    // was: nothing to do.
    if (!now.exists || same_signature(now, viewer.watch.shown) || same_signature(now, viewer.watch.short_file))
        return;
    // One that cannot be read is tried again at the next look; a short one
    // once it has changed.
    bool short_file = false;
    if (!reload_weights(&short_file)) {
        if (short_file)
            viewer.watch.short_file = now;
        return;
    }
    viewer.watch.shown = now;
    redraw_shown_views();
}

void start_watching()
{
    const bool window = graphics_active_device() == DEVICE_WINDOW;
    keyboard_set_wait_hook(look_at_data_file, window ? WATCH_PERIOD_MS : 0);
}

void stop_watching()
{
    keyboard_set_wait_hook(nullptr, 0);
}
