/*
 * Gives many fields of the global viewer values unlike their initial ones, calls reset_viewer
 * once, then compares the fields with zero, null or a newly built viewer_state.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "viewer_state.h"

// After a run has changed every part, the reset gives the start's values
// again, with the hidden view current and nothing left allocated.
TEST(ViewerState, ResetGivesTheInitialValues)
{
    viewer.start_args.mono = 1;
    viewer.weights.ninputs = 2;
    viewer.weights.nhidden = 3;
    viewer.weights.noutputs = 1;
    // The matrices follow the counts above, with one extra column each: 3 x (2 + 1) and 1 x (3 +
    // 1).
    alloc_matrix(viewer.weights.hidden_w, 3, 3);
    alloc_matrix(viewer.weights.out_w, 1, 4);
    viewer.settings.CURSORBLINKRATE = 5;
    viewer.panes.char_width = 16;
    viewer.panes.pane_table[PANE_MENU].top = 7;
    viewer.hidden_view.scale = 9;
    viewer.output_view.neg_color = 3;
    viewer.diagram.current_view = &viewer.output_view;
    viewer.diagram.plot_x = 40;
    viewer.commands.line_buffer[0] = '7';
    viewer.cursor.cursor_image = std::malloc(16);
    viewer.cursor.cursor_ready = 1;

    reset_viewer();

    // Supplies the expected values where the default is not written out here, so a changed default
    // needs no change in this test.
    const viewer_state fresh;
    EXPECT_EQ(viewer.start_args.mono, 0);
    EXPECT_EQ(viewer.weights.nhidden, 0);
    EXPECT_EQ(viewer.weights.hidden_w, nullptr);
    EXPECT_EQ(viewer.weights.out_w, nullptr);
    EXPECT_EQ(viewer.settings.CURSORBLINKRATE, fresh.settings.CURSORBLINKRATE);
    EXPECT_EQ(viewer.panes.char_width, 0);
    EXPECT_EQ(viewer.panes.pane_table[PANE_MENU].top, 0);
    EXPECT_EQ(viewer.hidden_view.scale, fresh.hidden_view.scale);
    EXPECT_EQ(viewer.output_view.neg_color, fresh.output_view.neg_color);
    // The view must be the global's own member, so a pointer into another viewer_state fails here.
    EXPECT_EQ(viewer.diagram.current_view, &viewer.hidden_view);
    EXPECT_EQ(viewer.diagram.plot_x, 0);
    EXPECT_EQ(viewer.commands.line_buffer[0], '\0');
    EXPECT_EQ(viewer.cursor.cursor_image, nullptr);
    EXPECT_EQ(viewer.cursor.cursor_ready, 0);
}
