// Everything the viewer keeps from its start to Quit, in one record with
// its initial values; the drawing and command functions act on it.
#pragma once

#include "command_line.h"
#include "command_loop.h"
#include "layer_view.h"
#include "line_input.h"
#include "panes.h"
#include "settings.h"
#include "watch.h"
#include "weights.h"

struct viewer_state {
    viewer_command_line start_args;
    viewer_weights weights;
    viewer_settings settings;
    pane_state panes;
    layer_view hidden_view = initial_hidden_view();
    layer_view output_view = initial_output_view();
    diagram_state diagram = {&hidden_view};
    command_state commands;
    cursor_state cursor;
    watch_state watch;
};
extern viewer_state viewer;

// Releases what the record owns (both matrices, the cursor image) and puts
// every field back to its initial value, as at the program's start.
void reset_viewer();
