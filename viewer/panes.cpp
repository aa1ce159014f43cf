#include "panes.h"

#include <algorithm>

#include "graphics.h"
#include "settings.h"

pane_state panes;

const text_block text_blocks[TEXT_BLOCK_COUNT] = {
    {1, {"Hidden  Out  View  Clear  Zoom  Shrink  Flip  Unit  Range  Quit"}},
    {1, {"Enter unit#: "}},
    {1, {"Enter range: "}},
};

namespace {

int16_t to_16_bits(int v)
{
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

pane screen_pane(int maxx, int maxy, int top, int bottom)
{
    top = std::clamp(top, 0, maxy);
    bottom = std::clamp(bottom, 0, maxy);
    if (bottom < top)
        bottom = top;
    return pane{0, to_16_bits(top), to_16_bits(maxx), to_16_bits(bottom), 1};
}

} // namespace

void compute_panes(int maxx, int maxy)
{
    // In int, not 16 bits: large text settings must not wrap round.
    const int lh = panes.line_height;
    const int tl = settings.TEXTLEADING;
    const int menu_top = std::clamp(maxy - (4 * lh + 2 * tl) + 1, 0, maxy);
    pane* t = panes.pane_table;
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
    settextstyle(settings.FONT, HORIZ_DIR, settings.CHARSIZE);
    panes.line_height = to_16_bits(textheight("T") + settings.INTERNALTEXTLEADING);
    panes.char_width = to_16_bits(textwidth("T"));
    compute_panes(getmaxx(), getmaxy());
    select_pane(PANE_SCREEN);
}

void select_pane(int n)
{
    if (n < 0 || n >= PANE_COUNT)
        return;
    const pane& p = panes.pane_table[n];
    panes.current_pane = static_cast<int16_t>(n);
    setviewport(p.left, p.top, p.right, p.bottom, p.clip);
    panes.pane_width = static_cast<int16_t>(p.right - p.left);
    panes.pane_height = static_cast<int16_t>(p.bottom - p.top);
}

void push_pane(int n)
{
    if (panes.pane_depth < PANE_STACK_SIZE)
        panes.pane_stack[panes.pane_depth++] = panes.current_pane;
    if (n != panes.current_pane)
        select_pane(n);
}

void pop_pane()
{
    if (panes.pane_depth == 0)
        return;
    const int p = panes.pane_stack[--panes.pane_depth];
    if (p != panes.current_pane)
        select_pane(p);
}

void show_text_block(int pane_no, int block, int frame)
{
    if (block < 0 || block >= TEXT_BLOCK_COUNT)
        return;
    push_pane(pane_no);
    clearviewport();
    if (frame != 0)
        rectangle(0, 0, panes.pane_width, panes.pane_height);
    const text_block& b = text_blocks[block];
    const int tl = settings.TEXTLEADING;
    for (int i = 0; i < b.count; ++i) {
        moveto(tl, tl + i * panes.line_height);
        outtext(b.lines[i]);
    }
    pop_pane();
}
