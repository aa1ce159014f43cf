/*
 * Waits for keys behind a drawn, blinking underscore, builds short entries from them and shows
 * fatal messages. read_line calls read_key_blinking for each key, and both take their place on the
 * screen from the graphics drawing position. The cursor picture is captured once and kept in
 * viewer.cursor for later waits.
 */
#include "line_input.h"

#include <algorithm>
#include <cstdlib>

#include "graphics.h"
#include "keyboard.h"
#include "panes.h"
#include "settings.h"
#include "viewer_state.h"

namespace {

// Keys that run out during the fatal stop still end with status 1.
[[noreturn]] void end_after_fatal()
{
    closegraph();
    std::exit(1);
}

}  // namespace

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
        // outtext moved the drawing position past the underscore, and the typed character must
        // land on the cursor's cell.
        moveto(x, y);
        viewer.cursor.cursor_ready = 1;
    }
    // COPY_PUT overwrites whatever the cell held. From then on each XOR_PUT of the same image
    // flips it between cleared and shown.
    putimage(x, y, viewer.cursor.cursor_image, COPY_PUT);
    bool shown = true;
    // Below 1 poll per phase the keyboard would never be looked at.
    const int polls = std::max<int>(viewer.settings.CURSORBLINKRATE, 1);
    for (;;) {
        for (int i = 0; i < polls; ++i) {
            if (kbhit()) {
                // Only a visible cursor is flipped, as XOR on a cleared cell would draw it again.
                if (shown)
                    putimage(x, y, viewer.cursor.cursor_image, XOR_PUT);
                return getch();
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
    // With limit 10 the loop ends by itself after 11 characters, and the NUL goes to buffer[11],
    // so 12 bytes are needed.
    while (count <= limit && !done) {
        // Codes 128 to 255 become negative here and fail the printable test.
        const int c = static_cast<signed char>(read_key_blinking());
        if (c >= 32 && c <= 126) {
            buffer[count++] = static_cast<char>(c);
            const char echo[2] = {static_cast<char>(c), '\0'};
            outtext(echo);
        } else if (c == CHAR_BACKSPACE) {
            if (count > 0) {
                // The old character is not erased here; the next wait copies the cursor image over
                // its cell.
                moveto(getx() - viewer.panes.char_width, gety());
                --count;
            }
        } else if (c == CHAR_ENTER || c == CHAR_LINE_FEED) {
            done = true;
        }
    }
    buffer[count] = '\0';
    return count;
}

void screen_fatal(const char* message)
{
    outtext(message);
    // This replaces the handler set by command_loop, which would end the program with status 0.
    keyboard_set_end_handler(end_after_fatal);
    getch();
    closegraph();
    std::exit(1);
}
