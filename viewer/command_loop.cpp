/*
 * Drives the viewer from the keyboard: command_loop shows the menu, then command_pass reads one
 * key at a time and hands it to run_command until Quit returns false. Commands work on
 * viewer.diagram.current_view, and those that need a new picture raise its dirty counter; the
 * drawing itself is left to redraw_view at the end of run_command. Unit and Range go through
 * prompt, which borrows the prompt pane and stores the new limits.
 */
#include "command_loop.h"

#include <cctype>
#include <cstdlib>

#include "decimal_scan.h"
#include "graphics.h"
#include "keyboard.h"
#include "layer_view.h"
#include "line_input.h"
#include "panes.h"
#include "settings.h"
#include "viewer_state.h"
#include "watch.h"
#include "weights.h"

namespace {

// "%u": white space, an optional sign, digits; the value as it stands in
// 16 bits (a minus sign negates it there, as the conversion does). Nothing
// is consumed when no digit follows.
bool scan_unsigned(const char*& p, uint16_t& out)
{
    const decimal_scan d = scan_decimal(p);
    if (d.end == d.digits)
        return false;
    out = d.low_bits;
    p = d.end;
    return true;
}

void request_redraw()
{
    ++viewer.diagram.current_view->dirty;
}

void select_view(layer_view& v)
{
    // The pane has to change along with the view, because redraw_view draws into whichever pane is
    // current. The view is not marked dirty, so a picture already in its pane is not drawn again.
    viewer.diagram.current_view = &v;
    select_pane(v.pane_no);
}

void prompt(int block, int16_t& first, int16_t& second)
{
    setcolor(viewer.settings.DEFAULTCOLOR);
    show_text_block(PANE_PROMPT, block, 1);
    // show_text_block has put the former pane back, so the prompt pane must be selected again for
    // the typing.
    push_pane(PANE_PROMPT);
    moveto(15 * viewer.panes.char_width + viewer.settings.TEXTLEADING, viewer.settings.TEXTLEADING);
    read_line(viewer.commands.line_buffer, ENTRY_LIMIT);
    pop_pane();
    // The present limits go in as start values, so a field that is not converted keeps its number.
    uint16_t a = static_cast<uint16_t>(first);
    uint16_t b = static_cast<uint16_t>(second);
    const int converted = scan_two_numbers(viewer.commands.line_buffer, a, b);
    first = static_cast<int16_t>(a);
    // "3 7" shows 3 to 7, while "5" alone shows just 5. An empty entry narrows the range to its
    // present first number.
    second = converted < 2 ? first : static_cast<int16_t>(b);
    // pop_pane has made the view's pane current again, so this wipes the old picture, which a
    // redraw would otherwise draw over.
    clearviewport();
    request_redraw();
}

// The end of redirected key input ends the program as Quit does.
[[noreturn]] void end_of_keys()
{
    quit_viewer();
    std::exit(0);
}

}  // namespace

int scan_two_numbers(const char* text, uint16_t& first, uint16_t& second)
{
    const char* p = text;
    if (!scan_unsigned(p, first))
        return 0;
    if (!scan_unsigned(p, second))
        return 1;
    return 2;
}

void start_command_loop()
{
    select_pane(viewer.diagram.current_view->pane_no);
    show_text_block(PANE_MENU, TEXT_MENU, 1);
}

bool run_command(int key)
{
    layer_view& v = *viewer.diagram.current_view;
    switch (key) {
    case 'H':
        select_view(viewer.hidden_view);
        break;
    case 'O':
        select_view(viewer.output_view);
        break;
    case 'V':
        request_redraw();
        break;
    case 'C':
        clearviewport();
        // dirty stays 0, so the pane remains empty until a later command asks for a redraw.
        v.on_screen = 0;
        break;
    case 'Z':
        if (v.scale < MAX_SCALE)
            ++v.scale;
        request_redraw();
        clearviewport();
        break;
    case 'S':
        // scale is unsigned, and a step below 0 would wrap to 65535.
        if (v.scale != 0)
            --v.scale;
        request_redraw();
        clearviewport();
        break;
    case 'F':
        v.orient = (v.orient & 1) ? 2 : 1;
        request_redraw();
        clearviewport();
        break;
    case 'U':
        prompt(TEXT_UNIT, v.unit_lo, v.unit_hi);
        break;
    case 'R':
        prompt(TEXT_RANGE, v.link_lo, v.link_hi);
        break;
    case 'Q':
        quit_viewer();
        return false;
    default:
        break;
    }
    redraw_view();
    return true;
}

bool command_pass()
{
    const int code = getch();
    // toupper is defined only for unsigned char values and EOF; codes outside 0 to 255 pass
    // unchanged and match no command.
    const int key = code >= 0 && code <= 255 ? std::toupper(code) : code;
    return run_command(key);
}

void quit_viewer()
{
    stop_watching();
    free_weights();
    closegraph();
}

void command_loop()
{
    // The handler must be in place before the first key is read, since the input may already be at
    // its end.
    keyboard_set_end_handler(end_of_keys);
    start_command_loop();
    while (command_pass()) {
    }
}
