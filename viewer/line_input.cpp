#include "line_input.h"

#include <algorithm>
#include <cstdlib>

#include "graphics.h"
#include "keyboard.h"
#include "panes.h"
#include "settings.h"
#include "viewer_state.h"

key_source keyboard_keys()
{
    return key_source{kbhit, getch};
}

key_source key_input = keyboard_keys();

namespace {

constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_RETURN = 13;
constexpr int KEY_LINE_FEED = 10;

// Keys that run out during the fatal stop still end with status 1.
[[noreturn]] void end_after_fatal()
{
    closegraph();
    std::exit(1);
}

} // namespace

int read_key_blinking()
{
    const int x = getx();
    const int y = gety();
    if (viewer.cursor.cursor_ready == 0) {
        const int x2 = x + viewer.panes.char_width;
        const int y2 = y + viewer.panes.line_height;
        outtext("_");
        viewer.cursor.cursor_image = std::malloc(imagesize(x, y, x2, y2));
        if (viewer.cursor.cursor_image == nullptr)
            screen_fatal("Not Enough Memory - Hit any key to exit");
        getimage(x, y, x2, y2, viewer.cursor.cursor_image);
        moveto(x, y);
        viewer.cursor.cursor_ready = 1;
    }
    putimage(x, y, viewer.cursor.cursor_image, COPY_PUT);
    bool shown = true;
    // Below 1 poll per phase the keyboard would never be looked at.
    const int polls = std::max<int>(viewer.settings.CURSORBLINKRATE, 1);
    for (;;) {
        for (int i = 0; i < polls; ++i) {
            if (key_input.key_waiting()) {
                if (shown)
                    putimage(x, y, viewer.cursor.cursor_image, XOR_PUT);
                return key_input.next_key();
            }
        }
        putimage(x, y, viewer.cursor.cursor_image, XOR_PUT);
        shown = !shown;
    }
}

int read_line(char* buffer, int16_t limit)
{
    int count = 0;
    bool done = false;
    while (count <= limit && !done) {
        const int c = static_cast<signed char>(read_key_blinking());
        if (c >= 32 && c <= 126) {
            buffer[count++] = static_cast<char>(c);
            const char echo[2] = {static_cast<char>(c), '\0'};
            outtext(echo);
        } else if (c == KEY_BACKSPACE) {
            if (count > 0) {
                moveto(getx() - viewer.panes.char_width, gety());
                --count;
            }
        } else if (c == KEY_RETURN || c == KEY_LINE_FEED) {
            done = true;
        }
    }
    buffer[count] = '\0';
    return count;
}

void screen_fatal(const char* message)
{
    outtext(message);
    keyboard_set_end_handler(end_after_fatal);
    key_input.next_key();
    closegraph();
    std::exit(1);
}
