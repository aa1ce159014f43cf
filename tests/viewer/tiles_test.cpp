#include "viewer_screen.h"

#include <string>
#include <vector>

#include "tiles.h"

namespace {

// The hidden pane of a 640 x 480 screen: its last column and row.
constexpr int HIDDEN_WIDTH = 639;
constexpr int HIDDEN_HEIGHT = 238;

class Tiles : public ViewerScreen {
protected:
    // Six hidden units over four inputs; unit u has a single weight of 1,
    // at input u % 4, so each grid shows where its input lands.
    void start_marked()
    {
        weight_rows h(6, std::vector<float>(5, 0));
        for (int u = 0; u < 6; ++u)
            h[u][u % 4] = 1;
        start(4, 6, 1, h, {{1, 1, 1, 1, 1, 1, 1}});
    }

    void set_tiles(int across, int down, int scale)
    {
        viewer.hidden_view.tile_across = static_cast<int16_t>(across);
        viewer.hidden_view.tile_down = static_cast<int16_t>(down);
        viewer.hidden_view.scale = static_cast<uint16_t>(scale);
    }

    static int lit_hidden() { return count_lit(0, 0, HIDDEN_WIDTH + 1, HIDDEN_HEIGHT + 1); }
};

// At scale 1 (6-pixel cells) a 2 x 2 grid is 12 pixels wide, and one empty
// cell stands between grids: unit n's grid starts 18 pixels after unit
// n - 1's, and input i sits at column i % 2, row i / 2 of it.
TEST_F(Tiles, EachInputAtItsPlaceInItsUnitsGrid)
{
    start_marked();
    set_tiles(2, 2, 1);
    press("v");
    for (int u = 0; u < 6; ++u) {
        const int i = u % 4;
        const int x = u * 18 + i % 2 * 6, y = i / 2 * 6;
        EXPECT_EQ(count_colour(x, y, 5, 5, WHITE), 25) << "unit " << u;
    }
    EXPECT_EQ(lit_hidden(), 6 * 25) << "nothing else is drawn";
}

TEST_F(Tiles, OnlyTheUnitsOfTheRangeFromTheFirst)
{
    start_marked();
    set_tiles(2, 2, 1);
    press("u2 3\r");
    EXPECT_EQ(count_colour(0, 6, 5, 5, WHITE), 25) << "unit 2's input 2 in the first grid";
    EXPECT_EQ(count_colour(18 + 6, 6, 5, 5, WHITE), 25) << "unit 3's input 3 in the second";
    EXPECT_EQ(lit_hidden(), 2 * 25);
}

// At scale 20 (82-pixel cells) a 2 x 2 grid spans 162 pixels and the next
// starts 246 on: two fit across the 639 columns, one down the 238 rows.
TEST_F(Tiles, UnitsWithoutRoomAreLeftOut)
{
    start_marked();
    set_tiles(2, 2, 20);
    press("v");
    EXPECT_EQ(count_colour(0, 0, 81, 81, WHITE), 81 * 81) << "unit 0, input 0";
    EXPECT_EQ(count_colour(246 + 82, 0, 81, 81, WHITE), 81 * 81) << "unit 1, input 1";
    EXPECT_EQ(lit_hidden(), 2 * 81 * 81);
}

TEST_F(Tiles, AGridNotTheSizeOfTheInputsDrawsNothing)
{
    start_marked();
    set_tiles(3, 1, 1);
    press("v");
    EXPECT_EQ(lit_hidden(), 0);
}

TEST(TileFit, GridsAcrossAndDownAndTheLargestScale)
{
    struct fit_case {
        int across, down, scale, width, height;
        long fit_across, fit_down;
    };
    const std::vector<fit_case> cases = {
        {2, 2, 1, HIDDEN_WIDTH, HIDDEN_HEIGHT, 35, 13},
        {2, 2, 20, HIDDEN_WIDTH, HIDDEN_HEIGHT, 2, 1},
        {2, 2, 30, HIDDEN_WIDTH, HIDDEN_HEIGHT, 2, 0},  // 243 rows for one grid
        {8, 8, 1, HIDDEN_WIDTH, HIDDEN_HEIGHT, 11, 4},
        {8, 8, 0, 14, 13, 1, 0},  // one pixel every 2: up to column and row 14
        {8, 8, 0, 13, 14, 0, 1},
    };
    for (const fit_case& c : cases) {
        layer_view v;
        v.tile_across = static_cast<int16_t>(c.across);
        v.tile_down = static_cast<int16_t>(c.down);
        v.scale = static_cast<uint16_t>(c.scale);
        const tile_fit f = fit_tiles(v, c.width, c.height);
        EXPECT_EQ(f.across, c.fit_across) << c.across << "x" << c.down << " at " << c.scale;
        EXPECT_EQ(f.down, c.fit_down) << c.across << "x" << c.down << " at " << c.scale;
    }

    // Six units as 2 x 2: 4 x 2 grids at scale 11, 4 x 1 at 12.
    layer_view v;
    v.tile_across = 2;
    v.tile_down = 2;
    v.unit_hi = v.last_unit = 5;
    EXPECT_EQ(shown_units(v), 6);
    EXPECT_EQ(largest_tile_scale(v, HIDDEN_WIDTH, HIDDEN_HEIGHT), 11);
    // Thirty-two as 8 x 8: only scale 1 has room for them all.
    v.tile_across = v.tile_down = 8;
    v.unit_hi = v.last_unit = 31;
    EXPECT_EQ(largest_tile_scale(v, HIDDEN_WIDTH, HIDDEN_HEIGHT), 1);
    // No room even at scale 0.
    EXPECT_EQ(largest_tile_scale(v, 10, 10), 0);
    // A negative first unit counts from 0; a range past the last, nothing.
    v.unit_lo = -3;
    v.unit_hi = 40;
    EXPECT_EQ(shown_units(v), 32);
    v.unit_lo = 35;
    EXPECT_EQ(shown_units(v), 0);
}

}  // namespace
