/*
 * Divides the screen into fixed panes and keeps track of the current one. init_screen comes first:
 * it measures the text, and compute_panes uses those metrics to fill the table that select_pane
 * reads. Selecting a pane sets the graphics viewport, so drawing coordinates count from the pane's
 * corner. push_pane and pop_pane let show_text_block write in another pane and then return.
 */
#include "panes.h"

#include <algorithm>

#include "decimal_scan.h"
#include "graphics.h"
#include "settings.h"
#include "viewer_state.h"

const text_block text_blocks[TEXT_BLOCK_COUNT] = {
    {1, {"Hidden  Out  View  Clear  Zoom  Shrink  Flip  Unit  Range  Quit"}},
    {1, {"Enter unit#: "}},
    {1, {"Enter range: "}},
};

namespace {

pane screen_pane(int maxx, int maxy, int top, int bottom)
{
    top = std::clamp(top, 0, maxy);
    bottom = std::clamp(bottom, 0, maxy);
    // Applied after both edges are clamped, so the single row that remains is still on the screen.
    if (bottom < top)
        bottom = top;
    return pane{0, clamp_to_16_bits(top), clamp_to_16_bits(maxx), clamp_to_16_bits(bottom), 1};
}

}  // namespace

void compute_panes(int maxx, int maxy)
{
    // In int, not 16 bits: large text settings must not wrap round.
    const int lh = viewer.panes.line_height;
    const int tl = viewer.settings.TEXTLEADING;
    // With maxy 479, line height 10 and TEXTLEADING 2, the menu takes rows 436 to 479. The prompt
    // then starts at 461 inside it, the hidden pane takes 0 to 238 and the output pane 239 to 435.
    const int menu_top = std::clamp(maxy - (4 * lh + 2 * tl) + 1, 0, maxy);
    pane* t = viewer.panes.pane_table;
    t[PANE_SCREEN] = screen_pane(maxx, maxy, 0, maxy);
    t[PANE_MENU] = screen_pane(maxx, maxy, menu_top, maxy);
    t[PANE_PROMPT] = screen_pane(maxx, maxy, menu_top + 2 * lh + 2 * tl + 1, maxy);
    t[PANE_HIDDEN] = screen_pane(maxx, maxy, 0, maxy / 2 - 1);
    t[PANE_OUTPUT] = screen_pane(maxx, maxy, maxy / 2, menu_top - 1);
}

void init_screen()
{
    int driver = DETECT;
    int mode = 0;
    initgraph(&driver, &mode, "");
    // The font and size must be set before textheight and textwidth measure them, and the pane
    // table needs those measurements in turn.
    settextstyle(viewer.settings.FONT, HORIZ_DIR, viewer.settings.CHARSIZE);
    viewer.panes.line_height = clamp_to_16_bits(textheight("T") + viewer.settings.INTERNALTEXTLEADING);
    viewer.panes.char_width = clamp_to_16_bits(textwidth("T"));
    compute_panes(getmaxx(), getmaxy());
    select_pane(PANE_SCREEN);
}

void select_pane(int n)
{
    // A number outside the table leaves the current pane and viewport as they are.
    if (n < 0 || n >= PANE_COUNT)
        return;
    const pane& p = viewer.panes.pane_table[n];
    viewer.panes.current_pane = static_cast<int16_t>(n);
    setviewport(p.left, p.top, p.right, p.bottom, p.clip);
    viewer.panes.pane_max_x = static_cast<int16_t>(p.right - p.left);
    viewer.panes.pane_max_y = static_cast<int16_t>(p.bottom - p.top);
}

void push_pane(int n)
{
    if (viewer.panes.pane_depth < PANE_STACK_SIZE)
        viewer.panes.pane_stack[viewer.panes.pane_depth++] = viewer.panes.current_pane;
    // The viewport is set only when the pane really changes.
    if (n != viewer.panes.current_pane)
        select_pane(n);
}

void pop_pane()
{
    if (viewer.panes.pane_depth == 0)
        return;
    const int p = viewer.panes.pane_stack[--viewer.panes.pane_depth];
    if (p != viewer.panes.current_pane)
        select_pane(p);
}

void show_text_block(int pane_no, int block, int frame)
{
    // Checked before push_pane, so this early return leaves nothing on the pane stack.
    if (block < 0 || block >= TEXT_BLOCK_COUNT)
        return;
    push_pane(pane_no);
    clearviewport();
    if (frame != 0)
        rectangle(0, 0, viewer.panes.pane_max_x, viewer.panes.pane_max_y);
    const text_block& b = text_blocks[block];
    const int tl = viewer.settings.TEXTLEADING;
    for (int i = 0; i < b.count; ++i) {
        moveto(tl, tl + i * viewer.panes.line_height);
        outtext(b.lines[i]);
    }
    pop_pane();
}
