// Opens graphics as wtbox does and reports what it got:
//   graphics_probe auto|memory|window [keys N | close | print-screen]
// "keys N" reads N keys and prints their codes; with a window it first puts
// a 'w' into the window's own key queue, which redirected input must beat.
// "close" closes the window as a user would and waits for a key.
// "print-screen" presses PrintScreen in the window and reads one key.
#include "graphics.h"
#include "keyboard.h"

#ifdef GRAPHICS_HAVE_SDL2
#include <SDL.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void on_end()
{
    std::printf("ended\n");
    closegraph();
    std::exit(0);
}

void push_window_text(const char* text)
{
#ifdef GRAPHICS_HAVE_SDL2
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    SDL_PushEvent(&e);
#else
    (void)text;
#endif
}

void close_window()
{
#ifdef GRAPHICS_HAVE_SDL2
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
#endif
}

void press_print_screen()
{
#ifdef GRAPHICS_HAVE_SDL2
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = SDL_SCANCODE_PRINTSCREEN;
    SDL_PushEvent(&e);
#endif
}

void on_print_screen()
{
    std::printf("print screen\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: graphics_probe auto|memory|window [keys N | close | print-screen]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    graphics_set_device(std::strcmp(argv[1], "memory") == 0   ? DEVICE_MEMORY
                        : std::strcmp(argv[1], "window") == 0 ? DEVICE_WINDOW
                                                              : DEVICE_AUTO);
    graphics_set_screen_size(160, 100);
    keyboard_set_end_handler(on_end);
    graphics_set_print_screen(on_print_screen);
    int driver = DETECT, mode = 0;
    initgraph(&driver, &mode, "");
    std::printf("result=%d device=%s max=%d,%d\n", graphresult(),
                graphics_active_device() == DEVICE_WINDOW ? "window" : "memory", getmaxx(), getmaxy());
    setcolor(WHITE);
    rectangle(10, 10, 50, 40);
    const char* action = argc > 2 ? argv[2] : "";
    if (std::strcmp(action, "keys") == 0 && argc > 3) {
        if (graphics_active_device() == DEVICE_WINDOW)
            push_window_text("w");
        for (int n = std::atoi(argv[3]); n > 0; --n)
            std::printf("key=%d\n", getch());
    } else if (std::strcmp(action, "close") == 0) {
        close_window();
        std::printf("key=%d\n", getch());
    } else if (std::strcmp(action, "print-screen") == 0) {
        press_print_screen();
        std::printf("key=%d\n", getch());
    }
    closegraph();
    return 0;
}
