// The shapes the viewer draws, recorded as it draws them, and written as an
// SVG picture of the same boxes, frames and texts.
#pragma once

#include <string>
#include <vector>

struct drawn_shape {
    enum kind_type { OUTLINE, TEXT } kind = OUTLINE;
    int pane = 0;        // the pane it was drawn in: its clipping
    int x1 = 0, y1 = 0;  // screen coordinates; an outline's corners
    int x2 = 0, y2 = 0;  // (both included)
    int colour = 0;
    bool filled = false;  // an outline whose inside was flood-filled
    int fill_pattern = 0;
    int fill_colour = 0;
    std::string text;
    std::string title;    // a box's layer, unit, connection and weight
    int text_height = 0;  // a text's textheight: FONT_CELL times the character size
};

struct shape_recording {
    std::vector<drawn_shape> shapes;
    int fill_pattern = 1;  // the last setfillstyle
    int fill_colour = 15;
};
extern shape_recording recording;

// Starts and stops recording what the graphics library is asked to draw.
void start_recording();
void stop_recording();

// Writes the recorded shapes over the background as an SVG of the screen's
// size. False when the file cannot be written.
bool write_svg(const std::string& path);
