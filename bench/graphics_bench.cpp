// Cost of the viewer's drawing: 5 x 5 boxes (outline and flood fill) on the
// in-memory screen, half of them clipped away; and the cost of one window
// refresh where a display can be opened.
#include "graphics.h"
#include "window_sdl.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int BOXES = 100000;
constexpr int CELL = 6;  // a 5 x 5 box and a gap, as the viewer lays them out

void open_memory_screen()
{
    graphics_set_device(DEVICE_MEMORY);
    graphics_set_screen_size(640, 480);
    int driver = DETECT, mode = 0;
    initgraph(&driver, &mode, "");
}

// Draws BOXES boxes over a grid of cells of the whole screen; columns from
// first_x on. Each pass over the grid changes the colour so that every fill
// really paints (a box filled in its own border colour would stop at once).
void draw_boxes(int first_x, int last_x)
{
    int x = first_x, y = 0, pass = 0;
    for (int i = 0; i < BOXES; ++i) {
        int color = pass % 2 == 0 ? WHITE : LIGHTBLUE;
        setcolor(color);
        rectangle(x, y, x + 4, y + 4);
        setfillstyle(i % 2 == 0 ? SOLID_FILL : CLOSE_DOT_FILL, color);
        floodfill(x + 1, y + 1, getcolor());
        x += CELL;
        if (x + 4 > last_x) {
            x = first_x;
            y += CELL;
            if (y + 4 > 479) {
                y = 0;
                ++pass;
            }
        }
    }
}

// The viewport is the left half of the screen.
void run_boxes(benchmark::State& state, int first_x, int last_x)
{
    open_memory_screen();
    setviewport(0, 0, 319, 479, 1);
    for (auto _ : state) {
        draw_boxes(first_x, last_x);
        benchmark::DoNotOptimize(graphics_pixels()[0]);
    }
    state.SetItemsProcessed(state.iterations() * BOXES);
    closegraph();
}

void boxes_half_clipped(benchmark::State& state)
{
    run_boxes(state, 0, 639);
}

void boxes_all_inside(benchmark::State& state)
{
    run_boxes(state, 0, 319);
}

void boxes_all_clipped_away(benchmark::State& state)
{
    run_boxes(state, 320 - 1 + CELL, 639);
}

void window_refresh_640x480(benchmark::State& state)
{
    open_memory_screen();
    std::string error;
    const window_screen screen{graphics_width(), graphics_height(),     graphics_pixels(),
                               graphics_rgb,     graphics_change_count, nullptr};
    if (!window_open(screen, error)) {
        state.SkipWithError(("no window: " + error).c_str());
        closegraph();
        return;
    }
    state.counters["scale"] = window_scale();
    int i = 0;
    for (auto _ : state) {
        setcolor(++i % 16);
        rectangle(0, 0, 639, 479);
        window_refresh();
    }
    window_close();
    closegraph();
}

}  // namespace

BENCHMARK(boxes_half_clipped)->Unit(benchmark::kMillisecond);
BENCHMARK(boxes_all_inside)->Unit(benchmark::kMillisecond);
BENCHMARK(boxes_all_clipped_away)->Unit(benchmark::kMillisecond);
BENCHMARK(window_refresh_640x480)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
