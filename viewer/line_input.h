// Typed input on the graphics screen: a key wait with a blinking underscore
// cursor, a small line editor over it, and the on-screen fatal stop.
#pragma once

#include <cstdint>

// The cursor cell's image, captured at the first wait and kept.
struct cursor_state {
    int16_t cursor_ready = 0;
    void* cursor_image = nullptr;
};

// Waits for a key while blinking the cursor at the drawing position; the
// cursor cell is left cleared and the position unchanged.
int read_key_blinking();

// Reads up to limit + 1 characters into buffer (at least limit + 2 long),
// echoing them; Enter ends the line early, Backspace takes one back.
// Returns the count; the buffer ends with a NUL.
int read_line(char* buffer, int16_t limit);

// Shows message at the drawing position, waits for a key, closes graphics
// and ends the program with status 1.
[[noreturn]] void screen_fatal(const char* message);
