#include "svg_picture.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <set>

#include "font8x8.h"
#include "graphics.h"
#include "output_file.h"
#include "panes.h"
#include "viewer_state.h"

shape_recording recording;

namespace {

// The shortest text that reads back as the same float.
std::string shortest(float x)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

// What a box of the redraw stands for: "hidden unit 3, input 5: 0.25 in
// the file, 0.5 scaled" (the output layer's connections come from hidden
// units). Empty outside a box.
std::string box_title()
{
    const int unit = viewer.diagram.box_unit, link = viewer.diagram.box_link;
    const layer_view* v = viewer.diagram.current_view;
    if (unit < 0 || link < 0 || v == nullptr || v->weights == nullptr || *v->weights == nullptr)
        return "";
    const bool hidden = v == &viewer.hidden_view;
    const matrix file = hidden ? viewer.weights.file_hidden_w : viewer.weights.file_out_w;
    std::string t = std::string(hidden ? "hidden unit " : "output unit ") + std::to_string(unit) +
                    (hidden ? ", input " : ", hidden unit ") + std::to_string(link) + ": ";
    if (file != nullptr)
        t += shortest(file[unit][link]) + " in the file, ";
    return t + shortest((*v->weights)[unit][link]) + " scaled";
}

// The hooks the graphics library calls as the viewer draws: each shape is
// recorded in screen coordinates, with the pane it was drawn in.
void record_rectangle(int left, int top, int right, int bottom)
{
    const pane& p = viewer.panes.pane_table[viewer.panes.current_pane];
    drawn_shape s;
    s.pane = viewer.panes.current_pane;
    s.x1 = p.left + left;
    s.y1 = p.top + top;
    s.x2 = p.left + right;
    s.y2 = p.top + bottom;
    s.colour = getcolor();
    s.title = box_title();
    recording.shapes.push_back(s);
}

void record_fill_style(int pattern, int color)
{
    recording.fill_pattern = pattern;
    recording.fill_colour = color;
}

// A seed strictly inside the outline just drawn fills its inside; a seed on
// the outline (a box under 3 pixels) paints nothing.
void record_fill(int x, int y, int border)
{
    if (recording.shapes.empty())
        return;
    drawn_shape& s = recording.shapes.back();
    const pane& p = viewer.panes.pane_table[viewer.panes.current_pane];
    const int sx = p.left + x, sy = p.top + y;
    if (s.kind == drawn_shape::OUTLINE && s.pane == viewer.panes.current_pane && s.colour == border && sx > s.x1 &&
        sx < s.x2 && sy > s.y1 && sy < s.y2) {
        s.filled = true;
        s.fill_pattern = recording.fill_pattern;
        s.fill_colour = recording.fill_colour;
    }
}

void record_text(const char* text)
{
    const pane& p = viewer.panes.pane_table[viewer.panes.current_pane];
    drawn_shape s;
    s.kind = drawn_shape::TEXT;
    s.pane = viewer.panes.current_pane;
    s.x1 = p.left + getx();
    s.y1 = p.top + gety();
    s.colour = getcolor();
    s.text = text;
    s.text_height = textheight(text);
    recording.shapes.push_back(s);
}

const drawing_observer RECORDER = {record_rectangle, record_fill_style, record_fill, record_text};

}  // namespace

void start_recording()
{
    graphics_set_observer(&RECORDER);
}

void stop_recording()
{
    graphics_set_observer(nullptr);
}

namespace {

std::string hex_colour(int index)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", static_cast<unsigned>(graphics_rgb(index) & 0xffffffu));
    return buf;
}

std::string escape_xml(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string pattern_id(int pattern, int colour)
{
    return "fill" + std::to_string(pattern) + "-" + std::to_string(colour);
}

// A text's pixels as path data: one rectangle per run of lit pixels in a
// row of the string's glyphs, each font pixel a square of the character
// size, as outtext paints them. Runs wholly outside the text's pane are left
// out (the pane's clip group hides them anyway); empty when nothing is left.
std::string text_outline(const drawn_shape& s)
{
    const int size = s.text_height / FONT_CELL;
    const pane& p = viewer.panes.pane_table[s.pane];
    const int64_t columns = static_cast<int64_t>(s.text.size()) * FONT_CELL;
    auto lit = [&](int row, int64_t col) {
        const uint8_t* glyph = font8x8_glyph(static_cast<unsigned char>(s.text[col / FONT_CELL]));
        return (glyph[row] & (0x80u >> (col % FONT_CELL))) != 0;
    };
    std::string d;
    char buf[96];
    for (int row = 0; row < FONT_CELL; ++row) {
        const int64_t top = static_cast<int64_t>(s.y1) + static_cast<int64_t>(row) * size;
        if (top > p.bottom || top + size - 1 < p.top)
            continue;
        for (int64_t col = 0; col < columns;) {
            if (!lit(row, col)) {
                ++col;
                continue;
            }
            int64_t end = col + 1;
            while (end < columns && lit(row, end))
                ++end;
            const int64_t left = static_cast<int64_t>(s.x1) + col * size, width = (end - col) * size;
            if (left <= p.right && left + width - 1 >= p.left) {
                std::snprintf(buf, sizeof buf, "M%lld %lldh%lldv%dh%lldz", static_cast<long long>(left),
                              static_cast<long long>(top), static_cast<long long>(width), size,
                              static_cast<long long>(-width));
                d += buf;
            }
            col = end;
        }
    }
    return d;
}

// The (pattern, colour) pairs of the fills, each with how it is painted:
// a colour, or the url of an SVG pattern.
using fill_paints = std::map<std::pair<int, int>, std::string>;

void write_clip_paths(std::FILE* f, const std::set<int>& panes)
{
    for (int n : panes) {
        const pane& p = viewer.panes.pane_table[n];
        std::fprintf(f, "<clipPath id=\"pane%d\"><rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\"/></clipPath>\n", n,
                     p.left, p.top, p.right - p.left + 1, p.bottom - p.top + 1);
    }
}

// Writes an SVG pattern for each fill that is neither solid nor empty, and
// returns how every fill is painted.
fill_paints write_fill_patterns(std::FILE* f, const std::set<std::pair<int, int>>& fills)
{
    fill_paints paints;
    for (const auto& [pattern, colour] : fills) {
        // A pattern the library does not know is taken as solid.
        static constexpr uint8_t SOLID[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
        const uint8_t* mask = graphics_fill_mask(pattern);
        if (mask == nullptr)
            mask = SOLID;
        int set_bits = 0;
        for (int y = 0; y < 8; ++y)
            set_bits += __builtin_popcount(mask[y]);
        if (set_bits == 64 || set_bits == 0) {
            paints[{pattern, colour}] = hex_colour(set_bits == 64 ? colour : 0);
            continue;
        }
        paints[{pattern, colour}] = "url(#" + pattern_id(pattern, colour) + ")";
        std::fprintf(f, "<pattern id=\"%s\" x=\"0\" y=\"0\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\">",
                     pattern_id(pattern, colour).c_str());
        std::fprintf(f, "<rect width=\"8\" height=\"8\" fill=\"%s\"/>", hex_colour(0).c_str());
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                if (mask[y] & (0x80u >> x))
                    std::fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"1\" height=\"1\" fill=\"%s\"/>", x, y,
                                 hex_colour(colour).c_str());
        std::fprintf(f, "</pattern>\n");
    }
    return paints;
}

// A text as the string's lit pixels, as the library paints them; the string
// itself rides along as the path's title for tools that read it.
void write_text(std::FILE* f, const drawn_shape& s)
{
    const std::string d = text_outline(s);
    if (!d.empty())
        std::fprintf(f, "<path d=\"%s\" fill=\"%s\"><title>%s</title></path>\n", d.c_str(),
                     hex_colour(s.colour).c_str(), escape_xml(s.text).c_str());
}

// An outline, with its inside when it was filled. A box's shapes stand in
// a group with its title, which a browser shows when the pointer rests on
// the box.
void write_outline(std::FILE* f, const drawn_shape& s, const fill_paints& paints)
{
    const std::string colour = hex_colour(s.colour);
    if (!s.title.empty())
        std::fprintf(f, "<g><title>%s</title>\n", escape_xml(s.title).c_str());
    if (s.x1 == s.x2 && s.y1 == s.y2) {
        std::fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"1\" height=\"1\" fill=\"%s\"/>\n", s.x1, s.y1, colour.c_str());
    } else {
        // A one-pixel line through the pixel centres covers the outline's
        // pixels, both corners included.
        std::fprintf(f,
                     "<rect x=\"%d.5\" y=\"%d.5\" width=\"%d\" height=\"%d\" fill=\"none\" stroke=\"%s\" "
                     "stroke-width=\"1\"/>\n",
                     s.x1, s.y1, s.x2 - s.x1, s.y2 - s.y1, colour.c_str());
        if (s.filled)
            std::fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"/>\n", s.x1 + 1, s.y1 + 1,
                         s.x2 - s.x1 - 1, s.y2 - s.y1 - 1, paints.at({s.fill_pattern, s.fill_colour}).c_str());
    }
    if (!s.title.empty())
        std::fprintf(f, "</g>\n");
}

}  // namespace

bool write_svg(const std::string& path)
{
    const int w = graphics_width(), h = graphics_height();
    // Only the fills that occur are described.
    std::set<std::pair<int, int>> fills;
    std::set<int> used_panes;
    for (const drawn_shape& s : recording.shapes) {
        used_panes.insert(s.pane);
        if (s.filled)
            fills.insert({s.fill_pattern, s.fill_colour});
    }

    // Written to a temporary that replaces the file whole (output_file.h).
    output_file out;
    std::FILE* f = begin_output_file(out, path);
    if (f == nullptr)
        return false;
    std::fprintf(f, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    std::fprintf(f,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
                 "shape-rendering=\"crispEdges\">\n<defs>\n",
                 w, h, w, h);
    write_clip_paths(f, used_panes);
    const fill_paints paints = write_fill_patterns(f, fills);
    std::fprintf(f, "</defs>\n<rect width=\"%d\" height=\"%d\" fill=\"%s\"/>\n", w, h, hex_colour(0).c_str());

    // The shapes in their order, each run of one pane in a group clipped
    // to it.
    int open_pane = -1;
    for (const drawn_shape& s : recording.shapes) {
        if (s.pane != open_pane) {
            if (open_pane >= 0)
                std::fprintf(f, "</g>\n");
            std::fprintf(f, "<g clip-path=\"url(#pane%d)\">\n", s.pane);
            open_pane = s.pane;
        }
        if (s.kind == drawn_shape::TEXT)
            write_text(f, s);
        else
            write_outline(f, s, paints);
    }
    if (open_pane >= 0)
        std::fprintf(f, "</g>\n");
    std::fprintf(f, "</svg>\n");
    return finish_output_file(out);
}
