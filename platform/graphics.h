// A BGI-style graphics library over an in-memory screen of 8-bit palette
// indices, optionally shown in a window. Coordinates of drawing calls are
// relative to the viewport's top-left corner and clipped at its edges when
// the viewport clips.
#pragma once

#include <cstdint>
#include <string>

// Colours.
constexpr int BLACK = 0, BLUE = 1, GREEN = 2, CYAN = 3, RED = 4, MAGENTA = 5, BROWN = 6, LIGHTGRAY = 7;
constexpr int DARKGRAY = 8, LIGHTBLUE = 9, LIGHTGREEN = 10, LIGHTCYAN = 11, LIGHTRED = 12;
constexpr int LIGHTMAGENTA = 13, YELLOW = 14, WHITE = 15;

// Fill patterns (8 x 8 bit masks anchored to the screen).
constexpr int EMPTY_FILL = 0, SOLID_FILL = 1, LINE_FILL = 2, LTSLASH_FILL = 3, SLASH_FILL = 4;
constexpr int BKSLASH_FILL = 5, LTBKSLASH_FILL = 6, HATCH_FILL = 7, XHATCH_FILL = 8;
constexpr int INTERLEAVE_FILL = 9, WIDE_DOT_FILL = 10, CLOSE_DOT_FILL = 11;
constexpr int FILL_PATTERN_COUNT = 12;

// putimage operations.
constexpr int COPY_PUT = 0, XOR_PUT = 1, OR_PUT = 2, AND_PUT = 3, NOT_PUT = 4;

constexpr int DETECT = 0;
constexpr int DEFAULT_FONT = 0;
constexpr int HORIZ_DIR = 0;

// graphresult() codes.
constexpr int grOk = 0, grNoInitGraph = -1, grNotDetected = -2, grError = -11;

// What initgraph reports in *driver and *mode once a device is open.
constexpr int VGA = 9, VGAHI = 2;

// --- the operations the viewer calls ------------------------------------
void initgraph(int* driver, int* mode, const char* path);
void closegraph();
int graphresult();
void settextstyle(int font, int direction, int charsize);
int textheight(const char* text);
int textwidth(const char* text);
int getmaxx();
int getmaxy();
int getmaxcolor();
void setviewport(int left, int top, int right, int bottom, int clip);
void clearviewport();
void setbkcolor(int color);
int getbkcolor();
void setcolor(int color);
int getcolor();
void moveto(int x, int y);
int getx();
int gety();
void outtext(const char* text);
void rectangle(int left, int top, int right, int bottom);
void setfillstyle(int pattern, int color);
void floodfill(int x, int y, int border);
unsigned imagesize(int left, int top, int right, int bottom);
void getimage(int left, int top, int right, int bottom, void* buffer);
void putimage(int left, int top, const void* buffer, int op);

// --- device choice and access for tests and tools -------------------------
enum graphics_device {
    DEVICE_AUTO,    // a window when a display can be opened; else the in-memory
                    // screen if keys come from redirected input; else a message
                    // on stderr and exit status 1
    DEVICE_MEMORY,  // the in-memory screen only
    DEVICE_WINDOW,  // a window, or the message and exit status 1
};
// Both take effect at the next initgraph.
void graphics_set_device(graphics_device device);
void graphics_set_screen_size(int width, int height);  // default 640 x 480

// The screen in screen coordinates (not the viewport's).
int graphics_width();
int graphics_height();
uint8_t graphics_pixel(int x, int y);  // palette index; 0 outside the screen
const uint8_t* graphics_pixels();      // width * height, row by row
// The colour a palette index shows as, 0xRRGGBB (index 0 shows the
// background colour).
uint32_t graphics_rgb(int index);
// Writes the screen, palette applied, as an RGB PNG. False on failure.
bool graphics_save_png(const std::string& path);

// The device in use since the last initgraph (DEVICE_MEMORY or
// DEVICE_WINDOW); DEVICE_AUTO while graphics is closed. After closegraph the
// in-memory screen keeps its last picture for reading.
graphics_device graphics_active_device();
// Rises with every change of what the screen shows (pixels or background).
uint64_t graphics_change_count();
// The window: its whole-number scale factor (0 without a window) and the
// colour it shows at window pixel (x, y), 0xRRGGBB (0 outside or without one).
int graphics_window_scale();
uint32_t graphics_window_pixel(int x, int y);

// The 8 x 8 mask floodfill paints a pattern with, one byte per row: screen
// pixel (x, y) takes the fill colour when bit 7 - x % 8 of row y % 8 is set,
// colour 0 when it is clear. nullptr for a pattern outside 0..11.
const uint8_t* graphics_fill_mask(int pattern);

// What PrintScreen in the window does: the program's own way of keeping a
// screenshot (nothing happens without one). Kept across initgraph.
void graphics_set_print_screen(void (*save)());

// --- watching what is drawn -------------------------------------------------
// A program that describes the picture in another form (the export's SVG)
// hears of each drawing call. A hook runs as its operation starts, with the
// arguments as given (viewport coordinates, also when the call is then
// refused or clipped away), so that getx, gety, getcolor, textwidth and
// textheight still tell what the operation will use.
struct drawing_observer {
    void (*on_rectangle)(int left, int top, int right, int bottom) = nullptr;
    void (*on_setfillstyle)(int pattern, int color) = nullptr;
    void (*on_floodfill)(int x, int y, int border) = nullptr;
    void (*on_outtext)(const char* text) = nullptr;
};
// Reports go to observer (which must outlive its use) until the next call;
// nullptr stops them. Kept across initgraph and closegraph.
void graphics_set_observer(const drawing_observer* observer);
