// The eight settings of the viewer's text, colours and cursor, their
// defaults, and the settings file that can replace them.
#pragma once

#include <cstdint>
#include <string>

// Named as the keys stand in the settings file; read in this order.
struct viewer_settings {
    int16_t FONT = 0;
    int16_t CHARSIZE = 1;
    int16_t TEXTLEADING = 2;          // text margin inside a pane, pixels
    int16_t INTERNALTEXTLEADING = 1;  // added to the height of "T"
    int16_t BACKGROUNDCOLOR = 0;
    int16_t DEFAULTCOLOR = 14;       // menu, prompts and typed input
    int16_t PLOTCOLOR = 9;           // read, not used
    int16_t CURSORBLINKRATE = 1000;  // keyboard polls per cursor phase
};

constexpr const char* DEFAULT_SETTINGS_FILE = "wtbox.ini";

// Reads the named file ("wtbox.ini" when name is empty); a file that cannot
// be opened changes nothing.
void read_settings(const std::string& name);

// Matches the eight "KEY = %d\n" patterns one after the other against text,
// each from where the previous one stopped. A pattern ends at the first
// character that does not fit, leaving it for the next pattern; a setting
// changes only when its number was read. Numbers outside 16 bits are
// saturated to the nearest 16-bit value.
void match_settings(const std::string& text);

// The smaller of c and the display's highest colour number; a negative c is
// returned unchanged. Only while graphics runs.
int16_t clamp_color(int16_t c);

// Limits the two used colours to the display and sets them.
void apply_color_settings();
