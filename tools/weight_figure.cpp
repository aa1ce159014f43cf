#include "weight_figure.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

constexpr int MARGIN = 16;
constexpr int TITLE_SIZE = 2;  // the layers' titles: 16-pixel characters
constexpr int LABEL_GAP = 4;   // between a label and what it names
constexpr int BIAS_GAP = 6;    // sets the bias column apart
constexpr int TILE_GAP = 12;   // between two tiles of a grid
constexpr int LAYER_GAP = 28;  // between the two layers
constexpr int BAR_WIDTH = 16;  // the colour bar
constexpr int BAR_HEIGHT = 200;
constexpr int KEY_CELL = 24;      // the Hinton key's squares
constexpr int WIDE_FIGURE = 960;  // the width the cells are sized for

constexpr uint32_t INK = 0x000000;
constexpr uint32_t FRAME = 0xb0b0b0;
constexpr uint32_t HINTON_GROUND = 0x808080;
constexpr uint32_t NOT_A_NUMBER = 0x808080;

std::string shortest(float x)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

// A scale's value for a label: three significant digits.
std::string scale_label(double x)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g", x);
    return std::string(x > 0 ? "+" : "") + buf;
}

std::string unit_label(const layer_figure& l, int unit)
{
    return unit < static_cast<int>(l.unit_names.size()) ? l.unit_names[unit] : std::to_string(unit);
}

std::string link_label(const layer_figure& l, int link)
{
    if (link == l.links)
        return "bias";
    return link < static_cast<int>(l.link_names.size()) ? l.link_names[link] : std::to_string(link);
}

uint32_t mix(uint32_t a, uint32_t b, double t)
{
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const double ca = (a >> shift) & 0xff, cb = (b >> shift) & 0xff;
        out |= static_cast<uint32_t>(std::lround(ca + (cb - ca) * t)) << shift;
    }
    return out;
}

// One cell of a layer: its colour on the map, or its square on the Hinton
// ground, with its tooltip. (x, y) is the cell's top-left corner.
void add_cell(figure& f, figure_style style, const layer_figure& l, float m, int unit, int link, int x, int y, int c)
{
    const float w = l.weights[unit][link];
    const std::string title = cell_title(l, unit, link);
    if (style == STYLE_MAP) {
        add_box(f, x, y, c, c, map_colour(w, m), title);
        return;
    }
    // The largest square leaves a pixel of ground on each side, so that two
    // neighbours never merge.
    const int side = hinton_side(w, m, c - 2);
    const int at = (c - side) / 2;
    add_box(f, x + at, y + at, side, side, std::isnan(w) || w < 0 ? INK : 0xffffff, title);
}

// What stands beside a layer's cells: the colour bar with its values (its
// ends "or more" and "or less" when clipped: larger weights take the end
// colours), or the Hinton key, at (x, y). Returns its width and height.
std::pair<int, int> add_scale(figure& f, figure_style style, float m, bool clipped, int x, int y)
{
    add_text(f, x, y, "weight", INK);
    y += text_thickness() + 3 * LABEL_GAP;
    int widest = 0;
    if (style == STYLE_MAP) {
        add_box(f, x - 1, y - 1, BAR_WIDTH + 2, BAR_HEIGHT + 2, FRAME);
        for (int r = 0; r < BAR_HEIGHT; ++r) {
            const double v = m * (1.0 - 2.0 * (r + 0.5) / BAR_HEIGHT);
            add_box(f, x, y + r, BAR_WIDTH, 1, map_colour(static_cast<float>(v), m));
        }
        // Ticks at the ends, the halves and 0.
        for (int k = 0; k <= 4; ++k) {
            const int ty = y + k * (BAR_HEIGHT - 1) / 4;
            const std::string label = scale_label(m * (1.0 - k * 0.5)) + (clipped && k == 0   ? " or more"
                                                                          : clipped && k == 4 ? " or less"
                                                                                              : "");
            add_box(f, x + BAR_WIDTH + 1, ty, 4, 1, INK);
            add_text(f, x + BAR_WIDTH + 8, ty - text_thickness() / 2, label, INK);
            widest = std::max(widest, text_length(label));
        }
        return {BAR_WIDTH + 8 + widest, text_thickness() + 3 * LABEL_GAP + BAR_HEIGHT + text_thickness() / 2};
    }
    const double values[4] = {m, m / 2.0, -m / 2.0, -m};
    for (int k = 0; k < 4; ++k) {
        const int ky = y + k * (KEY_CELL + LABEL_GAP);
        add_box(f, x, ky, KEY_CELL, KEY_CELL, HINTON_GROUND);
        const int side = hinton_side(static_cast<float>(values[k]), m, KEY_CELL - 2);
        const int at = (KEY_CELL - side) / 2;
        add_box(f, x + at, ky + at, side, side, values[k] < 0 ? INK : 0xffffff);
        const std::string label = scale_label(values[k]);
        add_text(f, x + KEY_CELL + 8, ky + (KEY_CELL - text_thickness()) / 2, label, INK);
        widest = std::max(widest, text_length(label));
    }
    return {KEY_CELL + 8 + widest, text_thickness() + 3 * LABEL_GAP + 4 * (KEY_CELL + LABEL_GAP)};
}

std::string layer_title(const layer_figure& l)
{
    std::string t = l.layer == "hidden" ? "Hidden layer" : "Output layer";
    return t + ": " + std::to_string(l.units) + (l.units == 1 ? " unit, " : " units, ") + std::to_string(l.links) +
           " " + l.link_kind + (l.links == 1 ? "" : "s") + " and a bias each";
}

// A layer as a matrix from (x, y): the title, the connections' labels
// turned upward above their columns, the units' labels before their rows,
// the cells, and the scale to the right. Returns the block's width and
// height.
std::pair<int, int> add_matrix(figure& f, figure_style style, const layer_figure& l, int x, int y)
{
    const int c = matrix_cell_size(l);
    const float m = scale_end(style, l);
    const bool clipped = largest_magnitude(l) > m;
    add_text(f, x, y, layer_title(l), INK, TITLE_SIZE);
    int top = y + text_thickness(TITLE_SIZE) + 2 * LABEL_GAP;
    int header = 0, row_labels = 0;
    for (int j = 0; j <= l.links; ++j)
        header = std::max(header, text_length(link_label(l, j)));
    for (int i = 0; i < l.units; ++i)
        row_labels = std::max(row_labels, text_length(unit_label(l, i)));
    const int left = x + row_labels + LABEL_GAP;
    top += header + LABEL_GAP;
    auto column_x = [&](int j) { return left + j * c + (j == l.links ? BIAS_GAP : 0); };
    for (int j = 0; j <= l.links; ++j) {
        const std::string label = link_label(l, j);
        add_text(f, column_x(j) + (c - text_thickness()) / 2, top - LABEL_GAP - text_length(label), label, INK, 1,
                 true);
    }
    for (int i = 0; i < l.units; ++i) {
        const std::string label = unit_label(l, i);
        add_text(f, left - LABEL_GAP - text_length(label), top + i * c + (c - text_thickness()) / 2, label, INK);
    }
    // The inputs' cells and the bias column, each framed; the Hinton
    // style's grey ground under both.
    const int height = l.units * c;
    const uint32_t ground = style == STYLE_MAP ? 0xffffff : HINTON_GROUND;
    for (const auto& [from, to] : {std::pair{0, l.links}, std::pair{l.links, l.links + 1}}) {
        if (to == from)
            continue;
        add_box(f, column_x(from) - 1, top - 1, (to - from) * c + 2, height + 2, FRAME);
        add_box(f, column_x(from), top, (to - from) * c, height, ground);
    }
    for (int i = 0; i < l.units; ++i)
        for (int j = 0; j <= l.links; ++j)
            add_cell(f, style, l, m, i, j, column_x(j), top + i * c, c);
    const int right = column_x(l.links) + c + 1;
    const auto [scale_w, scale_h] = add_scale(f, style, m, clipped, right + 2 * MARGIN, top);
    const int width = std::max(right + 2 * MARGIN + scale_w - x, text_length(layer_title(l), TITLE_SIZE));
    return {width, std::max(top + height + 1, top + scale_h) - y};
}

// A layer as tiles from (x, y): each unit's weights from connection 0 on,
// tile_across to a row, under the unit's label and beside its bias cell;
// the tiles in rows, as many to a row as the figure's width takes, and the
// scale to the right.
std::pair<int, int> add_tiles(figure& f, figure_style style, const layer_figure& l, int x, int y)
{
    const int c = tile_cell_size(l);
    const float m = scale_end(style, l);
    const bool clipped = largest_magnitude(l) > m;
    add_text(f, x, y, layer_title(l), INK, TITLE_SIZE);
    const int top = y + text_thickness(TITLE_SIZE) + 2 * LABEL_GAP;
    const int tile_w = l.tile_across * c, tile_h = l.tile_down * c;
    const int label_h = std::max(c, text_thickness()) + LABEL_GAP;
    const int step_x = tile_w + TILE_GAP, step_y = label_h + tile_h + TILE_GAP;
    const int most = std::max(1, WIDE_FIGURE / step_x);
    const int rows = (l.units + most - 1) / most;
    const int per_row = rows == 0 ? 0 : (l.units + rows - 1) / rows;
    const uint32_t ground = style == STYLE_MAP ? 0xffffff : HINTON_GROUND;
    for (int i = 0; i < l.units; ++i) {
        const int tx = x + i % per_row * step_x, ty = top + i / per_row * step_y;
        add_text(f, tx, ty + (label_h - LABEL_GAP - text_thickness()) / 2, unit_label(l, i), INK);
        // The bias: one cell at the label line's end, named.
        const int bx = tx + tile_w - c;
        add_text(f, bx - LABEL_GAP - text_length("b"), ty + (label_h - LABEL_GAP - text_thickness()) / 2, "b", INK);
        add_box(f, bx - 1, ty - 1, c + 2, c + 2, FRAME);
        add_box(f, bx, ty, c, c, ground);
        add_cell(f, style, l, m, i, l.links, bx, ty, c);
        const int gy = ty + label_h;
        add_box(f, tx - 1, gy - 1, tile_w + 2, tile_h + 2, FRAME);
        add_box(f, tx, gy, tile_w, tile_h, ground);
        for (int j = 0; j < l.links; ++j)
            add_cell(f, style, l, m, i, j, tx + j % l.tile_across * c, gy + j / l.tile_across * c, c);
    }
    const int right = x + per_row * step_x - TILE_GAP + 1;
    const auto [scale_w, scale_h] = add_scale(f, style, m, clipped, right + 2 * MARGIN, top);
    const int width = std::max(right + 2 * MARGIN + scale_w - x, text_length(layer_title(l), TITLE_SIZE));
    return {width, std::max(top + rows * step_y - TILE_GAP, top + scale_h) - y};
}

std::pair<int, int> add_layer(figure& f, figure_style style, const layer_figure& l, int x, int y)
{
    return l.tile_across > 0 && l.tile_across * l.tile_down == l.links ? add_tiles(f, style, l, x, y)
                                                                       : add_matrix(f, style, l, x, y);
}

}  // namespace

int matrix_cell_size(const layer_figure& l)
{
    return std::clamp(WIDE_FIGURE * 3 / 4 / (l.links + 1), 8, 24);
}

int tile_cell_size(const layer_figure& l)
{
    return std::clamp(96 / std::max({l.tile_across, l.tile_down, 1}), 8, 24);
}

float largest_magnitude(const layer_figure& l)
{
    float m = 0.0f;
    for (int i = 0; i < l.units; ++i)
        for (int j = 0; j <= l.links; ++j)
            if (std::isfinite(l.weights[i][j]))
                m = std::max(m, std::fabs(l.weights[i][j]));
    return m;
}

float map_magnitude(const layer_figure& l)
{
    std::vector<float> m;
    for (int i = 0; i < l.units; ++i)
        for (int j = 0; j <= l.links; ++j)
            if (std::isfinite(l.weights[i][j]))
                m.push_back(std::fabs(l.weights[i][j]));
    if (m.empty())
        return 0.0f;
    const std::size_t at = (m.size() * 99 + 99) / 100 - 1;
    std::nth_element(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(at), m.end());
    return m[at];
}

float scale_end(figure_style style, const layer_figure& l)
{
    if (l.limit > 0)
        return l.limit;
    return style == STYLE_MAP ? map_magnitude(l) : largest_magnitude(l);
}

uint32_t map_colour(float w, float m)
{
    if (std::isnan(w))
        return NOT_A_NUMBER;
    // Two steps each way, every channel falling from white, so that a
    // larger magnitude is always a stronger colour.
    constexpr uint32_t WHITE = 0xffffff, LIGHT_RED = 0xf4a582, RED = 0xb2182b;
    constexpr uint32_t LIGHT_BLUE = 0x92c5de, BLUE = 0x2166ac;
    const double t = m > 0 ? std::min(1.0, std::fabs(static_cast<double>(w)) / m) : (w == 0 ? 0.0 : 1.0);
    const bool positive = w > 0;
    if (t <= 0.5)
        return mix(WHITE, positive ? LIGHT_RED : LIGHT_BLUE, t * 2);
    return mix(positive ? LIGHT_RED : LIGHT_BLUE, positive ? RED : BLUE, t * 2 - 1);
}

int hinton_side(float w, float m, int inner)
{
    if (std::isnan(w))
        return inner;
    const double t = m > 0 ? std::min(1.0, std::fabs(static_cast<double>(w)) / m) : (w == 0 ? 0.0 : 1.0);
    return static_cast<int>(std::lround(inner * std::sqrt(t)));
}

std::string cell_title(const layer_figure& l, int unit, int link)
{
    std::string t = l.layer + " unit " + std::to_string(unit);
    if (unit < static_cast<int>(l.unit_names.size()))
        t += " (" + l.unit_names[unit] + ")";
    if (link == l.links) {
        t += ", bias";
    } else {
        t += ", " + l.link_kind + " " + std::to_string(link);
        if (link < static_cast<int>(l.link_names.size()))
            t += " (" + l.link_names[link] + ")";
    }
    return t + ": " + shortest(l.weights[unit][link]);
}

figure weight_figure(figure_style style, const layer_figure& hidden, const layer_figure& output)
{
    figure f;
    const auto [hw, hh] = add_layer(f, style, hidden, MARGIN, MARGIN);
    const auto [ow, oh] = add_layer(f, style, output, MARGIN, MARGIN + hh + LAYER_GAP);
    f.width = MARGIN + std::max(hw, ow) + MARGIN;
    f.height = MARGIN + hh + LAYER_GAP + oh + MARGIN;
    return f;
}
