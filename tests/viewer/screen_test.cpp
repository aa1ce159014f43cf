/*
 * Runs the viewer on small weight matrices and checks it by the pixels on the screen and the
 * fields of the global viewer state. A test puts its settings in place, starts the viewer through
 * start, start_sizes or start_units, sends keys with press and then counts pixels or copies a
 * region. Keys in one string act in turn, and what they leave behind carries over to the next
 * press, so the order of steps within a test matters. press returns true while the viewer goes on
 * and false once a key has ended it.
 */
#include "viewer_screen.h"

#include <string>
#include <vector>

namespace {

// Cells of 6 x 6 pixels at scale 1.
constexpr int CELL = 6;
// The pane tops and TEXT_Y hold for a screen 480 pixels high only; a test that starts with another
// height needs its own figures.
constexpr int HIDDEN_TOP = 0;
constexpr int OUTPUT_TOP = 239;
constexpr int MENU_TOP = 440;
constexpr int PROMPT_TOP = 463;
constexpr int TEXT_Y = PROMPT_TOP + 2;
// Typed characters start 15 character widths of 8 pixels into the line, plus the 2-pixel margin: x
// = 122. "Enter range:   " fills exactly those 15 places, while "Enter unit#: " ends two earlier.
constexpr int ENTRY_X = 15 * 8 + 2;

// Five links and a bias. The first row has one weight for each way of drawing: full size, medium,
// a single pixel, nothing, and negative; the bias 0.5 would show up if it were drawn. The zero row
// adds no pixels to the counts.
const weight_rows sizes_row = {{1, 0.25f, 0.05f, 0, -1, 0.5f}, {0, 0, 0, 0, 0, 0}};
const weight_rows sizes_out = {{-1, 1, 0.5f}};

class Viewer : public ViewerScreen {
protected:
    void start_sizes(int width = 640, int height = 480) { start(5, 2, 1, sizes_row, sizes_out, width, height); }

    // Unit u of a 7-input layer has boxes in columns 0 .. u + 2.
    void start_units()
    {
        // Eight columns are seven inputs plus the bias, which stays 0. Unit u gets u + 3 boxes, so
        // the counts 3, 4, 5, 6, 7 tell which unit stands in a row.
        weight_rows h(5, std::vector<float>(8, 0));
        for (int u = 0; u < 5; ++u)
            for (int c = 0; c <= u + 2; ++c)
                h[u][c] = 1;
        start(7, 5, 1, h, {{1, 1, 1, 1, 1, 1}});
    }

    // Boxes drawn in each of the first five cell rows of the hidden pane.
    static std::vector<int> boxes_per_row()
    {
        // Probes the top left pixel of each cell, which a box of any size covers. It works only at
        // scale 1 in the row layout, where cells are CELL pixels apart; the eighth column would
        // catch a bias box.
        std::vector<int> out;
        for (int i = 0; i < 5; ++i) {
            int n = 0;
            for (int j = 0; j < 8; ++j)
                n += graphics_pixel(j * CELL, HIDDEN_TOP + i * CELL) != 0;
            out.push_back(n);
        }
        return out;
    }

    // Both top and bottom belong to the pane, hence the + 1 in the height.
    static int lit_in_pane(int top, int bottom) { return count_lit(0, top, 640, bottom - top + 1); }
};

TEST_F(Viewer, PaneFiguresOfTwoScreens)
{
    struct pane_case {
        int height;
        int menu, prompt, hidden_bottom, output_top, output_bottom;
    };
    // On both screens the menu starts 40 rows and the prompt 17 rows above the lower edge. The
    // output pane starts at (height - 1) / 2, so 239 for 480 and 99 for 200, and the hidden pane
    // ends one row above it.
    for (const pane_case& c : {pane_case{480, 440, 463, 238, 239, 439}, pane_case{200, 160, 183, 98, 99, 159}}) {
        SCOPED_TRACE(c.height);
        start_sizes(640, c.height);
        EXPECT_EQ(viewer.panes.line_height, 9);
        EXPECT_EQ(viewer.panes.char_width, 8);
        const pane* t = viewer.panes.pane_table;
        const int maxy = c.height - 1;
        // The rows follow the order of the pane table: whole screen, menu, prompt, hidden, output.
        // The menu pane reaches down to the last row and so takes in the prompt pane.
        const std::vector<std::vector<int>> expected = {{0, 0, 639, maxy},
                                                        {0, c.menu, 639, maxy},
                                                        {0, c.prompt, 639, maxy},
                                                        {0, 0, 639, c.hidden_bottom},
                                                        {0, c.output_top, 639, c.output_bottom}};
        for (int n = 0; n < PANE_COUNT; ++n) {
            EXPECT_EQ((std::vector<int>{t[n].left, t[n].top, t[n].right, t[n].bottom}), expected[n]) << "pane " << n;
            EXPECT_EQ(t[n].clip, 1);
        }
        EXPECT_EQ(viewer.panes.current_pane, PANE_HIDDEN);
        // The next height needs a fresh start, so the viewer is shut down and its state put back
        // within the loop.
        quit_viewer();
        running = false;
        reset_viewer();
    }
}

TEST_F(Viewer, HugeTextLeadingLeavesEveryPaneOnScreenAndUpright)
{
    // Set before the start because the panes are laid out there. A leading far larger than the
    // screen would push the pane edges past each other if it were used as it stands.
    viewer.settings.TEXTLEADING = 30000;
    start_sizes(640, 200);
    for (const pane& p : viewer.panes.pane_table) {
        EXPECT_LE(p.top, p.bottom);
        EXPECT_GE(p.top, 0);
        EXPECT_LE(p.bottom, 199);
    }
    // Prompts, zoom, flip and view must also survive these squeezed panes without ending the
    // viewer.
    EXPECT_TRUE(press("vu1\rzfv"));
}

TEST_F(Viewer, PaneStackKeepsSixtyFourAndIgnoresAnEmptyPop)
{
    start_sizes();
    pop_pane();
    EXPECT_EQ(viewer.panes.current_pane, PANE_HIDDEN);
    // A push saves the pane that was current and then selects the new one. After 64 pushes the
    // stack holds the hidden pane at the bottom and the pane of push i = 62 on top.
    for (int i = 0; i < PANE_STACK_SIZE; ++i)
        push_pane(i % PANE_COUNT);
    EXPECT_EQ(viewer.panes.pane_depth, PANE_STACK_SIZE);
    push_pane(PANE_PROMPT);  // 65th: selected, not saved
    EXPECT_EQ(viewer.panes.current_pane, PANE_PROMPT);
    EXPECT_EQ(viewer.panes.pane_depth, PANE_STACK_SIZE);
    pop_pane();
    // The pop returns to the last pane that was saved, (64 - 2) % PANE_COUNT. The pane of i = 63
    // was current at the 65th push and is lost, since that push found the stack full.
    EXPECT_EQ(viewer.panes.current_pane, (PANE_STACK_SIZE - 2) % PANE_COUNT);
    const pane& p = viewer.panes.pane_table[viewer.panes.current_pane];
    // The current pane's size figures must follow the pop as well; they count from the pane's own
    // top, not from the screen's.
    EXPECT_EQ(viewer.panes.pane_max_y, p.bottom - p.top);
}

TEST_F(Viewer, StartShowsOnlyTheFramedMenu)
{
    start_sizes();
    EXPECT_EQ(lit_in_pane(0, MENU_TOP - 1), 0);
    EXPECT_EQ(graphics_pixel(0, MENU_TOP), YELLOW);
    EXPECT_EQ(graphics_pixel(639, 479), YELLOW);
    const std::string menu = "Hidden  Out  View  Clear  Zoom  Shrink  Flip  Unit  Range  Quit";
    const auto shown = region(2, MENU_TOP + 2, 8 * static_cast<int>(menu.size()), 9);
    // The count makes sure that there is real text to compare, so that two empty regions can't
    // pass as equal.
    EXPECT_GT(count_colour(2, MENU_TOP + 2, 8 * static_cast<int>(menu.size()), 9, YELLOW), 100);
    EXPECT_EQ(shown, reference_text(2, MENU_TOP + 2, menu, YELLOW, 8 * static_cast<int>(menu.size()), 9));
}

TEST_F(Viewer, ViewDrawsHiddenThenOutputKeepsTheHiddenPicture)
{
    start_sizes();
    press("v");
    EXPECT_GT(lit_in_pane(HIDDEN_TOP, 238), 0);
    EXPECT_EQ(lit_in_pane(OUTPUT_TOP, MENU_TOP - 1), 0);
    // Kept for a pixel by pixel comparison after the output view has drawn, which must not touch
    // the hidden pane.
    const auto hidden_picture = region(0, 0, 640, 239);
    press("o");
    EXPECT_EQ(lit_in_pane(OUTPUT_TOP, MENU_TOP - 1), 0) << "O alone draws nothing";
    press("v");
    EXPECT_GT(lit_in_pane(OUTPUT_TOP, MENU_TOP - 1), 0);
    EXPECT_EQ(region(0, 0, 640, 239), hidden_picture);
    // The first output weight is -1, so its box starts at the pane's left edge. Negative weights
    // are light red here and light blue in the hidden view.
    EXPECT_EQ(graphics_pixel(0, OUTPUT_TOP), LIGHTRED) << "output view's negative colour";
}

TEST_F(Viewer, BoxSizesAtScaleOneAndNoBiasColumn)
{
    start_sizes();
    press("v");
    EXPECT_EQ(count_colour(0, 0, CELL, CELL, WHITE), 25) << "magnitude 1: solid 5 x 5";
    EXPECT_EQ(count_lit(0, 0, CELL, CELL), 25);
    EXPECT_EQ(count_colour(CELL, 0, CELL, CELL, WHITE), 9) << "0.25: 3 x 3";
    EXPECT_EQ(count_lit(CELL, 0, CELL, CELL), 9);
    // The weight is 0.05: small weights still leave a mark, so that only an exact 0 looks like no
    // link.
    EXPECT_EQ(count_lit(2 * CELL, 0, CELL, CELL), 1) << "below 0.0625: one pixel";
    EXPECT_EQ(graphics_pixel(2 * CELL, 0), WHITE);
    EXPECT_EQ(count_lit(3 * CELL, 0, CELL, CELL), 0) << "0 draws nothing";
    EXPECT_EQ(count_colour(4 * CELL, 0, CELL, CELL, LIGHTBLUE), count_lit(4 * CELL, 0, CELL, CELL));
    // The edge of a 5 x 5 square has 4 * 5 - 4 = 16 pixels; dots inside may add to that.
    EXPECT_GE(count_colour(4 * CELL, 0, 5, 5, LIGHTBLUE), 16) << "-1: a light blue 5 x 5 outline";
    // The bias would stand at x = 30. The strip is 40 pixels wide, so a box there or just beyond
    // would be seen.
    EXPECT_EQ(count_lit(5 * CELL, 0, 40, CELL), 0) << "the bias column is not drawn";
}

TEST_F(Viewer, FillsBySignInColourAndMonochrome)
{
    for (int mono = 0; mono <= 1; ++mono) {
        SCOPED_TRACE(mono);
        viewer.start_args.mono = static_cast<uint8_t>(mono);
        start_sizes();
        // At scale s a full box is 4s + 1 pixels wide and a cell 4s + 2. Scale 3 gives 13 and 14,
        // which puts the -1 of column 4 at x = 56.
        press("zz");  // scale 3: 13 x 13 boxes in 14-pixel cells
        const int neg = mono ? WHITE : LIGHTBLUE;
        EXPECT_EQ(count_colour(0, 0, 13, 13, WHITE), 169) << "positive: solid";
        EXPECT_EQ(count_colour(56, 0, 13, 1, neg), 13) << "negative outline";
        // Leaves out the outline: 11 x 11 = 121 pixels. Under half are dots and the rest must be
        // background, so a negative box differs from a solid one even in monochrome.
        const int inside = count_colour(57, 1, 11, 11, neg);
        EXPECT_GT(inside, 0) << "close dots";
        EXPECT_LT(inside, 60);
        EXPECT_EQ(inside + count_colour(57, 1, 11, 11, 0), 121);
        // Each view has its own scale, so the output view needs its own two zooms to reach
        // 14-pixel cells.
        press("ozz");
        EXPECT_EQ(graphics_pixel(0, OUTPUT_TOP), mono ? WHITE : LIGHTRED);
        EXPECT_EQ(graphics_pixel(14, OUTPUT_TOP + 1), WHITE);
        quit_viewer();
        running = false;
        reset_viewer();
    }
}

TEST_F(Viewer, ShrinkToScaleZeroGivesSinglePixelsTwoApart)
{
    start_sizes();
    press("vs");
    EXPECT_EQ(viewer.hidden_view.scale, 0);
    EXPECT_EQ(graphics_pixel(0, 0), WHITE);
    EXPECT_EQ(graphics_pixel(2, 0), WHITE);
    EXPECT_EQ(graphics_pixel(4, 0), WHITE);
    // Column 3 holds the 0 weight, so its place stays dark between the pixels of columns 2 and 4.
    EXPECT_EQ(graphics_pixel(6, 0), 0);
    EXPECT_EQ(graphics_pixel(8, 0), LIGHTBLUE);
    EXPECT_EQ(lit_in_pane(HIDDEN_TOP, 238), 4) << "old scale-1 boxes cleared, nothing filled";
    press("cs");
    EXPECT_EQ(viewer.hidden_view.scale, 0);
    EXPECT_EQ(lit_in_pane(HIDDEN_TOP, 238), 4) << "a further S still redraws";
}

TEST_F(Viewer, ZoomClearsAndRedrawsLargerAndStopsAtItsBound)
{
    start_sizes();
    press("vz");
    EXPECT_EQ(viewer.hidden_view.scale, 2);
    EXPECT_EQ(count_colour(0, 0, 10, 10, WHITE), 81) << "9 x 9 at scale 2";
    // x = 24 was the left edge of column 4 at 6 pixels a cell. With 10-pixel cells that column
    // moves to 40, and a picture drawn over the old one would leave 24 lit.
    EXPECT_EQ(graphics_pixel(24, 0), 0) << "scale-1 box of column 4 cleared";
    EXPECT_EQ(graphics_pixel(40, 0), LIGHTBLUE);
    // Set directly to reach the bound without counting key presses; the next z must redraw but not
    // raise the scale.
    viewer.hidden_view.scale = MAX_SCALE;
    press("z");
    EXPECT_EQ(viewer.hidden_view.scale, MAX_SCALE);
    EXPECT_EQ(count_colour(0, 0, 640, 239, WHITE), 640 * 239) << "magnitude 1 fills the pane";
    press("ssssss");
    EXPECT_EQ(viewer.hidden_view.scale, MAX_SCALE - 6);
}

TEST_F(Viewer, FlipTurnsTheLayoutAndTwiceBringsItBack)
{
    start_sizes();
    press("v");
    const auto first = region(0, 0, 640, 239);
    press("f");
    EXPECT_EQ(viewer.hidden_view.orient, 1);
    EXPECT_EQ(count_lit(0, CELL, CELL, CELL), 9) << "0.25 now below the 1";
    EXPECT_EQ(graphics_pixel(4 * CELL, 0), 0) << "row layout cleared";
    EXPECT_EQ(graphics_pixel(0, 4 * CELL), LIGHTBLUE);
    press("f");
    // orient goes on to 2 although the picture is the first one again, so the layout depends on
    // whether it is odd or even, not on its being 0.
    EXPECT_EQ(viewer.hidden_view.orient, 2);
    EXPECT_EQ(region(0, 0, 640, 239), first);
}

TEST_F(Viewer, ClearEmptiesThePaneAndOtherKeysDoNothing)
{
    start_sizes();
    press("vc");
    EXPECT_EQ(lit_in_pane(HIDDEN_TOP, 238), 0);
    // The 0 byte is added as a string of its own because a C string literal would end at it.
    press(std::string("x1\x1b \t\x01\xff", 7) + std::string(1, '\0'));
    EXPECT_EQ(lit_in_pane(HIDDEN_TOP, 238), 0);
    press("oh");
    EXPECT_EQ(viewer.diagram.current_view, &viewer.hidden_view);
    EXPECT_EQ(lit_in_pane(HIDDEN_TOP, 238), 0) << "switching views neither clears nor redraws";
    press("v");
    EXPECT_GT(lit_in_pane(HIDDEN_TOP, 238), 0);
}

TEST_F(Viewer, UnitPromptChoosesTheRows)
{
    start_units();
    press("v");
    EXPECT_EQ(boxes_per_row(), (std::vector<int>{3, 4, 5, 6, 7}));
    struct unit_case {
        const char* keys;
        int16_t lo, hi;
        std::vector<int> rows;
    };
    // The cases run in order on one viewer, and the empty entry relies on the 3 left by the case
    // before it. Numbers wrap to 16 bits: 65535 becomes -1 and 40000 becomes 40000 - 65536 =
    // -25536. A single number sets both ends, and the comma in "2,4" stops the second from being
    // read.
    const std::vector<unit_case> cases = {
        {"u2 4\r", 2, 4, {5, 6, 7, 0, 0}},
        {"u3\r", 3, 3, {6, 0, 0, 0, 0}},
        {"u\r", 3, 3, {6, 0, 0, 0, 0}},                 // empty entry: first unit of the last range
        {"u0 9\r", 0, 4, {3, 4, 5, 6, 7}},              // upper end pulled to the last unit
        {"u4 2\r", 4, 2, {0, 0, 0, 0, 0}},              // backwards: nothing
        {"u9 99\r", 9, 4, {0, 0, 0, 0, 0}},             // first unit beyond the last
        {"u65535 1\r", -1, 1, {3, 4, 0, 0, 0}},         // a negative first unit starts at 0
        {"u40000\r", -25536, -25536, {0, 0, 0, 0, 0}},  // the last end is not raised: nothing
        {"u2,4\r", 2, 2, {5, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        press(c.keys);
        EXPECT_EQ(viewer.hidden_view.unit_lo, c.lo) << c.keys;
        EXPECT_EQ(viewer.hidden_view.unit_hi, c.hi) << c.keys;
        // The chosen units are drawn from the top row down: after "2 4" the first row is unit 2
        // with its 5 boxes.
        EXPECT_EQ(boxes_per_row(), c.rows) << c.keys;
    }
}

TEST_F(Viewer, RangePromptChoosesTheColumns)
{
    start_units();
    struct range_case {
        const char* keys;
        int16_t lo, hi;
        std::vector<int> rows;
    };
    // Unlike units, a backwards range is not left empty: the last link is raised to the first, so
    // "5 3" becomes 5 to 5. Column 5 is set only for units 3 and 4, which gives 0 0 0 1 1. First
    // links past the end are pulled back to 6.
    const std::vector<range_case> cases = {
        {"r0 100\r", 0, 6, {3, 4, 5, 6, 7}},  // the bias column 7 is never shown
        {"r5 3\r", 5, 5, {0, 0, 0, 1, 1}},    // backwards: the single column 5
        {"r9 9\r", 6, 6, {0, 0, 0, 0, 1}},    // beyond the last column: the last
        {"r1\r", 1, 1, {1, 1, 1, 1, 1}},
        {"r65535 2\r", -1, 2, {3, 3, 3, 3, 3}},         // a negative first link starts at 0
        {"r40000\r", -25536, -25536, {0, 0, 0, 0, 0}},  // both ends negative: nothing
        {"r2 40000\r", 2, 2, {1, 1, 1, 1, 1}},          // a negative last link: the first alone
    };
    for (const auto& c : cases) {
        press(c.keys);
        EXPECT_EQ(viewer.hidden_view.link_lo, c.lo) << c.keys;
        EXPECT_EQ(viewer.hidden_view.link_hi, c.hi) << c.keys;
        EXPECT_EQ(boxes_per_row(), c.rows) << c.keys;
    }
}

TEST_F(Viewer, NoInputsDrawsNothingInTheHiddenView)
{
    // Without inputs each hidden row is its bias alone. Zoom, flip and a range entry must cope
    // with a view that has no columns.
    start(0, 2, 1, {{1}, {-1}}, {{1, -1, 0.5f}});
    press("vr0 3\rzfv");
    EXPECT_EQ(lit_in_pane(HIDDEN_TOP, 238), 0);
    press("ov");
    EXPECT_GT(lit_in_pane(OUTPUT_TOP, MENU_TOP - 1), 0);
}

TEST_F(Viewer, PromptTextsAndEchoStandInThePromptPane)
{
    start_sizes();
    press("u2 4\r");
    const auto prompt_shown = region(2, TEXT_Y, 13 * 8, 9);
    // Four cells for three characters: the last is where the cursor stood, and it must be blank
    // after Enter.
    const auto echo_shown = region(ENTRY_X, TEXT_Y, 4 * 8, 9);
    const auto menu_shown = region(2, MENU_TOP + 2, 6 * 8, 9);
    EXPECT_EQ(graphics_pixel(0, PROMPT_TOP), YELLOW) << "prompt frame";
    EXPECT_EQ(graphics_pixel(639, 479), YELLOW);
    EXPECT_EQ(menu_shown, reference_text(2, MENU_TOP + 2, "Hidden", YELLOW, 6 * 8, 9)) << "menu line kept";
    EXPECT_EQ(prompt_shown, reference_text(2, TEXT_Y, "Enter unit#: ", YELLOW, 13 * 8, 9));
    EXPECT_EQ(echo_shown, reference_text(ENTRY_X, TEXT_Y, "2 4", YELLOW, 4 * 8, 9)) << "cursor cell cleared";
}

TEST_F(Viewer, RangePromptText)
{
    start_sizes();
    press("r1\r");
    // 13 * 8 + 40 = 144 pixels are 18 characters, two more than the text, so leftovers behind the
    // 1 would show.
    const auto shown = region(2, TEXT_Y, 13 * 8 + 40, 9);
    EXPECT_EQ(shown, reference_text(2, TEXT_Y, "Enter range:   1", YELLOW, 13 * 8 + 40, 9));
}

TEST_F(Viewer, BackspaceAndIgnoredCodesInTheEntry)
{
    start_units();
    press("u12\b3\r");
    // The single number 13 sets both ends, and only the upper one is limited to the last unit, 4.
    EXPECT_EQ(viewer.hidden_view.unit_lo, 13);
    EXPECT_EQ(viewer.hidden_view.unit_hi, 4) << "13, then pulled down to the last unit";
    EXPECT_STREQ(viewer.commands.line_buffer, "13");
    const auto echo = region(ENTRY_X, TEXT_Y, 3 * 8, 9);
    EXPECT_EQ(echo, reference_text(ENTRY_X, TEXT_Y, "13", YELLOW, 3 * 8, 9)) << "no trace of the 2";
}

TEST_F(Viewer, EntryIgnoresKeysItDoesNotKnow)
{
    start_units();
    // The two backspaces meet an empty entry and must remove nothing, neither from the buffer nor
    // from the prompt.
    press("u\b\b" + std::string("\x1b\t\x7f\xff\x80", 5) + std::string(1, '\0') + "K2\r");
    EXPECT_STREQ(viewer.commands.line_buffer, "K2") << "an arrow's 0 is ignored, its scan code taken";
    EXPECT_EQ(viewer.hidden_view.unit_lo, 0) << "no number: unchanged";
    // Without a number the first unit stays and the last becomes equal to it, so unit 0 alone is
    // left.
    EXPECT_EQ(viewer.hidden_view.unit_hi, 0);
}

TEST_F(Viewer, ElevenCharactersEndTheEntryWithoutEnter)
{
    start_units();
    // "1 3" and eight blanks make 11 characters; the entry is then taken as if Enter had been
    // pressed, and o goes to the command loop.
    press("u1 3        o");
    EXPECT_STREQ(viewer.commands.line_buffer, "1 3        ");
    EXPECT_EQ(viewer.hidden_view.unit_lo, 1);
    EXPECT_EQ(viewer.hidden_view.unit_hi, 3);
    EXPECT_EQ(viewer.diagram.current_view, &viewer.output_view) << "the key after the 11th is a command";
}

TEST_F(Viewer, ExtendedKeysArriveAsTwoCodesAndPageDownQuits)
{
    start_sizes();
    EXPECT_TRUE(press(std::string(1, '\0') + "K" + std::string(1, '\0') + "H"));  // Left, Up
    EXPECT_EQ(viewer.diagram.current_view, &viewer.hidden_view);
    EXPECT_EQ(lit_in_pane(HIDDEN_TOP, 238), 0);
    // Page Down's second code is 0x51, the letter Q. A change that dropped the code after a 0
    // would stop this key from quitting.
    EXPECT_FALSE(press(std::string(1, '\0') + "\x51"));
    EXPECT_EQ(viewer.weights.hidden_w, nullptr);
    EXPECT_EQ(viewer.weights.out_w, nullptr);
}

TEST_F(Viewer, CursorBlinksByItsPhasesAndLeavesTheCellCleared)
{
    viewer.settings.CURSORBLINKRATE = 3;
    start_sizes();
    std::vector<int> lit;
    // Samples the cell at the text position at each poll, which records the cursor's phase over
    // time. gety counts from the pane's top, so PROMPT_TOP is added.
    script.on_poll = [&lit] { lit.push_back(count_lit(getx(), PROMPT_TOP + gety(), 9, 10)); };
    // "u" is read without polls; "5" after 7 idle polls comes in the shown
    // phase, Enter after 4 in the hidden phase.
    script.delays = {0, 7, 4};
    press("u5\r");
    ASSERT_FALSE(lit.empty());
    // Each key is seen on the poll after its idle ones: 7 + 1 for the 5 and 4 + 1 for Enter.
    ASSERT_EQ(lit.size(), 8u + 5u);
    const int on = lit[0];
    EXPECT_GT(on, 0);
    // Three polls shown, three hidden, two shown; then the 5 arrives and the phase starts anew
    // with three shown and two hidden.
    const std::vector<int> expected = {on, on, on, 0, 0, 0, on, on, on, on, on, 0, 0};
    EXPECT_EQ(lit, expected);
    EXPECT_EQ(count_lit(ENTRY_X + 8, TEXT_Y, 9, 10), 0) << "cell cleared after Enter in the hidden phase";
    const auto echo = region(ENTRY_X, TEXT_Y, 2 * 8, 9);
    EXPECT_EQ(echo, reference_text(ENTRY_X, TEXT_Y, "5", YELLOW, 2 * 8, 9));
}

TEST_F(Viewer, BlinkRateBelowOneStillSeesTheKey)
{
    // A rate below 1 leaves no polls in a phase if taken literally, yet the key must still be
    // read.
    viewer.settings.CURSORBLINKRATE = -5;
    start_units();
    press("u3\r");
    EXPECT_EQ(viewer.hidden_view.unit_lo, 3);
}

TEST_F(Viewer, ColourSettingsAreLimitedToTheDisplay)
{
    viewer.settings.DEFAULTCOLOR = 40;
    viewer.settings.BACKGROUNDCOLOR = -2;
    start_sizes();
    EXPECT_EQ(viewer.settings.DEFAULTCOLOR, 15);
    // Only the upper end is limited: 40 comes down to 15, while a negative value stays as it was
    // set.
    EXPECT_EQ(viewer.settings.BACKGROUNDCOLOR, -2);
    EXPECT_EQ(clamp_color(7), 7);
    EXPECT_EQ(getcolor(), 15);
}

TEST_F(Viewer, QuitReleasesTheMatrices)
{
    start_sizes();
    EXPECT_FALSE(press("q"));
    EXPECT_EQ(viewer.weights.hidden_w, nullptr);
    EXPECT_EQ(viewer.weights.out_w, nullptr);
}

TEST_F(Viewer, ScreenFatalWaitsForAKeyAndEndsWithStatusOne)
{
    start_sizes();
    // The key that the message waits for. The exit takes place in the death test's child process,
    // so this process keeps its viewer.
    script.keys = "x";
    EXPECT_EXIT(screen_fatal("Not Enough Memory - Hit any key to exit"), testing::ExitedWithCode(1), "");
}

}  // namespace
