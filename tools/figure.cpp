/*
 * Collects boxes and texts in a figure and renders them in two ways, as RGB bytes for a PNG and as
 * SVG elements. The add functions append to the shape list, and both renderers walk it in order,
 * so a later shape covers an earlier one. Text takes the same route in both: text_rects turns
 * glyph bits into rectangles in figure coordinates, which the painter fills and the SVG writer
 * joins into one path. A change to text layout therefore belongs in text_rects.
 */
#include "figure.h"

#include <algorithm>
#include <cstdio>

#include "font8x8.h"
#include "output_file.h"
#include "png_writer.h"

namespace {

struct pixel_rect {
    long long x, y, width, height;
};

// A text's lit font pixels as rectangles: each run of lit pixels along a
// row of the string's glyphs one rectangle, a font pixel size x size figure
// pixels. Turned upward, the string's rows become columns read from the
// bottom. The PNG paints these and the SVG draws them, so both agree.
std::vector<pixel_rect> text_rects(const figure_shape& s)
{
    std::vector<pixel_rect> out;
    const long long size = s.size, columns = static_cast<long long>(s.text.size()) * FONT_CELL;
    // Here col counts across the whole string, and the top bit of a glyph row is its leftmost
    // pixel. With 8-pixel cells, col 10 tests bit 0x20 of the second character.
    auto lit = [&](int row, long long col) {
        const uint8_t* glyph = font8x8_glyph(static_cast<unsigned char>(s.text[col / FONT_CELL]));
        return (glyph[row] & (0x80u >> (col % FONT_CELL))) != 0;
    };
    for (int row = 0; row < FONT_CELL; ++row)
        for (long long col = 0; col < columns;) {
            if (!lit(row, col)) {
                ++col;
                continue;
            }
            // A run may cross from one character cell into the next, so touching glyphs share a
            // rectangle.
            long long end = col + 1;
            while (end < columns && lit(row, end))
                ++end;
            // Upward, column 0 lies at the bottom, so the run's end gives the top edge. With 8
            // columns at size 2, columns 1 and 2 (end 3) start at y + 10 and are 4 high.
            if (s.upward)
                out.push_back({s.x + row * size, s.y + (columns - end) * size, size, (end - col) * size});
            else
                out.push_back({s.x + col * size, s.y + row * size, (end - col) * size, size});
            col = end;
        }
    return out;
}

void fill_rect(std::vector<uint8_t>& rgb, const figure& f, const pixel_rect& r, uint32_t colour)
{
    // Clipping comes first, so the index below stays inside the buffer: x -3 with width 5 paints
    // columns 0 and 1. A rectangle wholly outside leaves an empty range.
    const long long x0 = std::max(0LL, r.x), y0 = std::max(0LL, r.y);
    const long long x1 = std::min<long long>(f.width, r.x + r.width),
                    y1 = std::min<long long>(f.height, r.y + r.height);
    for (long long y = y0; y < y1; ++y)
        for (long long x = x0; x < x1; ++x) {
            uint8_t* p = &rgb[static_cast<std::size_t>((y * f.width + x) * 3)];
            p[0] = static_cast<uint8_t>(colour >> 16);
            p[1] = static_cast<uint8_t>(colour >> 8);
            p[2] = static_cast<uint8_t>(colour);
        }
}

std::string hex_colour(uint32_t colour)
{
    // Room for the hash, six digits and the terminator; the mask keeps the number to six digits.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", static_cast<unsigned>(colour & 0xffffffu));
    return buf;
}

// Text for an SVG element or attribute; bytes outside ASCII stand as
// question marks, so that a file of any name stays well-formed XML.
std::string escape_xml(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // The test works on single bytes, so a two-byte UTF-8 character becomes two question
        // marks.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else if (u < 0x20 || u >= 0x7f)
            out += '?';
        else
            out += c;
    }
    return out;
}

}  // namespace

void add_box(figure& f, int x, int y, int width, int height, uint32_t colour, const std::string& title)
{
    figure_shape s;
    s.x = x;
    s.y = y;
    s.width = width;
    s.height = height;
    s.colour = colour;
    s.title = title;
    f.shapes.push_back(s);
}

void add_text(figure& f, int x, int y, const std::string& text, uint32_t colour, int size, bool upward)
{
    // Width and height stay 0 for a text; its extent follows from the string and size.
    figure_shape s;
    s.kind = figure_shape::TEXT;
    s.x = x;
    s.y = y;
    s.text = text;
    s.colour = colour;
    s.size = size;
    s.upward = upward;
    f.shapes.push_back(s);
}

int text_length(const std::string& text, int size)
{
    // Counts bytes, not characters. For an upward text this is the height.
    return static_cast<int>(text.size()) * FONT_CELL * size;
}

int text_thickness(int size)
{
    return FONT_CELL * size;
}

std::vector<uint8_t> paint_figure(const figure& f)
{
    // The cast comes first so that the whole product is computed as size_t rather than int.
    std::vector<uint8_t> rgb(static_cast<std::size_t>(f.width) * f.height * 3);
    fill_rect(rgb, f, {0, 0, f.width, f.height}, f.background);
    for (const figure_shape& s : f.shapes) {
        if (s.kind == figure_shape::BOX)
            fill_rect(rgb, f, {s.x, s.y, s.width, s.height}, s.colour);
        else
            for (const pixel_rect& r : text_rects(s))
                fill_rect(rgb, f, r, s.colour);
    }
    return rgb;
}

bool write_figure_png(const figure& f, const std::string& path)
{
    const std::vector<uint8_t> rgb = paint_figure(f);
    return png_write_rgb(path, f.width, f.height, rgb.data());
}

bool write_figure_svg(const figure& f, const std::string& path)
{
    output_file out;
    std::FILE* file = begin_output_file(out, path);
    if (file == nullptr)
        return false;
    std::fprintf(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    std::fprintf(file,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
                 "shape-rendering=\"crispEdges\">\n<defs>\n</defs>\n",
                 f.width, f.height, f.width, f.height);
    std::fprintf(file, "<rect width=\"%d\" height=\"%d\" fill=\"%s\"/>\n", f.width, f.height,
                 hex_colour(f.background).c_str());
    for (const figure_shape& s : f.shapes) {
        const std::string colour = hex_colour(s.colour);
        if (s.kind == figure_shape::BOX) {
            std::fprintf(file, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"", s.x, s.y, s.width,
                         s.height, colour.c_str());
            if (s.title.empty())
                std::fprintf(file, "/>\n");
            else
                std::fprintf(file, "><title>%s</title></rect>\n", escape_xml(s.title).c_str());
            continue;
        }
        // A text as its lit pixels, as the PNG has it; the string rides
        // along as the path's title for tools that read it.
        std::string d;
        // Five 64-bit numbers of up to 20 characters, six other characters and the terminator need
        // 107 bytes.
        char buf[112];
        for (const pixel_rect& r : text_rects(s)) {
            // One closed subpath per rectangle: 3 x 1 at (4, 2) gives M4 2h3v1h-3z.
            std::snprintf(buf, sizeof buf, "M%lld %lldh%lldv%lldh%lldz", r.x, r.y, r.width, r.height, -r.width);
            d += buf;
        }
        // A text with no lit pixels writes no element, so its title is left out too.
        if (!d.empty())
            std::fprintf(file, "<path d=\"%s\" fill=\"%s\"><title>%s</title></path>\n", d.c_str(), colour.c_str(),
                         escape_xml(s.text).c_str());
    }
    std::fprintf(file, "</svg>\n");
    return finish_output_file(out);
}
