// The window device: an SDL2 window that shows a screen of palette indices,
// scaled by the largest whole factor that fits the display, and supplies its
// keys to the keyboard layer. Without SDL2 in the build every call reports
// that no window can be opened.
#pragma once

#include <cstdint>
#include <string>

// What the window shows, read only: the screen's owner keeps the pixels in
// place while the window is open.
struct window_screen {
    int width = 0;
    int height = 0;
    const uint8_t* pixels = nullptr;       // width * height, row by row
    uint32_t (*rgb)(int index) = nullptr;  // the colour an index shows as, 0xRRGGBB
    uint64_t (*change_count)() = nullptr;  // rises with every change of what it shows
    void (*print_screen)() = nullptr;      // what the PrintScreen key does
};

// Was the build made with SDL2?
bool window_supported();
// The display a window would open on, as the environment names it (e.g.
// "X display :0"); "" when it names none.
std::string window_display_name();
// Opens the window for the screen and makes it the keyboard's key source,
// unless keys come from redirected standard input: then the window is only
// kept up to date while those are read. On failure returns false with the
// reason in error.
bool window_open(const window_screen& screen, std::string& error);
// Closes the window and gives the keyboard its earlier key source back.
void window_close();
// Shows the screen as it is now, whatever the refresh pacing says.
void window_refresh();
int window_scale();
// The colour shown at window pixel (x, y), 0xRRGGBB; 0 outside the window.
uint32_t window_pixel(int x, int y);
