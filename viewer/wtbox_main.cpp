// wtbox: the command line, the weights, the screen, then the keys until
// Quit.
#include "command_line.h"
#include "command_loop.h"
#include "graphics.h"
#include "memory_stop.h"
#include "screen_setup.h"
#include "screenshot.h"
#include "settings.h"
#include "viewer_state.h"
#include "watch.h"
#include "weights.h"

int main(int argc, char** argv)
{
    scan_command_line(argc, argv);
    set_activity("showing the weights");
    if (viewer.start_args.watch != 0)
        remember_data_file();
    // With watching on, the file's signature is taken before this read, so a change made during
    // loading still differs from it and is picked up at a later look.
    load_weights();
    read_settings(viewer.start_args.settings_file);
    graphics_set_print_screen(save_screenshot);
    // Comes before start_watching, which picks its timing from the active graphics device.
    open_viewer_screen();
    if (viewer.start_args.watch != 0)
        start_watching();
    command_loop();
    return 0;
}
