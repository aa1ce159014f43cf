// A viewer on the in-memory screen, driven by scripted keys through the
// real command loop.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "command_loop.h"
#include "graphics.h"
#include "keyboard.h"
#include "layer_view.h"
#include "line_input.h"
#include "panes.h"
#include "screen_setup.h"
#include "settings.h"
#include "viewer_state.h"

// Keys a test types; the blink wait polls key_waiting, which reports key
// number i only after delays[i] polls (0 when not given) and calls on_poll
// at every poll.
struct key_script {
    std::string keys;
    std::size_t pos = 0;
    std::vector<int> delays;
    int polls = 0;
    std::function<void()> on_poll;
};
inline key_script script;

inline bool script_key_waiting()
{
    ++script.polls;
    if (script.on_poll)
        script.on_poll();
    const int delay = script.pos < script.delays.size() ? script.delays[script.pos] : 0;
    return script.polls > delay;
}

inline int script_next_key()
{
    script.polls = 0;
    if (script.pos >= script.keys.size()) {
        ADD_FAILURE() << "the viewer asked for more keys than the script holds";
        return 13;
    }
    return static_cast<unsigned char>(script.keys[script.pos++]);
}

using weight_rows = std::vector<std::vector<float>>;

inline void fill_matrix(matrix& m, const weight_rows& w, int nrows, int ncols)
{
    alloc_matrix(m, nrows, ncols);
    for (std::size_t r = 0; r < w.size(); ++r)
        for (std::size_t c = 0; c < w[r].size(); ++c)
            m[r][c] = w[r][c];
}

class ViewerScreen : public testing::Test {
public:
    // Starts the viewer as wtbox does, with the given (already scaled)
    // weights in place of a file: hidden is nhidden x (ninputs + 1), out is
    // noutputs x (nhidden + 1).
    void start(int16_t ninputs, int16_t nhidden, int16_t noutputs, const weight_rows& hidden, const weight_rows& out,
               int width = 640, int height = 480)
    {
        viewer.weights.ninputs = ninputs;
        viewer.weights.nhidden = nhidden;
        viewer.weights.noutputs = noutputs;
        fill_matrix(viewer.weights.out_w, out, noutputs, nhidden + 1);
        fill_matrix(viewer.weights.hidden_w, hidden, nhidden, ninputs + 1);
        graphics_set_device(DEVICE_MEMORY);
        graphics_set_screen_size(width, height);
        open_viewer_screen();
        start_command_loop();
        running = true;
    }

    void SetUp() override
    {
        reset_viewer();
        script = {};
        keyboard_set_source({script_key_waiting, script_next_key});
    }

    void TearDown() override
    {
        if (running)
            quit_viewer();
        keyboard_set_source(standard_input_keys());
    }

    // Types keys into the command loop; each pass takes one command key and
    // whatever a prompt reads. Returns false once Quit ran.
    bool press(const std::string& keys)
    {
        script.keys += keys;
        while (running && script.pos < script.keys.size())
            running = command_pass();
        return running;
    }

    // Pixels of a screen rectangle, row by row.
    static std::vector<uint8_t> region(int x, int y, int w, int h)
    {
        std::vector<uint8_t> out;
        for (int r = y; r < y + h; ++r)
            for (int c = x; c < x + w; ++c)
                out.push_back(graphics_pixel(c, r));
        return out;
    }

    static int count_colour(int x, int y, int w, int h, int colour)
    {
        int n = 0;
        for (uint8_t p : region(x, y, w, h))
            n += p == colour;
        return n;
    }

    static int count_lit(int x, int y, int w, int h)
    {
        int n = 0;
        for (uint8_t p : region(x, y, w, h))
            n += p != 0;
        return n;
    }

    // What outtext draws for text at screen (x, y) in colour, on a fresh
    // screen of the same size; the screen under test is closed first, so
    // take its pixels before.
    static std::vector<uint8_t> reference_text(int x, int y, const std::string& text, int colour, int w, int h)
    {
        const int width = graphics_width();
        const int height = graphics_height();
        closegraph();
        graphics_set_device(DEVICE_MEMORY);
        graphics_set_screen_size(width, height);
        int driver = DETECT, mode = 0;
        initgraph(&driver, &mode, "");
        settextstyle(viewer.settings.FONT, HORIZ_DIR, viewer.settings.CHARSIZE);
        setcolor(colour);
        moveto(x, y);
        outtext(text.c_str());
        return region(x, y, w, h);
    }

    bool running = false;
};
