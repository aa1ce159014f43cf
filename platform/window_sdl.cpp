#include "window_sdl.h"

#include <cstdlib>

namespace {

// The value of an environment variable; "" when it is not set.
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::string window_display_name()
{
    const std::string x11 = environment("DISPLAY");
    const std::string wayland = environment("WAYLAND_DISPLAY");
    if (x11.empty())
        return wayland.empty() ? "" : "Wayland display " + wayland;
    return wayland.empty() ? "X display " + x11 : "Wayland display " + wayland + " or X display " + x11;
}

#ifdef GRAPHICS_HAVE_SDL2

#include "keyboard.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// At most one refresh per this many milliseconds (about 60 a second).
constexpr uint64_t REFRESH_MS = 16;
// A kbhit that finds no key takes at least this long. A program that blinks
// a cursor every 1000 polls then shows each phase for about 0.4 s, and a
// polling loop leaves the processor mostly idle.
constexpr std::chrono::microseconds POLL_SPACING{300};
constexpr int KEY_QUEUE_SIZE = 256;

struct window_state {
    bool open = false;
    SDL_Window* window = nullptr;
    window_screen screen;  // width and height in screen pixels
    int scale = 1;
    key_source earlier_keys;   // the keyboard's source before the window opened
    bool keys_wanted = false;  // the window is the key source
    uint64_t shown_changes = 0;
    bool exposed = false;
    uint64_t last_refresh_ms = 0;
    std::chrono::steady_clock::time_point last_poll{};
    int keys[KEY_QUEUE_SIZE] = {};
    int key_head = 0;
    int key_count = 0;
};

window_state win;

void push_key(int code)
{
    if (win.key_count == KEY_QUEUE_SIZE)
        return;  // typed far ahead of the program: drop
    win.keys[(win.key_head + win.key_count) % KEY_QUEUE_SIZE] = code;
    ++win.key_count;
}

int pop_key()
{
    int code = win.keys[win.key_head];
    win.key_head = (win.key_head + 1) % KEY_QUEUE_SIZE;
    --win.key_count;
    return code;
}

// The PC scan code of a key without a character code; 0 for other keys.
int extended_scan_code(const SDL_Keysym& key)
{
    switch (key.scancode) {
    case SDL_SCANCODE_UP:
        return KEY_UP;
    case SDL_SCANCODE_DOWN:
        return KEY_DOWN;
    case SDL_SCANCODE_LEFT:
        return KEY_LEFT;
    case SDL_SCANCODE_RIGHT:
        return KEY_RIGHT;
    case SDL_SCANCODE_HOME:
        return KEY_HOME;
    case SDL_SCANCODE_END:
        return KEY_END;
    case SDL_SCANCODE_PAGEUP:
        return KEY_PGUP;
    case SDL_SCANCODE_PAGEDOWN:
        return KEY_PGDN;
    case SDL_SCANCODE_INSERT:
        return KEY_INS;
    case SDL_SCANCODE_DELETE:
        return KEY_DEL;
    case SDL_SCANCODE_F11:
        return KEY_F11;
    case SDL_SCANCODE_F12:
        return KEY_F12;
    default:
        break;
    }
    if (key.scancode >= SDL_SCANCODE_F1 && key.scancode <= SDL_SCANCODE_F10)
        return KEY_F1 + (key.scancode - SDL_SCANCODE_F1);
    // The keypad without Num Lock is a second set of cursor keys.
    if ((key.mod & KMOD_NUM) == 0) {
        switch (key.scancode) {
        case SDL_SCANCODE_KP_8:
            return KEY_UP;
        case SDL_SCANCODE_KP_2:
            return KEY_DOWN;
        case SDL_SCANCODE_KP_4:
            return KEY_LEFT;
        case SDL_SCANCODE_KP_6:
            return KEY_RIGHT;
        case SDL_SCANCODE_KP_7:
            return KEY_HOME;
        case SDL_SCANCODE_KP_1:
            return KEY_END;
        case SDL_SCANCODE_KP_9:
            return KEY_PGUP;
        case SDL_SCANCODE_KP_3:
            return KEY_PGDN;
        case SDL_SCANCODE_KP_0:
            return KEY_INS;
        case SDL_SCANCODE_KP_PERIOD:
            return KEY_DEL;
        default:
            break;
        }
    }
    return 0;
}

void key_down(const SDL_Keysym& key)
{
    if (key.scancode == SDL_SCANCODE_PRINTSCREEN) {
        if (win.screen.print_screen != nullptr)
            win.screen.print_screen();
        return;
    }
    if (!win.keys_wanted)
        return;
    switch (key.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        push_key(CHAR_ENTER);
        return;
    case SDLK_BACKSPACE:
        push_key(CHAR_BACKSPACE);
        return;
    case SDLK_TAB:
        push_key(CHAR_TAB);
        return;
    case SDLK_ESCAPE:
        push_key(CHAR_ESC);
        return;
    default:
        break;
    }
    if (int scan = extended_scan_code(key); scan != 0) {
        push_key(0);
        push_key(scan);
        return;
    }
    // Ctrl with a letter gives the control codes 1 to 26; the text input
    // sends nothing for these.
    bool ctrl_only = (key.mod & KMOD_CTRL) != 0 && (key.mod & (KMOD_ALT | KMOD_GUI)) == 0;
    if (ctrl_only && key.sym >= SDLK_a && key.sym <= SDLK_z)
        push_key(static_cast<int>(key.sym - SDLK_a) + 1);
}

// Printable characters come as UTF-8 text; those of Latin-1 become their
// code, the others have no code and are dropped.
void text_input(const char* text)
{
    if (!win.keys_wanted)
        return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        unsigned c = *p;
        int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        unsigned code = c;
        if (len == 2 && (p[1] & 0xC0) == 0x80)
            code = ((c & 0x1F) << 6) | (p[1] & 0x3F);
        else if (len != 1)
            code = 0x100;  // outside Latin-1
        if (code >= 32 && code != CHAR_DEL && code < 0x100)
            push_key(static_cast<int>(code));
        for (int i = 0; i < len && *p != 0; ++i)
            ++p;
    }
}

// Takes every waiting window event; a closed window ends the key input.
void handle_events()
{
    bool closed = false;
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) {
        switch (e.type) {
        case SDL_QUIT:
            closed = true;
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                closed = true;
            else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                     e.window.event == SDL_WINDOWEVENT_RESTORED)
                win.exposed = true;
            break;
        case SDL_KEYDOWN:
            key_down(e.key.keysym);
            break;
        case SDL_TEXTINPUT:
            text_input(e.text.text);
            break;
        default:
            break;
        }
    }
    if (closed)
        keyboard_input_ended();
}

bool needs_refresh()
{
    return win.exposed || win.shown_changes != win.screen.change_count();
}

uint64_t ms_since_refresh()
{
    return SDL_GetTicks64() - win.last_refresh_ms;
}

void refresh_if_due()
{
    if (needs_refresh() && ms_since_refresh() >= REFRESH_MS)
        window_refresh();
}

// kbhit with the window as key source.
bool window_has_key()
{
    auto due = win.last_poll + POLL_SPACING;
    if (std::chrono::steady_clock::now() < due)
        std::this_thread::sleep_until(due);
    win.last_poll = std::chrono::steady_clock::now();
    handle_events();
    if (win.key_count > 0)
        return true;
    refresh_if_due();
    return false;
}

// getch with the window as key source: brings the window up to date, then
// waits for a key.
int window_wait_key()
{
    for (;;) {
        handle_events();
        if (needs_refresh()) {
            uint64_t since = ms_since_refresh();
            if (since >= REFRESH_MS) {
                window_refresh();
            } else if (win.key_count == 0) {
                SDL_WaitEventTimeout(nullptr, static_cast<int>(REFRESH_MS - since));
                continue;
            }
        }
        if (win.key_count > 0)
            return pop_key();
        SDL_WaitEventTimeout(nullptr, 500);
    }
}

// Waits up to timeout_ms for a window key, keeping the window up to date.
bool window_wait_for_key(int timeout_ms)
{
    const uint64_t end = SDL_GetTicks64() + static_cast<uint64_t>(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        handle_events();
        refresh_if_due();
        if (win.key_count > 0)
            return true;
        const uint64_t now = SDL_GetTicks64();
        if (now >= end)
            return false;
        uint64_t wait = end - now;
        // A change not yet shown is shown when the refresh pacing allows.
        if (needs_refresh())
            wait = std::min<uint64_t>(wait, REFRESH_MS - std::min(ms_since_refresh(), REFRESH_MS));
        SDL_WaitEventTimeout(nullptr, static_cast<int>(std::max<uint64_t>(wait, 1)));
    }
}

// Keys come from redirected input; the window is only kept up to date (and
// its PrintScreen and close still work) while they are read.
bool piped_key_waiting()
{
    handle_events();
    refresh_if_due();
    return standard_input_keys().key_waiting();
}

int piped_next_key()
{
    handle_events();
    // Going to wait for input: show everything first.
    if (!standard_input_keys().key_waiting()) {
        if (needs_refresh())
            window_refresh();
    } else {
        refresh_if_due();
    }
    return standard_input_keys().next_key();
}

// Waits for redirected input in slices of a refresh, so that the window
// is kept up to date meanwhile.
bool piped_wait_for_key(int timeout_ms)
{
    const uint64_t end = SDL_GetTicks64() + static_cast<uint64_t>(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        handle_events();
        if (needs_refresh())
            window_refresh();
        const uint64_t now = SDL_GetTicks64();
        const int slice = static_cast<int>(std::min<uint64_t>(now < end ? end - now : 0, REFRESH_MS));
        if (standard_input_keys().wait_for_key(slice))
            return true;
        if (SDL_GetTicks64() >= end)
            return false;
    }
}

bool set_in_environment(const char* name)
{
    return !environment(name).empty();
}

// Lets SDL try only the display systems the environment names. Left to
// itself it would fall back to an invisible off-screen "display", and its
// Wayland attempt writes messages of its own when there is no Wayland.
// SDL_VIDEODRIVER, when set, is the user's choice and is left alone.
bool choose_video_driver(std::string& error)
{
    if (set_in_environment("SDL_VIDEODRIVER"))
        return true;
    bool x11 = set_in_environment("DISPLAY");
    bool wayland = set_in_environment("WAYLAND_DISPLAY");
    if (!x11 && !wayland) {
        error = "no graphics display (is DISPLAY set?)";
        return false;
    }
    // Overrides an empty SDL_VIDEODRIVER, which SDL would take as "any".
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, wayland ? (x11 ? "wayland,x11" : "wayland") : "x11",
                            SDL_HINT_OVERRIDE);
    return true;
}

}  // namespace

bool window_supported()
{
    return true;
}

bool window_open(const window_screen& screen, std::string& error)
{
    const int width = screen.width, height = screen.height;
    if (win.open)
        window_close();
    // Ctrl-C and kill stay the keyboard layer's business.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!choose_video_driver(error))
        return false;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        SDL_Quit();
        return false;
    }
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 && SDL_GetDisplayBounds(0, &usable) != 0)
        usable = {0, 0, width, height};
    int scale = std::max(1, std::min(usable.w / width, usable.h / height));
    SDL_Window* window = SDL_CreateWindow(program_invocation_short_name, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          width * scale, height * scale, SDL_WINDOW_SHOWN);
    if (window == nullptr) {
        error = SDL_GetError();
        SDL_Quit();
        return false;
    }
    win = window_state{};
    win.open = true;
    win.window = window;
    win.screen = screen;
    win.scale = scale;
    win.earlier_keys = keyboard_source();
    SDL_StartTextInput();
    if (keyboard_redirected()) {
        keyboard_set_source({piped_key_waiting, piped_next_key, piped_wait_for_key});
    } else {
        win.keys_wanted = true;
        keyboard_set_source({window_has_key, window_wait_key, window_wait_for_key});
    }
    window_refresh();
    return true;
}

void window_close()
{
    if (!win.open)
        return;
    keyboard_set_source(win.earlier_keys);
    SDL_DestroyWindow(win.window);
    SDL_Quit();
    win = window_state{};
}

void window_refresh()
{
    if (!win.open)
        return;
    win.shown_changes = win.screen.change_count();
    win.exposed = false;
    win.last_refresh_ms = SDL_GetTicks64();
    SDL_Surface* surface = SDL_GetWindowSurface(win.window);
    if (surface == nullptr)
        return;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
        return;
    uint32_t colors[16];
    for (int i = 0; i < 16; ++i) {
        uint32_t rgb = win.screen.rgb(i);
        colors[i] = SDL_MapRGB(surface->format, static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                               static_cast<uint8_t>(rgb));
    }
    const int bpp = surface->format->BytesPerPixel;
    const int s = win.scale;
    const int cols = std::min(win.screen.width, surface->w / s);
    const int rows = std::min(win.screen.height, surface->h / s);
    const uint8_t* screen = win.screen.pixels;
    auto* base = static_cast<uint8_t*>(surface->pixels);
    for (int y = 0; y < rows; ++y) {
        uint8_t* first = base + static_cast<std::size_t>(y) * s * surface->pitch;
        const uint8_t* src = screen + static_cast<std::size_t>(y) * win.screen.width;
        if (bpp == 4) {
            auto* out = reinterpret_cast<uint32_t*>(first);
            for (int x = 0; x < cols; ++x) {
                uint32_t c = colors[src[x] & 15];
                for (int k = 0; k < s; ++k)
                    *out++ = c;
            }
        } else {
            for (int x = 0; x < cols; ++x)
                for (int k = 0; k < s; ++k)
                    std::memcpy(first + static_cast<std::size_t>(x * s + k) * bpp, &colors[src[x] & 15],
                                static_cast<std::size_t>(bpp));  // low bytes first: little-endian
        }
        // The other rows of the scaled row are copies of the first.
        for (int k = 1; k < s; ++k)
            std::memcpy(first + static_cast<std::size_t>(k) * surface->pitch, first,
                        static_cast<std::size_t>(cols) * s * bpp);
    }
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(win.window);
}

int window_scale()
{
    return win.open ? win.scale : 0;
}

uint32_t window_pixel(int x, int y)
{
    if (!win.open)
        return 0;
    SDL_Surface* surface = SDL_GetWindowSurface(win.window);
    if (surface == nullptr || x < 0 || y < 0 || x >= surface->w || y >= surface->h)
        return 0;
    const int bpp = surface->format->BytesPerPixel;
    uint32_t value = 0;
    std::memcpy(&value,
                static_cast<const uint8_t*>(surface->pixels) + static_cast<std::size_t>(y) * surface->pitch +
                    static_cast<std::size_t>(x) * bpp,
                static_cast<std::size_t>(bpp));
    uint8_t r = 0, g = 0, b = 0;
    SDL_GetRGB(value, surface->format, &r, &g, &b);
    return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
}

#else  // built without SDL2

bool window_supported()
{
    return false;
}

bool window_open(const window_screen&, std::string& error)
{
    error = "this build has no window support (SDL2 was not found)";
    return false;
}

void window_close() {}
void window_refresh() {}
int window_scale()
{
    return 0;
}
uint32_t window_pixel(int, int)
{
    return 0;
}

#endif
