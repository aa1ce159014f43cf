/*
 * Draws into one array of palette indices, one byte per pixel, that lives in the shared state gs
 * along with the viewport, colours, text size and fill style. Drawing calls add the viewport
 * origin to their coordinates, cut the result to gs.clip, write the bytes and raise a change
 * counter. Indices become RGB only on the way out, through graphics_rgb, which an open window and
 * the PNG writer both use. initgraph must run first: it sizes the array, resets the drawing state
 * and chooses between a window and memory alone. Until then the clip area is empty, so drawing
 * calls touch no pixels.
 */
#include "graphics.h"

#include "font8x8.h"
#include "keyboard.h"
#include "png_writer.h"
#include "window_sdl.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Also serves as the bit mask in to_color, so it has to stay one less than a power of two.
constexpr int MAX_COLOR = 15;
constexpr int MAX_CHARSIZE = 32767;  // keeps text widths well inside int

// The sixteen colours of a PC display, 0xRRGGBB.
constexpr uint32_t PALETTE[MAX_COLOR + 1] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// Fill patterns, one byte per row, bit 7 the leftmost pixel; anchored to the
// screen so that neighbouring fills line up.
constexpr uint8_t FILL_PATTERNS[][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // EMPTY_FILL
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // SOLID_FILL
    {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00},  // LINE_FILL
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // LTSLASH_FILL
    {0x03, 0x06, 0x0C, 0x18, 0x30, 0x60, 0xC0, 0x81},  // SLASH_FILL
    {0x81, 0xC0, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x03},  // BKSLASH_FILL
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // LTBKSLASH_FILL
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},  // HATCH_FILL
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // XHATCH_FILL
    {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33},  // INTERLEAVE_FILL
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00},  // WIDE_DOT_FILL
    {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00},  // CLOSE_DOT_FILL
};
// setfillstyle and graphics_fill_mask check a pattern number against FILL_PATTERN_COUNT alone
// before it indexes the table, so the two sizes must agree.
static_assert(sizeof FILL_PATTERNS / sizeof FILL_PATTERNS[0] == FILL_PATTERN_COUNT);

// An image from getimage: this header, then width * height palette indices.
struct image_header {
    int32_t width = 0;
    int32_t height = 0;
};

// Inclusive rectangle in screen coordinates; empty when left > right or
// top > bottom.
struct screen_rect {
    // The defaults describe an empty rectangle, which is what keeps drawing away from the
    // unallocated pixel array before the first initgraph.
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
};

// An entry on floodfill's stack. It is pushed as a single pixel, left equal to right; the real
// extent of the span is found only when the entry is popped.
struct fill_span {
    int y = 0;
    int left = 0;
    int right = 0;
};

// reset_state restores the viewport, position, colours, fill style and text size. The requested
// device and size, the observer and the PrintScreen hook are left alone, so they carry over from
// one initgraph to the next.
struct graphics_state {
    graphics_device requested = DEVICE_AUTO;
    int requested_width = 640;
    int requested_height = 480;

    bool open = false;
    graphics_device active = DEVICE_AUTO;
    int result = grNoInitGraph;
    int width = 0;
    int height = 0;
    // Row by row: pixel (x, y) is at y * width + x. An open window holds the address of this data,
    // so the vector must not be resized while one is open.
    std::vector<uint8_t> pixels;
    uint64_t changes = 0;

    // Viewport: origin of drawing coordinates, its area on the screen, and the
    // area drawing is clipped to (the viewport when it clips, else the screen).
    int origin_x = 0;
    int origin_y = 0;
    screen_rect view;
    screen_rect clip;

    int x = 0;  // current position, viewport coordinates
    int y = 0;
    int color = MAX_COLOR;
    int bkcolor = BLACK;
    int fill_pattern = SOLID_FILL;
    int fill_color = MAX_COLOR;
    int charsize = 1;

    // floodfill bookkeeping, kept between calls so that a fill allocates
    // nothing: a pixel belongs to the current fill when its mark equals
    // fill_stamp.
    std::vector<uint32_t> fill_mark;
    // Never 0 during a fill, because 0 is the mark of a pixel that no fill has reached.
    uint32_t fill_stamp = 0;
    std::vector<fill_span> fill_stack;

    // Not owned; only the pointer is kept.
    const drawing_observer* observer = nullptr;
    void (*print_screen)() = nullptr;
};

graphics_state gs;

// Must not return: initgraph relies on it to end the program where no device can be used, and
// would otherwise carry on with the in-memory screen.
[[noreturn]] void graphics_fatal(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
    std::exit(1);
}

// Rectangles that don't overlap give an inverted, and so empty, result: columns 0..3 and 5..9 give
// left 5, right 3. Callers have to test for that before passing the result to fill_rect.
screen_rect intersect(const screen_rect& a, const screen_rect& b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

screen_rect whole_screen()
{
    return {0, 0, gs.width - 1, gs.height - 1};
}

// Called after the pixels or the background have changed, so that whoever compares change counts
// can see that the picture is out of date.
void touched()
{
    ++gs.changes;
}

// Colours outside 0..15 keep their low four bits, as a four-plane display
// would store them.
int to_color(int c)
{
    // The mask also handles negative values: 16 becomes 0, and -1 becomes 15.
    return c & MAX_COLOR;
}

// A horizontal run of pixels from x0 to x1 (screen coordinates), clipped.
void hline(int x0, int x1, int y, int color)
{
    // The ends may come in either order; the clipping below needs them sorted.
    if (x0 > x1)
        std::swap(x0, x1);
    if (y < gs.clip.top || y > gs.clip.bottom)
        return;
    x0 = std::max(x0, gs.clip.left);
    x1 = std::min(x1, gs.clip.right);
    if (x0 > x1)
        return;
    // One byte is one pixel, so memset can paint the run. The earlier tests ensure that the length
    // is at least 1 and that the run stays inside its row.
    std::memset(&gs.pixels[static_cast<std::size_t>(y) * gs.width + x0], color, static_cast<std::size_t>(x1 - x0 + 1));
}

// The vertical counterpart of hline, with the same sorting and clipping; its pixels are a whole
// row apart, so they are written one at a time.
void vline(int x, int y0, int y1, int color)
{
    if (y0 > y1)
        std::swap(y0, y1);
    if (x < gs.clip.left || x > gs.clip.right)
        return;
    y0 = std::max(y0, gs.clip.top);
    y1 = std::min(y1, gs.clip.bottom);
    for (int y = y0; y <= y1; ++y)
        gs.pixels[static_cast<std::size_t>(y) * gs.width + x] = static_cast<uint8_t>(color);
}

// Does no clipping of its own. The rectangle must lie on the screen and must not be empty: with
// right two or more below left, the byte count would turn into a huge unsigned number.
void fill_rect(const screen_rect& r, int color)
{
    for (int y = r.top; y <= r.bottom; ++y)
        std::memset(&gs.pixels[static_cast<std::size_t>(y) * gs.width + r.left], color,
                    static_cast<std::size_t>(r.right - r.left + 1));
}

// Reads gs.width and gs.height through whole_screen, so both must be set before the call.
void reset_state()
{
    gs.origin_x = 0;
    gs.origin_y = 0;
    gs.view = whole_screen();
    gs.clip = gs.view;
    gs.x = 0;
    gs.y = 0;
    gs.color = MAX_COLOR;
    gs.bkcolor = BLACK;
    gs.fill_pattern = SOLID_FILL;
    gs.fill_color = MAX_COLOR;
    gs.charsize = 1;
}

// Starts a new fill: marks of earlier fills stop counting.
void next_fill_stamp()
{
    // After 2^32 fills the stamp wraps to 0. Old marks could then match a reused stamp and pass
    // for pixels already filled, so they are all cleared and counting restarts at 1.
    if (++gs.fill_stamp == 0) {
        std::fill(gs.fill_mark.begin(), gs.fill_mark.end(), 0u);
        gs.fill_stamp = 1;
    }
}

// PrintScreen in the window: whatever the program asked for at the time.
void window_print_screen()
{
    if (gs.print_screen != nullptr)
        gs.print_screen();
}

// Limits a value to -1073741824..1073741823, half the range of an int, which leaves room to add an
// offset of similar size without overflow.
int64_t clamp_to_int(int64_t v)
{
    return std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2);
}

}  // namespace

// --- device choice ----------------------------------------------------------

void graphics_set_device(graphics_device device)
{
    gs.requested = device;
}

void graphics_set_screen_size(int width, int height)
{
    // At least one pixel each way, so that the screen and the default viewport are never empty
    // after initgraph.
    gs.requested_width = std::max(width, 1);
    gs.requested_height = std::max(height, 1);
}

void initgraph(int* driver, int* mode, const char* /*path*/)
{
    // The old window must go first: it was given the address of gs.pixels, and the assign below
    // may move that data.
    if (gs.open)
        closegraph();
    gs.width = gs.requested_width;
    gs.height = gs.requested_height;
    std::size_t area = static_cast<std::size_t>(gs.width) * static_cast<std::size_t>(gs.height);
    gs.pixels.assign(area, 0);
    gs.fill_mark.assign(area, 0u);
    gs.fill_stamp = 0;
    reset_state();
    touched();

    // Memory is used when it was asked for, or when DEVICE_AUTO can't open a window but keys are
    // redirected. The other failures below end the program.
    graphics_device device = DEVICE_MEMORY;
    if (gs.requested != DEVICE_MEMORY) {
        // Open the keyboard first: it decides whether the window supplies keys.
        bool redirected = keyboard_redirected();
        std::string error;
        // The window gets the pixel address and callbacks rather than a copy, so later drawing
        // needs no call to hand the picture over.
        const window_screen screen{gs.width,           gs.height, gs.pixels.data(), graphics_rgb, graphics_change_count,
                                   window_print_screen};
        if (window_open(screen, error)) {
            device = DEVICE_WINDOW;
        } else if (gs.requested == DEVICE_WINDOW) {
            graphics_fatal(("can't open a graphics window: " + error).c_str());
        } else if (!redirected) {
            // Picks the message for the nearest cause: no window support built in, no display
            // named, or a display that could not be opened.
            if (!window_supported())
                graphics_fatal("built without a graphics window (SDL2) and no key input redirected");
            const std::string display = window_display_name();
            if (display.empty())
                graphics_fatal("no graphics display (is DISPLAY set?) and no key input redirected");
            graphics_fatal(("can't open " + display + " (" + error + ") and no key input redirected").c_str());
        }
    }
    gs.open = true;
    gs.active = device;
    gs.result = grOk;
    // Both pointers are outputs only and may be null. The values passed in are not read, so the
    // driver and mode asked for have no influence.
    if (driver != nullptr)
        *driver = VGA;
    if (mode != nullptr)
        *mode = VGAHI;
}

void closegraph()
{
    // The pixels and the size stay as they are, and active becomes DEVICE_AUTO, so a second call
    // does not close the window again.
    if (gs.active == DEVICE_WINDOW)
        window_close();
    gs.open = false;
    gs.active = DEVICE_AUTO;
}

int graphresult()
{
    int r = gs.result;
    // Reading the code clears it only while graphics is open. Before the first initgraph, repeated
    // calls therefore go on returning the stored code instead of turning to grOk.
    if (gs.open)
        gs.result = grOk;
    return r;
}

graphics_device graphics_active_device()
{
    return gs.active;
}

// --- screen access -------------------------------------------------------------

int graphics_width()
{
    return gs.width;
}

int graphics_height()
{
    return gs.height;
}

uint8_t graphics_pixel(int x, int y)
{
    if (x < 0 || y < 0 || x >= gs.width || y >= gs.height)
        return 0;
    return gs.pixels[static_cast<std::size_t>(y) * gs.width + x];
}

const uint8_t* graphics_pixels()
{
    // Valid until the next initgraph, which reassigns the vector and may move it.
    return gs.pixels.data();
}

uint32_t graphics_rgb(int index)
{
    index = to_color(index);
    // Index 0 is looked up through the background colour, so setbkcolor recolours all such pixels
    // without rewriting them: with bkcolor BLUE, index 0 gives 0x0000AA.
    return PALETTE[index == 0 ? gs.bkcolor : index];
}

uint64_t graphics_change_count()
{
    return gs.changes;
}

bool graphics_save_png(const std::string& path)
{
    if (gs.width <= 0 || gs.height <= 0)
        return false;
    std::vector<uint8_t> rgb(static_cast<std::size_t>(gs.width) * gs.height * 3);
    // The palette is resolved once before the loop, background included, rather than again for
    // each pixel.
    uint32_t colors[MAX_COLOR + 1];
    for (int i = 0; i <= MAX_COLOR; ++i)
        colors[i] = graphics_rgb(i);
    for (std::size_t i = 0; i < gs.pixels.size(); ++i) {
        // The mask keeps the lookup inside colors, because putimage with COPY_PUT stores the
        // buffer's bytes unchanged.
        uint32_t c = colors[gs.pixels[i] & MAX_COLOR];
        // Splits 0xRRGGBB into three bytes, red first: 0xAA5500 is written as AA, 55, 00.
        rgb[3 * i] = static_cast<uint8_t>(c >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(c >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(c);
    }
    return png_write_rgb(path, gs.width, gs.height, rgb.data());
}

int graphics_window_scale()
{
    return gs.active == DEVICE_WINDOW ? window_scale() : 0;
}

uint32_t graphics_window_pixel(int x, int y)
{
    return gs.active == DEVICE_WINDOW ? window_pixel(x, y) : 0;
}

const uint8_t* graphics_fill_mask(int pattern)
{
    return pattern >= 0 && pattern < FILL_PATTERN_COUNT ? FILL_PATTERNS[pattern] : nullptr;
}

void graphics_set_print_screen(void (*save)())
{
    gs.print_screen = save;
}

void graphics_set_observer(const drawing_observer* observer)
{
    gs.observer = observer;
}

// --- mode and colours ------------------------------------------------------------

int getmaxx()
{
    return gs.width - 1;
}

int getmaxy()
{
    return gs.height - 1;
}

int getmaxcolor()
{
    return MAX_COLOR;
}

void setbkcolor(int color)
{
    // Unlike setcolor, which keeps the low four bits, an out-of-range background is refused and
    // the old one stays.
    if (color < 0 || color > MAX_COLOR) {
        gs.result = grError;
        return;
    }
    // No pixel changes here, but those with index 0 now show differently, so it counts as a change
    // of the picture.
    if (color != gs.bkcolor)
        touched();
    gs.bkcolor = color;
}

int getbkcolor()
{
    return gs.bkcolor;
}

void setcolor(int color)
{
    gs.color = to_color(color);
}

int getcolor()
{
    return gs.color;
}

// --- viewport and position -----------------------------------------------------

void setviewport(int left, int top, int right, int bottom, int clip)
{
    // The error is only recorded for graphresult; the viewport is set all the same.
    if (left < 0 || top < 0 || right > getmaxx() || bottom > getmaxy() || left > right || top > bottom)
        gs.result = grError;
    // A viewport reaching off the screen keeps its origin; only its part on
    // the screen can be drawn in. An inverted one has no area at all.
    gs.origin_x = left;
    gs.origin_y = top;
    // On a 640-pixel-wide screen, a viewport from 600 to 700 keeps origin 600 and gets the view
    // 600..639.
    gs.view = intersect({left, top, right, bottom}, whole_screen());
    // Without clipping, drawing may spill over the whole screen, while clearviewport still clears
    // only the view.
    gs.clip = clip != 0 ? gs.view : whole_screen();
    gs.x = 0;
    gs.y = 0;
}

void clearviewport()
{
    // fill_rect can't take an empty rectangle, and the view is empty when the viewport is inverted
    // or wholly off the screen.
    if (gs.view.left <= gs.view.right && gs.view.top <= gs.view.bottom) {
        fill_rect(gs.view, 0);
        touched();
    }
    gs.x = 0;
    gs.y = 0;
}

void moveto(int x, int y)
{
    gs.x = x;
    gs.y = y;
}

int getx()
{
    return gs.x;
}

int gety()
{
    return gs.y;
}

// --- text ------------------------------------------------------------------------

void settextstyle(int /*font*/, int /*direction*/, int charsize)
{
    // Font 0 is the only font, and text always runs horizontally.
    gs.charsize = std::clamp(charsize, 1, MAX_CHARSIZE);
}

int textheight(const char* /*text*/)
{
    return FONT_CELL * gs.charsize;
}

int textwidth(const char* text)
{
    if (text == nullptr)
        return 0;
    // Computed in 64 bits and then capped, so a long string at a large size gives INT32_MAX
    // instead of overflowing. Three characters at size 2 are 3 * 8 * 2 = 48 pixels.
    int64_t w = static_cast<int64_t>(std::strlen(text)) * FONT_CELL * gs.charsize;
    return static_cast<int>(std::min<int64_t>(w, INT32_MAX));
}

// Draws with the current position as the top-left corner of the first cell, then moves the
// position to the end of the text. Only set bits are painted, so the background shows through
// between them.
void outtext(const char* text)
{
    if (text == nullptr)
        return;
    if (gs.observer != nullptr && gs.observer->on_outtext != nullptr)
        gs.observer->on_outtext(text);
    const int size = gs.charsize;
    const int cell = FONT_CELL * size;
    // The origin and the position can each be near the limits of an int, so their sum is formed in
    // 64 bits.
    int64_t left = static_cast<int64_t>(gs.origin_x) + gs.x;
    const int64_t top = static_cast<int64_t>(gs.origin_y) + gs.y;
    bool drew = false;
    // The step to the next cell is in the loop header, so that a skipped character still takes up
    // its width.
    for (const char* p = text; *p != '\0'; ++p, left += cell) {
        // Skip cells that lie wholly outside the clip area.
        if (left > gs.clip.right || left + cell - 1 < gs.clip.left || top > gs.clip.bottom ||
            top + cell - 1 < gs.clip.top)
            continue;
        const uint8_t* glyph = font8x8_glyph(static_cast<unsigned char>(*p));
        for (int row = 0; row < FONT_CELL; ++row) {
            uint8_t bits = glyph[row];
            // Shifting left brings the pixel of column col to bit 7; the loop ends as soon as no
            // set bits remain in the row.
            for (int col = 0; bits != 0; ++col, bits = static_cast<uint8_t>(bits << 1)) {
                if ((bits & 0x80) == 0)
                    continue;
                // A glyph pixel becomes a block of size by size: at size 2, column 3 covers left +
                // 6 to left + 7. The casts lose nothing, because the cell overlaps the clip area
                // and so lies within one cell of the screen.
                screen_rect dot{static_cast<int>(left + col * size), static_cast<int>(top + row * size),
                                static_cast<int>(left + (col + 1) * size - 1),
                                static_cast<int>(top + (row + 1) * size - 1)};
                dot = intersect(dot, gs.clip);
                if (dot.left <= dot.right && dot.top <= dot.bottom) {
                    fill_rect(dot, gs.color);
                    drew = true;
                }
            }
        }
    }
    if (drew)
        touched();
    // Moves on by the full width even if nothing was visible, so that a following outtext
    // continues where this one ended.
    gs.x = static_cast<int>(clamp_to_int(static_cast<int64_t>(gs.x) + textwidth(text)));
}

// --- outline and fill --------------------------------------------------------------

void rectangle(int left, int top, int right, int bottom)
{
    if (gs.observer != nullptr && gs.observer->on_rectangle != nullptr)
        gs.observer->on_rectangle(left, top, right, bottom);
    int64_t x0 = static_cast<int64_t>(gs.origin_x) + left, x1 = static_cast<int64_t>(gs.origin_x) + right;
    int64_t y0 = static_cast<int64_t>(gs.origin_y) + top, y1 = static_cast<int64_t>(gs.origin_y) + bottom;
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    // Wholly outside the clip area: nothing to do, whatever the size.
    if (x0 > gs.clip.right || x1 < gs.clip.left || y0 > gs.clip.bottom || y1 < gs.clip.top)
        return;
    // Past the clip area the exact values no longer matter.
    auto cx = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, gs.clip.left - 1, gs.clip.right + 1)); };
    // Clamping goes one pixel beyond the clip area, not to its edge, so that a side lying outside
    // stays outside. With columns 0..639 visible, a right side at 1000 becomes 640: vline drops it
    // and hline cuts the top and bottom at 639.
    auto cy = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, gs.clip.top - 1, gs.clip.bottom + 1)); };
    int l = cx(x0), r = cx(x1), t = cy(y0), b = cy(y1);
    hline(l, r, t, gs.color);
    hline(l, r, b, gs.color);
    vline(l, t, b, gs.color);
    vline(r, t, b, gs.color);
    // Counted even when the clip area lies wholly inside the rectangle and none of its sides show.
    touched();
}

void setfillstyle(int pattern, int color)
{
    if (gs.observer != nullptr && gs.observer->on_setfillstyle != nullptr)
        gs.observer->on_setfillstyle(pattern, color);
    // A refused pattern leaves the old pattern and colour in place, so gs.fill_pattern remains a
    // valid index for floodfill.
    if (pattern < 0 || pattern >= FILL_PATTERN_COUNT) {
        gs.result = grError;
        return;
    }
    gs.fill_pattern = pattern;
    gs.fill_color = to_color(color);
}

// Paints the area around the seed with a scanline fill: each span of the
// area is found once, painted, and the rows above and below are searched for
// the spans that touch it. The work grows with the pixels of the area and its
// edge, and the explicit stack keeps deep areas off the call stack.
void floodfill(int x, int y, int border)
{
    if (gs.observer != nullptr && gs.observer->on_floodfill != nullptr)
        gs.observer->on_floodfill(x, y, border);
    int64_t sx = static_cast<int64_t>(gs.origin_x) + x, sy = static_cast<int64_t>(gs.origin_y) + y;
    if (sx < gs.clip.left || sx > gs.clip.right || sy < gs.clip.top || sy > gs.clip.bottom)
        return;
    const uint8_t border_color = static_cast<uint8_t>(to_color(border));
    const int w = gs.width;
    uint8_t* px = gs.pixels.data();
    // A seed on the border colour has no area around it to fill.
    if (px[sy * w + sx] == border_color)
        return;

    next_fill_stamp();
    const uint32_t stamp = gs.fill_stamp;
    uint32_t* mark = gs.fill_mark.data();
    const screen_rect clip = gs.clip;
    const uint8_t* pattern = FILL_PATTERNS[gs.fill_pattern];
    const uint8_t fill_color = static_cast<uint8_t>(gs.fill_color);
    // A pixel is open when this fill has not painted it and it isn't border. The mark is needed
    // because painted pixels may still differ from the border colour; without it they would be
    // found again without end. The bounds are not checked here, so callers must stay inside clip.
    auto open = [&](int xx, std::size_t row) {
        std::size_t i = row + static_cast<std::size_t>(xx);
        return mark[i] != stamp && px[i] != border_color;
    };

    std::vector<fill_span>& stack = gs.fill_stack;
    stack.clear();
    stack.push_back({static_cast<int>(sy), static_cast<int>(sx), static_cast<int>(sx)});
    while (!stack.empty()) {
        fill_span seed = stack.back();
        stack.pop_back();
        std::size_t row = static_cast<std::size_t>(seed.y) * w;
        // Several seeds can lead to the same span, and an earlier one may have painted it since
        // this seed was pushed.
        if (!open(seed.left, row))
            continue;
        // Widens the seed both ways until it meets the border, a painted pixel or the clip edge.
        int l = seed.left, r = seed.left;
        while (l > clip.left && open(l - 1, row))
            --l;
        while (r < clip.right && open(r + 1, row))
            ++r;
        // Screen coordinates modulo 8 choose the mask bit. Row 0 of LTSLASH_FILL is 0x01, so only
        // columns with x % 8 equal to 7 take the fill colour there.
        uint8_t bits = pattern[seed.y & 7];
        for (int i = l; i <= r; ++i) {
            mark[row + i] = stamp;
            // Clear mask bits paint index 0 instead of leaving the pixel alone, so the fill covers
            // what was there before.
            px[row + i] = ((bits << (i & 7)) & 0x80) != 0 ? fill_color : 0;
        }
        // One seed for every open run next to this span, above and below.
        for (int ny : {seed.y - 1, seed.y + 1}) {
            if (ny < clip.top || ny > clip.bottom)
                continue;
            std::size_t nrow = static_cast<std::size_t>(ny) * w;
            int i = l;
            // Only columns l..r are searched, so the fill does not leak through diagonal gaps. For
            // a span 10..20 with open runs 8..12 and 15..16 above it, the seeds are 10 and 15; the
            // first widens back to 8 when it is popped.
            while (i <= r) {
                if (!open(i, nrow)) {
                    ++i;
                    continue;
                }
                stack.push_back({ny, i, i});
                while (i <= r && open(i, nrow))
                    ++i;
            }
        }
    }
    touched();
}

// --- images --------------------------------------------------------------------

unsigned imagesize(int left, int top, int right, int bottom)
{
    // Both corners belong to the image and may come in either order: (0, 0) to (9, 4) is 10 by 5
    // pixels, which makes 50 bytes plus the 8-byte header.
    uint64_t w = static_cast<uint64_t>(std::abs(static_cast<int64_t>(right) - left)) + 1;
    uint64_t h = static_cast<uint64_t>(std::abs(static_cast<int64_t>(bottom) - top)) + 1;
    // The product can wrap only when a side exceeds INT32_MAX, and the check below refuses such
    // sides whatever bytes holds.
    uint64_t bytes = sizeof(image_header) + w * h;
    // An image larger than an unsigned can count cannot be stored.
    if (w > INT32_MAX || h > INT32_MAX || bytes > UINT32_MAX)
        return 0;
    return static_cast<unsigned>(bytes);
}

void getimage(int left, int top, int right, int bottom, void* buffer)
{
    // The buffer must have room for the number of bytes imagesize gives for the same corners. When
    // that is 0, the buffer is left untouched.
    if (buffer == nullptr || imagesize(left, top, right, bottom) == 0)
        return;
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    image_header header{right - left + 1, bottom - top + 1};
    // Copied bytewise, so the caller's buffer needs no particular alignment.
    std::memcpy(buffer, &header, sizeof header);
    uint8_t* out = static_cast<uint8_t*>(buffer) + sizeof header;
    int64_t x0 = static_cast<int64_t>(gs.origin_x) + left;
    int64_t y0 = static_cast<int64_t>(gs.origin_y) + top;
    for (int64_t row = 0; row < header.height; ++row) {
        int64_t sy = y0 + row;
        uint8_t* dst = out + row * header.width;
        if (sy < 0 || sy >= gs.height) {
            // Parts off the screen are stored as index 0, which keeps the rows at full width for
            // putimage. The viewport's clip area plays no part in reading.
            std::memset(dst, 0, static_cast<std::size_t>(header.width));
            continue;
        }
        for (int64_t col = 0; col < header.width; ++col) {
            int64_t sx = x0 + col;
            dst[col] = sx >= 0 && sx < gs.width ? gs.pixels[static_cast<std::size_t>(sy * gs.width + sx)] : 0;
        }
    }
}

void putimage(int left, int top, const void* buffer, int op)
{
    if (buffer == nullptr)
        return;
    if (op < COPY_PUT || op > NOT_PUT) {
        gs.result = grError;
        return;
    }
    // The buffer has to hold an image as getimage lays it out: this header alone tells how many
    // bytes follow and how long a row is.
    image_header header;
    std::memcpy(&header, buffer, sizeof header);
    if (header.width <= 0 || header.height <= 0)
        return;
    const uint8_t* in = static_cast<const uint8_t*>(buffer) + sizeof header;
    int64_t x0 = static_cast<int64_t>(gs.origin_x) + left;
    int64_t y0 = static_cast<int64_t>(gs.origin_y) + top;
    // The part of the image inside the clip area, both ends included; 64-bit sums keep images
    // placed far off the screen from overflowing.
    int64_t cl = std::max<int64_t>(x0, gs.clip.left), cr = std::min<int64_t>(x0 + header.width - 1, gs.clip.right);
    int64_t ct = std::max<int64_t>(y0, gs.clip.top), cb = std::min<int64_t>(y0 + header.height - 1, gs.clip.bottom);
    if (cl > cr || ct > cb)
        return;
    for (int64_t sy = ct; sy <= cb; ++sy) {
        // Skips the rows and columns that were clipped away: an image placed at x0 = -3 with the
        // clip area starting at 0 is read from its fourth column.
        const uint8_t* src = in + (sy - y0) * header.width + (cl - x0);
        uint8_t* dst = &gs.pixels[static_cast<std::size_t>(sy * gs.width + cl)];
        int64_t n = cr - cl + 1;
        for (int64_t i = 0; i < n; ++i) {
            uint8_t s = src[i];
            switch (op) {
            case COPY_PUT:
                dst[i] = s;
                break;
            // Putting the same image twice at the same place restores the pixels that were there.
            case XOR_PUT:
                dst[i] = static_cast<uint8_t>(dst[i] ^ s);
                break;
            case OR_PUT:
                dst[i] = static_cast<uint8_t>(dst[i] | s);
                break;
            case AND_PUT:
                dst[i] = static_cast<uint8_t>(dst[i] & s);
                break;
            default:
                // Only NOT_PUT gets here, since op was checked above. The mask keeps the inverted
                // value a colour index: 3 becomes 12.
                dst[i] = static_cast<uint8_t>(~s & MAX_COLOR);
                break;
            }
        }
    }
    touched();
}
