// The window device: an SDL2 window that shows the in-memory screen, scaled
// by the largest whole factor that fits the display, and supplies its keys to
// the keyboard layer. Without SDL2 in the build every call reports that no
// window can be opened.
#pragma once

#include <cstdint>
#include <string>

// Was the build made with SDL2?
bool window_supported();
// Opens the window for a screen of width x height and registers it with the
// keyboard layer. On failure returns false with the reason in error.
bool window_open(int width, int height, std::string& error);
void window_close();
// Shows the screen as it is now, whatever the refresh pacing says.
void window_refresh();
int window_scale();
// The colour shown at window pixel (x, y), 0xRRGGBB; 0 outside the window.
uint32_t window_pixel(int x, int y);
