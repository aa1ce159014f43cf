// A figure of its own size: filled boxes and texts in the built-in font,
// in RGB colours, painted into pixels for a PNG and written as an SVG of
// the same shapes, so that both files show the same picture pixel for
// pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct figure_shape {
    enum kind_type { BOX, TEXT } kind = BOX;
    // A box covers width x height pixels from (x, y); a text's first
    // character cell has its top-left corner at (x, y).
    int x = 0, y = 0;
    int width = 0, height = 0;
    uint32_t colour = 0;  // 0xRRGGBB: a box's fill, a text's ink
    std::string text;
    int size = 1;         // a text's font pixel in figure pixels
    bool upward = false;  // a text turned to read from bottom to top
    std::string title;    // a box's tooltip in the SVG (none when empty)
};

struct figure {
    int width = 0, height = 0;
    uint32_t background = 0xffffff;
    std::vector<figure_shape> shapes;
};

// The shapes, added to f.shapes.
void add_box(figure& f, int x, int y, int width, int height, uint32_t colour, const std::string& title = "");
void add_text(figure& f, int x, int y, const std::string& text, uint32_t colour, int size = 1, bool upward = false);

// The room a text takes along its line and across it, in figure pixels.
int text_length(const std::string& text, int size = 1);
int text_thickness(int size = 1);

// The figure's pixels, 8-bit R, G, B, row by row: the background, then
// each shape in turn over what is there, cut at the figure's edges.
std::vector<uint8_t> paint_figure(const figure& f);

// Writes the figure as a PNG or an SVG, each file replaced whole. False when
// the file cannot be written.
bool write_figure_png(const figure& f, const std::string& path);
bool write_figure_svg(const figure& f, const std::string& path);
