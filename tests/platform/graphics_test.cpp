// The graphics library on the in-memory screen.
#include "font8x8.h"
#include "graphics.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using screen_copy = std::vector<uint8_t>;

// Opens a blank in-memory screen. Device and size are set before initgraph because initgraph takes
// neither as an argument. Some fixture tests call this again with the screen from SetUp still
// open, so they rely on initgraph replacing an open screen with a blank one of the new size.
void open_screen(int width = 64, int height = 48)
{
    graphics_set_device(DEVICE_MEMORY);
    graphics_set_screen_size(width, height);
    int driver = DETECT, mode = 0;
    initgraph(&driver, &mode, "");
}

// Takes width * height bytes, one per pixel and row by row, so pixel (x, y) is at index y * width
// + x. The copy stays valid after closegraph, which the text-doubling test needs.
screen_copy copy_screen()
{
    return screen_copy(graphics_pixels(), graphics_pixels() + graphics_width() * graphics_height());
}

// Fills the whole screen with one colour, through the library itself.
void paint_screen(int color)
{
    // Reset first, so that a smaller viewport left by the caller cannot keep part of the screen
    // unpainted. The viewport, fill style and drawing colour stay changed on return, so callers
    // set their own viewport after this call, not before it.
    setviewport(0, 0, getmaxx(), getmaxy(), 1);
    setfillstyle(SOLID_FILL, color);
    for (int y = 0; y <= getmaxy(); ++y) {
        setcolor(color);
        rectangle(0, y, getmaxx(), y);
    }
}

// Gives each test a blank 64 x 48 screen, the size that the literal 64s and 48s in the tests stand
// for. A test may close that screen and open another, but must leave one open for TearDown to
// close.
struct graphics_test : ::testing::Test {
    void SetUp() override { open_screen(); }
    void TearDown() override { closegraph(); }
};

// --- mode and palette -------------------------------------------------------

TEST(graphics_mode, default_screen_is_640_by_480_in_16_colours)
{
    graphics_set_device(DEVICE_MEMORY);
    graphics_set_screen_size(640, 480);
    int driver = DETECT, mode = 0;
    initgraph(&driver, &mode, "");
    EXPECT_EQ(graphresult(), grOk);
    EXPECT_EQ(getmaxx(), 639);
    EXPECT_EQ(getmaxy(), 479);
    EXPECT_EQ(getmaxcolor(), 15);
    EXPECT_EQ(graphics_active_device(), DEVICE_MEMORY);
    EXPECT_EQ(getcolor(), 15);
    EXPECT_EQ(getbkcolor(), 0);
    // Samples every seventh pixel both ways, 92 columns by 69 rows, which makes 6,348 checks
    // instead of 307,200.
    for (int y = 0; y < 480; y += 7)
        for (int x = 0; x < 640; x += 7)
            ASSERT_EQ(graphics_pixel(x, y), 0);
    closegraph();
    EXPECT_EQ(graphics_active_device(), DEVICE_AUTO);
}

TEST(graphics_mode, a_chosen_screen_size_sets_the_highest_row_and_column)
{
    // Coordinates start at 0, so the highest column and row are one less than the size: 639 and
    // 199 here.
    open_screen(640, 200);
    EXPECT_EQ(getmaxx(), 639);
    EXPECT_EQ(getmaxy(), 199);
    EXPECT_EQ(graphics_width(), 640);
    EXPECT_EQ(graphics_height(), 200);
    closegraph();
}

TEST_F(graphics_test, the_palette_is_the_sixteen_pc_colours)
{
    // Values are 0xRRGGBB. Entry 6 breaks the regular pattern: its green is 0x55, not 0xAA, which
    // gives brown instead of dark yellow.
    const uint32_t pc[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                             0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(graphics_rgb(i), pc[i]) << "colour " << i;
}

TEST_F(graphics_test, colours_beyond_fifteen_keep_their_low_four_bits)
{
    // 16 + 4 = 20 is binary 10100, whose low four bits are 4 again. Both the colour read back and
    // the pixel drawn are checked, as either could keep the fifth bit.
    setcolor(16 + RED);
    EXPECT_EQ(getcolor(), RED);
    rectangle(1, 1, 1, 1);
    EXPECT_EQ(graphics_pixel(1, 1), RED);
}

TEST_F(graphics_test, setbkcolor_changes_what_pixel_0_shows_not_the_pixels)
{
    setcolor(YELLOW);
    rectangle(3, 3, 20, 10);
    screen_copy before = copy_screen();
    uint64_t changes = graphics_change_count();
    setbkcolor(BLUE);
    EXPECT_EQ(getbkcolor(), BLUE);
    // Pixels hold colour numbers, and only the translation of number 0 to RGB follows the
    // background. The stored screen therefore stays equal to the earlier copy while its look
    // changes.
    EXPECT_EQ(graphics_rgb(0), graphics_rgb(BLUE));
    EXPECT_EQ(graphics_rgb(YELLOW), 0xFFFF55u);
    EXPECT_EQ(copy_screen(), before);
    EXPECT_GT(graphics_change_count(), changes);  // a window must show it anew
    setbkcolor(99);                               // not a colour: ignored
    EXPECT_EQ(getbkcolor(), BLUE);
    // Reading graphresult also resets it: the first call returns the error, the second grOk. An
    // extra call placed before these lines would swallow the error.
    EXPECT_EQ(graphresult(), grError);
    EXPECT_EQ(graphresult(), grOk);
}

// --- rectangle and the viewport ------------------------------------------------

struct viewport_spec {
    // Screen coordinates with all four edges included, so {10, 20, 40, 40} is 31 x 21 pixels. With
    // clip 0 the corner still moves the origin, but drawing is bounded by the screen alone.
    int left, top, right, bottom, clip;
};

// The rectangle's corners count from the viewport's top left corner and may come in either order.
struct rectangle_case {
    const char* name;
    viewport_spec view;
    int left, top, right, bottom;
};

// GoogleTest finds this by the argument's type and prints the case name in messages instead of the
// raw bytes. It has to stay in the same namespace as the struct.
void PrintTo(const rectangle_case& c, std::ostream* os)
{
    *os << c.name;
}

// The pixels a rectangle must set: its outline moved to the viewport's
// corner, less what the clip area cuts off.
std::set<std::pair<int, int>> expected_outline(const rectangle_case& c, int width, int height)
{
    std::set<std::pair<int, int>> out;
    // Sorting the corners first makes a rectangle given backwards equal to the same one given
    // forwards.
    int l = std::min(c.left, c.right), r = std::max(c.left, c.right);
    int t = std::min(c.top, c.bottom), b = std::max(c.top, c.bottom);
    int cl = c.view.clip ? c.view.left : 0, cr = c.view.clip ? c.view.right : width - 1;
    int ct = c.view.clip ? c.view.top : 0, cb = c.view.clip ? c.view.bottom : height - 1;
    // Walks the screen, not the rectangle, so corners at two thousand million cost no more than
    // near ones and no index leaves the screen.
    for (int sy = std::max(ct, 0); sy <= std::min(cb, height - 1); ++sy)
        for (int sx = std::max(cl, 0); sx <= std::min(cr, width - 1); ++sx) {
            // Turns the screen pixel back into viewport coordinates. For the case clipped at left
            // and top, screen column 14 is x = 4, the right edge, while the left edge x = -3 would
            // be column 7, outside the clip area. What remains is column 14 in rows 20 to 24 and
            // row 24 in columns 10 to 14, nine pixels in all.
            long x = sx - c.view.left, y = sy - c.view.top;
            bool in_box = x >= l && x <= r && y >= t && y <= b;
            if (in_box && (x == l || x == r || y == t || y == b))
                out.insert({sx, sy});
        }
    return out;
}

const rectangle_case RECTANGLE_CASES[] = {
    {"plain", {0, 0, 63, 47, 1}, 2, 3, 12, 9},
    {"one_pixel", {0, 0, 63, 47, 1}, 5, 6, 5, 6},
    {"one_row", {0, 0, 63, 47, 1}, 5, 6, 15, 6},
    {"one_column", {0, 0, 63, 47, 1}, 5, 6, 5, 16},
    {"two_by_two", {0, 0, 63, 47, 1}, 5, 6, 6, 7},
    {"corners_given_backwards", {0, 0, 63, 47, 1}, 12, 9, 2, 3},
    {"relative_to_viewport_corner", {10, 20, 40, 40, 1}, 0, 0, 4, 4},
    {"clipped_at_left_and_top", {10, 20, 40, 40, 1}, -3, -2, 4, 4},
    {"clipped_at_right_and_bottom", {10, 20, 40, 40, 1}, 25, 15, 35, 25},
    {"around_the_whole_viewport", {10, 20, 40, 40, 1}, -1, -1, 31, 21},
    {"on_the_viewport_edges", {10, 20, 40, 40, 1}, 0, 0, 30, 20},
    {"wholly_outside_the_viewport", {10, 20, 40, 40, 1}, 31, 0, 40, 5},
    {"far_outside", {10, 20, 40, 40, 1}, -2000000000, -2000000000, 2000000000, -1999999999},
    {"huge_box_around_the_viewport", {10, 20, 40, 40, 1}, -2000000000, -2000000000, 2000000000, 2000000000},
    {"clip_off_draws_past_the_viewport", {10, 20, 40, 40, 0}, 25, 15, 35, 25},
    {"clip_off_still_stops_at_the_screen", {10, 20, 40, 40, 0}, 45, 20, 70, 30},
};

// The fixture already derives from Test, so the parameter comes in through WithParamInterface.
// TestWithParam would bring in a second Test base.
struct rectangle_test : graphics_test, ::testing::WithParamInterface<rectangle_case> {};

// Compares the whole screen, not just the outline, so stray pixels inside the box, outside the
// viewport or at the screen's edge fail as well as missing ones.
TEST_P(rectangle_test, sets_exactly_the_outline_pixels_in_the_drawing_colour)
{
    const rectangle_case& c = GetParam();
    setviewport(c.view.left, c.view.top, c.view.right, c.view.bottom, c.view.clip);
    setcolor(LIGHTGREEN);
    rectangle(c.left, c.top, c.right, c.bottom);
    auto expected = expected_outline(c, graphics_width(), graphics_height());
    for (int y = 0; y < graphics_height(); ++y)
        for (int x = 0; x < graphics_width(); ++x)
            ASSERT_EQ(graphics_pixel(x, y), expected.count({x, y}) ? LIGHTGREEN : 0) << "at " << x << "," << y;
}

// The lambda turns the case name into part of the test's name, so names in the table must be
// unique and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(cases, rectangle_test, ::testing::ValuesIn(RECTANGLE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(graphics_test, rectangle_includes_both_corner_pixels)
{
    setcolor(WHITE);
    rectangle(4, 5, 8, 9);
    // The first pair is spelled out so that the list's element type can be deduced; the others may
    // then be bare braces.
    for (auto [x, y] : {std::pair{4, 5}, {8, 5}, {4, 9}, {8, 9}})
        EXPECT_EQ(graphics_pixel(x, y), WHITE) << x << "," << y;
    // One step beyond the corner (8, 9) on the right, to catch an outline drawn one column too
    // wide.
    EXPECT_EQ(graphics_pixel(9, 9), 0);
    EXPECT_EQ(graphics_pixel(6, 7), 0);  // outline only
}

TEST_F(graphics_test, setviewport_moves_the_position_to_its_corner)
{
    // The position is moved off the origin first, since otherwise the zeros below would prove
    // nothing. Positions count from the viewport's corner, so (3, 4) afterwards reads back as (3,
    // 4), not (8, 9).
    moveto(7, 8);
    setviewport(5, 5, 20, 20, 1);
    EXPECT_EQ(getx(), 0);
    EXPECT_EQ(gety(), 0);
    moveto(3, 4);
    EXPECT_EQ(getx(), 3);
    EXPECT_EQ(gety(), 4);
}

TEST_F(graphics_test, an_inverted_viewport_is_refused_as_an_error_and_draws_nothing)
{
    // A refused viewport does not leave the old one in force. With the old whole-screen viewport,
    // the rectangle below would show its right side in column 40 and its bottom in row 40, and the
    // fill would start at (0, 0). Compare setfillstyle, where a refused call keeps the earlier
    // setting.
    setviewport(30, 30, 10, 10, 1);
    EXPECT_EQ(graphresult(), grError);
    setcolor(WHITE);
    rectangle(-40, -40, 40, 40);
    setfillstyle(SOLID_FILL, WHITE);
    floodfill(0, 0, WHITE);
    outtext("XX");
    clearviewport();
    EXPECT_EQ(copy_screen(), screen_copy(64 * 48, 0));
}

struct clear_case {
    const char* name;
    viewport_spec view;
};

void PrintTo(const clear_case& c, std::ostream* os)
{
    *os << c.name;
}

// Clipping must make no difference to what is cleared, hence the same area with and without it.
// The last viewport runs to (100, 100), so only its part up to (63, 47) exists to be cleared.
const clear_case CLEAR_CASES[] = {
    {"inner_area", {10, 5, 20, 15, 1}},
    {"without_clipping", {10, 5, 20, 15, 0}},
    {"one_pixel", {30, 30, 30, 30, 1}},
    {"whole_screen", {0, 0, 63, 47, 1}},
    {"reaching_off_the_screen", {50, 40, 100, 100, 1}},
};

struct clear_test : graphics_test, ::testing::WithParamInterface<clear_case> {};

TEST_P(clear_test, clears_the_viewport_and_nothing_else)
{
    const viewport_spec& v = GetParam().view;
    // Red everywhere makes both kinds of mistake visible: a pixel left uncleared and one cleared
    // too many. It has to come before setviewport, because paint_screen sets a viewport of its
    // own.
    paint_screen(RED);
    setviewport(v.left, v.top, v.right, v.bottom, v.clip);
    // Any position other than (0, 0) will do; it lets the checks below see that clearviewport
    // moves it back.
    moveto(9, 9);
    clearviewport();
    EXPECT_EQ(getx(), 0);
    EXPECT_EQ(gety(), 0);
    for (int y = 0; y < graphics_height(); ++y)
        for (int x = 0; x < graphics_width(); ++x) {
            // The clip flag is left out on purpose: the area to clear depends on the viewport's
            // edges alone.
            bool in = x >= v.left && x <= v.right && y >= v.top && y <= v.bottom;
            ASSERT_EQ(graphics_pixel(x, y), in ? 0 : RED) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(cases, clear_test, ::testing::ValuesIn(CLEAR_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// --- floodfill ---------------------------------------------------------------------

// The fill pattern's 8 x 8 tile as the library paints it: set bits in the
// fill colour, clear bits in 0, read off a fill of the open screen.
std::vector<uint8_t> pattern_tile(int pattern, int color)
{
    // Replaces whatever screen is open and closes its own at the end, so a caller that goes on
    // drawing must open a new screen. On a blank screen no pixel has the border colour, so the
    // fill reaches every pixel. This must hold even when the fill colour is WHITE, the border
    // colour itself. Reading from (0, 0) gives the tile in the phase in which it is anchored to
    // the screen.
    open_screen(16, 16);
    setfillstyle(pattern, color);
    floodfill(3, 3, WHITE);
    std::vector<uint8_t> tile(64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            tile[y * 8 + x] = graphics_pixel(x, y);
    closegraph();
    return tile;
}

// Checks the shape of the close dots by their properties rather than against a fixed bitmap, so
// another sparse dot grid would pass too.
TEST(fill_patterns, solid_is_all_fill_colour_and_close_dot_a_sparse_screen_anchored_dot_grid)
{
    std::vector<uint8_t> solid = pattern_tile(SOLID_FILL, CYAN);
    EXPECT_EQ(solid, std::vector<uint8_t>(64, CYAN));
    std::vector<uint8_t> dots = pattern_tile(CLOSE_DOT_FILL, CYAN);
    int set = 0;
    for (uint8_t p : dots) {
        ASSERT_TRUE(p == CYAN || p == 0);
        set += p == CYAN;
    }
    // Between 1 in 16 and 1 in 4 of the tile's 64 pixels may be dots.
    EXPECT_GE(set, 4);
    EXPECT_LE(set, 16);
    // A dot has no neighbour in its row or column: the dots stand apart.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (dots[y * 8 + x] != 0) {
                // The remainder wraps column 7 to column 0, which is its neighbour once the tile
                // repeats. Looking right and down is enough, as the left and upper neighbours make
                // the same pairs seen from the other dot.
                EXPECT_EQ(dots[y * 8 + (x + 1) % 8], 0);
                EXPECT_EQ(dots[((y + 1) % 8) * 8 + x], 0);
            }
    // The empty pattern paints colour 0, and every standard pattern exists.
    EXPECT_EQ(pattern_tile(EMPTY_FILL, CYAN), std::vector<uint8_t>(64, 0));
    // Tiles are gathered in a set, so two patterns that look alike would shrink it below 12.
    std::set<std::string> distinct;
    for (int p = EMPTY_FILL; p <= CLOSE_DOT_FILL; ++p) {
        std::vector<uint8_t> tile = pattern_tile(p, CYAN);
        distinct.insert(std::string(tile.begin(), tile.end()));
    }
    EXPECT_EQ(distinct.size(), 12u);
}

TEST(fill_patterns, the_exported_masks_are_what_floodfill_paints)
{
    // A mask has one byte per row, with the top bit as the leftmost column. A row of 0x88, for
    // instance, paints columns 0 and 4. This loop includes EMPTY_FILL, whose pixels are expected
    // to be 0.
    for (int p = EMPTY_FILL; p < FILL_PATTERN_COUNT; ++p) {
        const uint8_t* mask = graphics_fill_mask(p);
        ASSERT_NE(mask, nullptr) << "pattern " << p;
        std::vector<uint8_t> tile = pattern_tile(p, LIGHTRED);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(tile[y * 8 + x], (mask[y] & (0x80 >> x)) != 0 ? LIGHTRED : 0)
                    << "pattern " << p << " at " << x << "," << y;
    }
    // Numbers just below and just above the valid range give a null pointer, so callers have to
    // check before reading a mask.
    EXPECT_EQ(graphics_fill_mask(-1), nullptr);
    EXPECT_EQ(graphics_fill_mask(FILL_PATTERN_COUNT), nullptr);
}

// What floodfill must do, computed the plain way: breadth first over the
// 4-connected pixels that are not of the border colour, inside the clip area.
void model_fill(screen_copy& s, int width, int height, viewport_spec v, int x, int y, int border,
                const std::vector<uint8_t>& tile)
{
    // Works out the clip area and moves the seed from viewport to screen coordinates. A clipped
    // viewport must lie wholly on the screen, as those in FILL_CASES do, because these bounds are
    // all that guards the indexing below.
    int cl = v.clip ? v.left : 0, cr = v.clip ? v.right : width - 1;
    int ct = v.clip ? v.top : 0, cb = v.clip ? v.bottom : height - 1;
    int sx = x + v.left, sy = y + v.top;
    // The bounds are tested before the pixel is read. A seed outside the area or on the border
    // paints nothing.
    if (sx < cl || sx > cr || sy < ct || sy > cb || s[sy * width + sx] == border)
        return;
    // Visited pixels need a record of their own: a painted pixel may be 0, or the border colour,
    // so its colour does not tell whether it was reached. Pixels are marked when queued, not when
    // taken out, so that none is queued twice.
    std::vector<bool> seen(s.size());
    std::deque<std::pair<int, int>> todo{{sx, sy}};
    seen[sy * width + sx] = true;
    while (!todo.empty()) {
        auto [px, py] = todo.front();
        todo.pop_front();
        // The tile is anchored to the screen, not to the seed or viewport: pixel (20, 10) takes
        // tile row 2, column 4, which is index 20.
        s[py * width + px] = tile[(py % 8) * 8 + px % 8];
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
            int nx = px + dx, ny = py + dy;
            if (nx < cl || nx > cr || ny < ct || ny > cb)
                continue;
            std::size_t i = static_cast<std::size_t>(ny) * width + nx;
            // A pixel not yet seen still has the scene's colour, so this tests the drawn border
            // and not paint laid down by the fill itself.
            if (!seen[i] && s[i] != border) {
                seen[i] = true;
                todo.push_back({nx, ny});
            }
        }
    }
}

// The scene is drawn before the viewport is set and so uses screen coordinates, whereas x and y
// count from the corner of the viewport. The colour named border stops the fill; color is what it
// paints with.
struct fill_case {
    const char* name;
    std::function<void()> scene;  // drawn on a blank 64 x 48 screen, whole-screen viewport
    viewport_spec view;
    int x, y, border, pattern, color;
};

void PrintTo(const fill_case& c, std::ostream* os)
{
    *os << c.name;
}

// Leaves its colour set as the drawing colour. With l equal to r it draws a single vertical line,
// which the comb scene uses for its walls.
void box(int color, int l, int t, int r, int b)
{
    setcolor(color);
    rectangle(l, t, r, b);
}

// After the viewport come the seed, the border colour, the pattern and the fill colour. In the
// case bounded by the viewport, seed (4, 4) is screen (14, 16), and the fill covers columns 10 to
// 30 and rows 12 to 28, 357 pixels. Without clipping, the same viewport turns seed (30, 20) into
// screen (40, 32), and the fill spreads over the whole screen outside the box.
const fill_case FILL_CASES[] = {
    {"solid_inside_a_box", [] { box(WHITE, 5, 5, 20, 15); }, {0, 0, 63, 47, 1}, 8, 8, WHITE, SOLID_FILL, WHITE},
    {"close_dots_inside_a_box",
     [] { box(LIGHTBLUE, 5, 5, 20, 15); },
     {0, 0, 63, 47, 1},
     8,
     8,
     LIGHTBLUE,
     CLOSE_DOT_FILL,
     LIGHTBLUE},
    {"close_dots_in_another_colour",
     [] { box(WHITE, 6, 7, 25, 19); },
     {0, 0, 63, 47, 1},
     20,
     10,
     WHITE,
     CLOSE_DOT_FILL,
     LIGHTRED},
    {"seed_on_the_border_paints_nothing",
     [] { box(WHITE, 5, 5, 20, 15); },
     {0, 0, 63, 47, 1},
     5,
     9,
     WHITE,
     SOLID_FILL,
     RED},
    {"smallest_box_with_an_inside", [] { box(WHITE, 5, 5, 7, 7); }, {0, 0, 63, 47, 1}, 6, 6, WHITE, SOLID_FILL, WHITE},
    {"outside_of_a_box_leaves_its_inside",
     [] { box(WHITE, 5, 5, 20, 15); },
     {0, 0, 63, 47, 1},
     40,
     40,
     WHITE,
     SOLID_FILL,
     GREEN},
    {"other_colours_do_not_bound_the_area",
     [] {
         box(WHITE, 5, 5, 30, 25);
         // The red outline is not the border colour, so the fill paints over it and over its
         // inside too.
         box(RED, 10, 10, 15, 15);
     },
     {0, 0, 63, 47, 1},
     7,
     7,
     WHITE,
     SOLID_FILL,
     BROWN},
    {"a_box_in_a_box_is_bounded_by_the_inner_border",
     [] {
         box(WHITE, 5, 5, 30, 25);
         // The inner box has the border colour, so only the ring between the two is filled and the
         // inner box stays blank.
         box(WHITE, 10, 10, 15, 15);
     },
     {0, 0, 63, 47, 1},
     7,
     7,
     WHITE,
     CLOSE_DOT_FILL,
     MAGENTA},
    {"bounded_by_the_viewport_and_relative_to_it", [] {}, {10, 12, 30, 28, 1}, 4, 4, WHITE, SOLID_FILL, CYAN},
    {"box_clipped_by_the_viewport",
     [] { box(WHITE, 5, 5, 40, 30); },
     {0, 0, 25, 20, 1},
     8,
     8,
     WHITE,
     SOLID_FILL,
     YELLOW},
    {"seed_outside_the_viewport_paints_nothing", [] {}, {10, 12, 30, 28, 1}, -1, 4, WHITE, SOLID_FILL, CYAN},
    {"without_clipping_the_screen_bounds_it",
     [] { box(WHITE, 5, 5, 20, 15); },
     {10, 12, 30, 28, 0},
     30,
     20,
     WHITE,
     SOLID_FILL,
     CYAN},
    {"concave_area_reached_round_every_corner",
     [] {
         // A comb of walls open at alternate ends: a winding path.
         for (int x = 4; x < 60; x += 4) {
             // Walls stand at x = 4, 8 and so on to 56. The one at 4 covers rows 4 to 47 and
             // leaves a gap at the top; the one at 8 covers rows 0 to 43 and leaves a gap at the
             // bottom. To get past each wall the fill has to go the full height of the screen.
             bool from_top = (x / 4) % 2 == 0;
             box(WHITE, x, from_top ? 0 : 4, x, from_top ? 43 : 47);
         }
     },
     {0, 0, 63, 47, 1},
     1,
     1,
     WHITE,
     SOLID_FILL,
     LIGHTGREEN},
    {"fill_colour_same_as_the_border_with_dots",
     [] {
         box(WHITE, 5, 5, 20, 15);
         // Nothing should reach this second box, even though the dots have the very colour that
         // bounds the fill.
         box(WHITE, 30, 5, 45, 15);
     },
     {0, 0, 63, 47, 1},
     10,
     10,
     WHITE,
     CLOSE_DOT_FILL,
     WHITE},
};

struct fill_test : graphics_test, ::testing::WithParamInterface<fill_case> {};

// Draws the scene once, lets model_fill work on a copy and floodfill on the screen, then compares
// all pixels. The tile is itself read from a floodfill, so this checks the area and the anchoring;
// the pattern's shape is checked by the fill_patterns tests.
TEST_P(fill_test, paints_the_seeds_area_with_the_pattern_and_nothing_else)
{
    const fill_case& c = GetParam();
    std::vector<uint8_t> tile = pattern_tile(c.pattern, c.color);
    // Needed because pattern_tile has closed the screen that SetUp opened.
    open_screen();
    c.scene();
    screen_copy expected = copy_screen();
    model_fill(expected, 64, 48, c.view, c.x, c.y, c.border, tile);
    // Set only after the scene is drawn, which would otherwise be shifted and clipped.
    setviewport(c.view.left, c.view.top, c.view.right, c.view.bottom, c.view.clip);
    setfillstyle(c.pattern, c.color);
    floodfill(c.x, c.y, c.border);
    screen_copy got = copy_screen();
    for (int i = 0; i < 64 * 48; ++i)
        ASSERT_EQ(got[i], expected[i]) << "at " << i % 64 << "," << i / 64;
}

INSTANTIATE_TEST_SUITE_P(cases, fill_test, ::testing::ValuesIn(FILL_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(graphics_test, floodfill_of_a_whole_winding_640_by_480_screen)
{
    open_screen(640, 480);
    // Walls every second column, open at alternate ends: one path of about
    // 150,000 pixels that turns 319 times.
    setcolor(WHITE);
    // The wall at x = 1 spans rows 0 to 478 and leaves one pixel open at the bottom; the wall at x
    // = 3 spans 1 to 479 and is open at the top. A fill that recursed once per pixel could go as
    // deep as this path is long, so the test also guards against running out of stack.
    for (int x = 1; x < 640; x += 2)
        rectangle(x, (x / 2) % 2 == 0 ? 0 : 1, x, (x / 2) % 2 == 0 ? 478 : 479);
    setfillstyle(SOLID_FILL, GREEN);
    floodfill(0, 0, WHITE);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; x += 2)
            ASSERT_EQ(graphics_pixel(x, y), GREEN) << x << "," << y;
}

TEST_F(graphics_test, a_fill_does_not_leak_out_of_a_closed_box_even_with_the_border_colour_as_fill)
{
    // The viewer's box: outline and fill in the same colour, close dots.
    paint_screen(0);
    setcolor(WHITE);
    rectangle(10, 10, 14, 14);
    setfillstyle(CLOSE_DOT_FILL, WHITE);
    floodfill(11, 11, WHITE);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if (x < 10 || x > 14 || y < 10 || y > 14) {
                // The box itself, 10 to 14 both ways, is left out here; everything around it must
                // still be blank.
                ASSERT_EQ(graphics_pixel(x, y), 0) << x << "," << y;
            }
    // A second fill of the same box, now partly in the border colour, stays
    // inside as well.
    setfillstyle(SOLID_FILL, RED);
    // If the first fill put a dot on (12, 12), the seed now has the border colour and nothing is
    // painted; if not, red spreads between the dots. The pixels on either side of the box must
    // stay blank in both cases.
    floodfill(12, 12, WHITE);
    EXPECT_EQ(graphics_pixel(9, 12), 0);
    EXPECT_EQ(graphics_pixel(15, 12), 0);
}

TEST_F(graphics_test, unknown_fill_pattern_is_refused_and_keeps_the_old_one)
{
    setfillstyle(SOLID_FILL, RED);
    // The refused call must change neither half of the fill style: the next fill is red, so the
    // new colour was dropped together with the pattern.
    setfillstyle(12, GREEN);
    EXPECT_EQ(graphresult(), grError);
    floodfill(0, 0, WHITE);
    EXPECT_EQ(graphics_pixel(0, 0), RED);
}

// --- text ----------------------------------------------------------------------------

struct text_case {
    // Multiplies the 8 x 8 character cell both ways, so size 3 gives cells of 24 x 24.
    int charsize;
    const char* text;
};

void PrintTo(const text_case& c, std::ostream* os)
{
    *os << "size " << c.charsize << " \"" << c.text << "\"";
}

struct text_test : graphics_test, ::testing::WithParamInterface<text_case> {};

TEST_P(text_test, outtext_moves_the_position_by_the_text_width_and_inks_only_its_cells)
{
    const text_case& c = GetParam();
    // The fixture's 64 columns are too few: ten characters at size 2 take 160 pixels, which from
    // screen column 13 end at 172.
    open_screen(200, 60);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, c.charsize);
    int cell = 8 * c.charsize;
    EXPECT_EQ(textheight("T"), cell);
    EXPECT_EQ(textwidth("T"), cell);
    int width = static_cast<int>(std::strlen(c.text)) * cell;
    EXPECT_EQ(textwidth(c.text), width);
    setviewport(10, 5, 199, 59, 1);
    setcolor(YELLOW);
    moveto(3, 4);
    outtext(c.text);
    EXPECT_EQ(getx(), 3 + width);
    EXPECT_EQ(gety(), 4);
    int ink = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) {
            uint8_t p = graphics_pixel(x, y);
            if (p == 0)
                continue;
            ++ink;
            ASSERT_EQ(p, YELLOW);
            // The viewport corner (10, 5) plus the position (3, 4) puts the first cell at screen
            // (13, 9). Ink may appear only in the row of cells that starts there.
            ASSERT_TRUE(x >= 13 && x < 13 + width && y >= 9 && y < 9 + cell) << x << "," << y;
        }
    // Without this, text that drew nothing at all would pass the checks above.
    EXPECT_GT(ink, 0);
}

INSTANTIATE_TEST_SUITE_P(sizes, text_test,
                         ::testing::Values(text_case{1, "T"}, text_case{1, "Unit?"}, text_case{2, "T"},
                                           text_case{2, "Range: 1 5"}, text_case{3, "g_"}));

TEST_F(graphics_test, size_two_text_is_size_one_text_with_every_pixel_doubled)
{
    const char* text = "Hidden 0-9 _ jq@";
    open_screen(300, 40);
    setcolor(WHITE);
    outtext(text);
    // Keeps the size-one picture before its screen is closed. That text is drawn without
    // settextstyle, so it relies on a new screen starting at size one.
    screen_copy small = copy_screen();
    closegraph();
    open_screen(300, 40);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 2);
    setcolor(WHITE);
    moveto(0, 16);
    outtext(text);
    // The 16 characters take 256 columns at size two. Each small pixel becomes a 2 x 2 block, so
    // halving the coordinates finds its source: (5, 3) within the large text comes from (2, 1) in
    // the small one.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 2 * 8 * 16; ++x)
            ASSERT_EQ(graphics_pixel(x, y + 16), small[(y / 2) * 300 + x / 2]) << x << "," << y;
}

TEST_F(graphics_test, other_fonts_fall_back_to_font_0_and_sizes_below_1_to_1)
{
    // Font 3 still measures as two cells of 16 pixels, so the requested size is kept although the
    // font is not.
    settextstyle(3, HORIZ_DIR, 2);
    EXPECT_EQ(textwidth("ab"), 32);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 0);
    EXPECT_EQ(textheight("T"), 8);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, -4);
    EXPECT_EQ(textwidth("T"), 8);
}

TEST_F(graphics_test, text_is_clipped_at_the_viewport_edge)
{
    setviewport(10, 10, 30, 20, 1);
    setcolor(WHITE);
    // The text starts at screen (6, 7) and is 64 pixels wide, so it crosses the left, top and
    // right edges of the viewport.
    moveto(-4, -3);
    outtext("WWWWWWWW");
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if (x < 10 || x > 30 || y < 10 || y > 20) {
                ASSERT_EQ(graphics_pixel(x, y), 0) << x << "," << y;
            }
    // The position moves on by the full width, hidden characters included; clipping affects only
    // what is drawn.
    EXPECT_EQ(getx(), -4 + 64);
}

TEST(font, every_printable_character_has_its_own_glyph_and_the_underscore_lies_on_the_last_row)
{
    std::set<std::string> seen;
    // Starts at 33 because the space, 32, is rightly blank and is checked on its own below.
    for (int c = 33; c <= 126; ++c) {
        const uint8_t* g = font8x8_glyph(static_cast<unsigned char>(c));
        std::vector<uint8_t> rows(g, g + 8);
        EXPECT_NE(rows, std::vector<uint8_t>(8, 0)) << "no ink in '" << static_cast<char>(c) << "'";
        EXPECT_TRUE(seen.insert(std::string(rows.begin(), rows.end())).second)
            << "'" << static_cast<char>(c) << "' looks like another character";
        // The rightmost column stays blank so that neighbours do not touch.
        for (uint8_t r : rows)
            EXPECT_EQ(r & 1, 0) << static_cast<char>(c);
    }
    EXPECT_EQ(std::vector<uint8_t>(font8x8_glyph(' '), font8x8_glyph(' ') + 8), std::vector<uint8_t>(8, 0));
    // A code beyond the printable ones still yields eight readable rows, all blank, and not a null
    // pointer.
    EXPECT_EQ(std::vector<uint8_t>(font8x8_glyph(200), font8x8_glyph(200) + 8), std::vector<uint8_t>(8, 0));
    const uint8_t* u = font8x8_glyph('_');
    EXPECT_NE(u[7], 0);
    for (int row = 0; row < 7; ++row)
        EXPECT_EQ(u[row], 0);
}

// --- images ----------------------------------------------------------------------------

void draw_sample(int left, int top)
{
    // Five nested outlines in 13 x 12 pixels, blank in the middle.
    for (int i = 0; i < 5; ++i) {
        // Colours run 1, 3, 5, 7, 9 from the outside in, so an image shifted by a pixel shows up
        // as wrong colours. The innermost outline is 5 x 4 and leaves a blank middle of 3 x 2.
        // Colour 9 stays set afterwards.
        setcolor(1 + i * 2);
        rectangle(left + i, top + i, left + 12 - i, top + 11 - i);
    }
}

TEST_F(graphics_test, getimage_then_putimage_copy_reproduces_the_rectangle_elsewhere)
{
    setviewport(2, 3, 63, 47, 1);
    draw_sample(1, 1);
    unsigned size = imagesize(1, 1, 13, 12);
    ASSERT_GE(size, 13u * 12u);
    // The 16 extra bytes hold a known value, so the loop after getimage can tell whether it wrote
    // beyond the size imagesize reported.
    std::vector<uint8_t> buffer(size + 16, 0xA5);
    getimage(1, 1, 13, 12, buffer.data());
    for (std::size_t i = size; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0xA5) << "getimage wrote past imagesize";
    // The position is given values that putimage has no reason to produce, to show that it leaves
    // the position alone.
    moveto(5, 6);
    putimage(30, 20, buffer.data(), COPY_PUT);
    EXPECT_EQ(getx(), 5);
    EXPECT_EQ(gety(), 6);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 13; ++x)
            ASSERT_EQ(graphics_pixel(2 + 30 + x, 3 + 20 + y), graphics_pixel(2 + 1 + x, 3 + 1 + y)) << x << "," << y;
    // COPY_PUT replaces what was there, colour 0 included.
    paint_screen(RED);
    // Set again because paint_screen has switched to the whole screen.
    setviewport(2, 3, 63, 47, 1);
    putimage(1, 1, buffer.data(), COPY_PUT);
    EXPECT_EQ(graphics_pixel(2 + 1 + 6, 3 + 1 + 5), 0);  // the sample's blank middle
    // The image has rows 0 to 11, so row 12 is the first below it and must keep the red.
    EXPECT_EQ(graphics_pixel(2 + 1 + 6, 3 + 1 + 12), RED);
}

TEST_F(graphics_test, xor_put_twice_restores_and_once_over_itself_clears)
{
    draw_sample(20, 20);
    setcolor(LIGHTRED);
    rectangle(0, 0, 63, 47);
    std::vector<uint8_t> image(imagesize(20, 20, 32, 31));
    getimage(20, 20, 32, 31, image.data());
    screen_copy before = copy_screen();
    // Placed so that it partly overlaps the sample, which makes XOR mix the image with coloured
    // pixels as well as blank ones.
    putimage(25, 22, image.data(), XOR_PUT);
    EXPECT_NE(copy_screen(), before);
    putimage(25, 22, image.data(), XOR_PUT);
    EXPECT_EQ(copy_screen(), before);
    // This works only because the second put has restored the screen: each pixel meets its own
    // value, and a value XORed with itself is 0.
    putimage(20, 20, image.data(), XOR_PUT);  // the cursor's way of hiding itself
    for (int y = 20; y <= 31; ++y)
        for (int x = 20; x <= 32; ++x)
            ASSERT_EQ(graphics_pixel(x, y), 0);
}

// The two values 0101 and 0011 bring together all four combinations of a screen bit and a stored
// bit, so one pixel shows an operation's whole truth table. NOT_PUT ignores the screen and inverts
// the stored value within four bits, 0011 to 1100.
struct put_op_case {
    int op;
    uint8_t expected;  // with screen pixel 0b0101 and stored pixel 0b0011
};

void PrintTo(const put_op_case& c, std::ostream* os)
{
    *os << "op " << c.op;
}

struct put_op_test : graphics_test, ::testing::WithParamInterface<put_op_case> {};

TEST_P(put_op_test, combines_each_pixel_with_the_stored_one)
{
    // The stored pixel is drawn and fetched at (0, 0), then the screen pixel is drawn elsewhere,
    // so the two do not disturb each other.
    setcolor(0b0011);
    rectangle(0, 0, 0, 0);
    std::vector<uint8_t> image(imagesize(0, 0, 0, 0));
    getimage(0, 0, 0, 0, image.data());
    setcolor(0b0101);
    rectangle(5, 5, 5, 5);
    putimage(5, 5, image.data(), GetParam().op);
    EXPECT_EQ(graphics_pixel(5, 5), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(ops, put_op_test,
                         ::testing::Values(put_op_case{COPY_PUT, 0b0011}, put_op_case{XOR_PUT, 0b0110},
                                           put_op_case{OR_PUT, 0b0111}, put_op_case{AND_PUT, 0b0001},
                                           put_op_case{NOT_PUT, 0b1100}));

TEST_F(graphics_test, putimage_is_clipped_at_the_viewport)
{
    draw_sample(0, 0);
    std::vector<uint8_t> image(imagesize(0, 0, 12, 11));
    getimage(0, 0, 12, 11, image.data());
    paint_screen(0);
    setviewport(20, 20, 30, 30, 1);
    // This image lands on screen (15, 26) and is cut off at the left and bottom. The next one
    // lands on (27, 16) and is cut off at the top and right, so the two puts test all four edges.
    // They overlap only in column 27, away from the pixels checked at the end.
    putimage(-5, 6, image.data(), COPY_PUT);
    putimage(7, -4, image.data(), XOR_PUT);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if (x < 20 || x > 30 || y < 20 || y > 30) {
                ASSERT_EQ(graphics_pixel(x, y), 0) << x << "," << y;
            }
    // The part inside lands where it belongs: screen (20, 26) shows image
    // column 5 of row 0 (the outer outline), (20, 27) row 1 (the second).
    EXPECT_EQ(graphics_pixel(20, 26), 1);
    EXPECT_EQ(graphics_pixel(20, 27), 3);
}

TEST_F(graphics_test, imagesize_counts_a_rectangle_whatever_its_corner_order)
{
    EXPECT_EQ(imagesize(0, 0, 9, 4), imagesize(9, 4, 0, 0));
    EXPECT_LT(imagesize(0, 0, 0, 0), imagesize(0, 0, 1, 0));
    // Subtracting the size of a one-pixel image removes any fixed overhead, which leaves one byte
    // for each further pixel: 10,000 - 1 = 9,999.
    EXPECT_EQ(imagesize(0, 0, 99, 99) - imagesize(0, 0, 0, 0), 100u * 100u - 1u);
    EXPECT_EQ(imagesize(-2000000000, 0, 2000000000, 2000000000), 0u);  // cannot be stored
}

// --- the drawing observer ------------------------------------------------------------

// Each report with what the library's state said as the hook ran.
std::vector<std::string> reports;

std::string state_now()
{
    // getx and gety count from the viewport, but graphics_pixel takes screen coordinates. With the
    // viewport at (10, 10), pixel (12, 10) is the top left corner of rectangle(2, 0, 8, 6), so its
    // colour tells whether that rectangle has been drawn yet.
    return " at " + std::to_string(getx()) + "," + std::to_string(gety()) + " colour " + std::to_string(getcolor()) +
           " pixel " + std::to_string(graphics_pixel(12, 10));
}

// The hooks capture nothing and so leave their records in the shared list, which each test has to
// clear first. They also query the library while one of its calls is under way, which the library
// has to allow.
const drawing_observer RECORD_ALL = {
    [](int l, int t, int r, int b) {
        reports.push_back("rectangle " + std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(r) + " " +
                          std::to_string(b) + state_now());
    },
    [](int p, int c) { reports.push_back("setfillstyle " + std::to_string(p) + " " + std::to_string(c)); },
    [](int x, int y, int b) {
        reports.push_back("floodfill " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(b) +
                          state_now());
    },
    [](const char* text) {
        reports.push_back("outtext " + std::string(text) + state_now() + " width " + std::to_string(textwidth(text)));
    },
};

TEST_F(graphics_test, the_observer_hears_each_call_as_given_before_it_draws)
{
    reports.clear();
    graphics_set_observer(&RECORD_ALL);
    setviewport(10, 10, 40, 30, 1);
    setcolor(YELLOW);
    rectangle(2, 0, 8, 6);          // drawn over pixel (12, 10)
    rectangle(-50, -50, -40, -40);  // wholly clipped away
    // Colour 20 must be reported as 20, not as the 4 that its low four bits give: the observer
    // hears the arguments as passed.
    setfillstyle(CLOSE_DOT_FILL, 20);
    setfillstyle(FILL_PATTERN_COUNT, RED);  // refused
    floodfill(4, 3, YELLOW);
    moveto(3, 4);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 2);
    outtext("ab");
    // From here on nothing may be reported, and the expected list has no entry for the two calls
    // that follow.
    graphics_set_observer(nullptr);
    rectangle(0, 0, 1, 1);
    outtext("c");
    // The first line ends in pixel 0 and the second in 14, which proves that the hook runs before
    // its own call draws. Calls that draw nothing or are refused are reported too.
    const std::vector<std::string> expected = {
        "rectangle 2 0 8 6 at 0,0 colour 14 pixel 0",
        "rectangle -50 -50 -40 -40 at 0,0 colour 14 pixel 14",
        "setfillstyle 11 20",
        "setfillstyle 12 4",
        "floodfill 4 3 14 at 0,0 colour 14 pixel 14",
        "outtext ab at 3,4 colour 14 pixel 14 width 32",
    };
    EXPECT_EQ(reports, expected);
    // Two characters of 16 pixels from the observed call and one more from the call made after the
    // observer was removed: 3 + 32 + 16 = 51.
    EXPECT_EQ(getx(), 3 + 32 + 16);  // the calls themselves went on as usual
}

TEST_F(graphics_test, an_observer_may_leave_hooks_unset)
{
    reports.clear();
    drawing_observer only_text;
    // The other hooks stay empty, and the library must skip them while still carrying out the
    // calls.
    only_text.on_outtext = RECORD_ALL.on_outtext;
    graphics_set_observer(&only_text);
    rectangle(0, 0, 5, 5);
    setfillstyle(SOLID_FILL, RED);
    floodfill(2, 2, WHITE);
    outtext("x");
    // Taken out before only_text goes out of scope, so that no later drawing call can reach a dead
    // object.
    graphics_set_observer(nullptr);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("outtext x at 0,0", 0), 0u) << reports[0];
    // The outline has the starting colour, which is WHITE, so the fill stays inside it. The letter
    // is drawn over the same corner afterwards, so this check relies on its glyph leaving (2, 2)
    // alone.
    EXPECT_EQ(graphics_pixel(2, 2), RED);
}

// --- PNG ---------------------------------------------------------------------------------

TEST_F(graphics_test, the_png_reads_back_with_the_palette_applied)
{
    std::string dir = make_scratch_dir();
    std::string path = dir + "/screen.png";
    // Sixteen outlines, each four columns wide, fill the 64 columns side by side, so that all
    // colours reach the file. Their insides stay 0, which gives the background many pixels to show
    // in.
    for (int c = 0; c < 16; ++c) {
        setcolor(c);
        rectangle(c * 4, 0, c * 4 + 3, 47);
    }
    // Must come before saving: the file has to contain the colour that number 0 shows at that
    // moment, here green instead of black.
    setbkcolor(GREEN);
    ASSERT_TRUE(graphics_save_png(path));

    png_image image{};
    // libpng's simplified interface needs the structure zeroed and the version filled in before
    // reading begins.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << image.message;
    EXPECT_EQ(image.width, 64u);
    EXPECT_EQ(image.height, 48u);
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_COLOR, static_cast<unsigned>(PNG_FORMAT_FLAG_COLOR));
    // Asks libpng to expand whatever the file holds to three bytes per pixel. It has to be set
    // before the buffer is sized, since PNG_IMAGE_SIZE depends on the format: 64 * 48 * 3 = 9,216
    // bytes.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0) << image.message;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t* p = &rgb[(y * 64 + x) * 3];
            // Packs red, green and blue into 0xRRGGBB, the form graphics_rgb returns.
            uint32_t got = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
            ASSERT_EQ(got, graphics_rgb(graphics_pixel(x, y))) << x << "," << y;
        }
    EXPECT_EQ(graphics_rgb(graphics_pixel(1, 1)), 0x00AA00u);  // pixel 0 as the background
    // A path that cannot be opened must give false as the result, not end the program.
    EXPECT_FALSE(graphics_save_png(dir + "/no/such/dir/screen.png"));
    remove_scratch_dir(dir);
}

}  // namespace
