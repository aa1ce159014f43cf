// The screen's fixed panes, the current pane with its stack, the text
// metrics, and the framed text blocks (menu and prompts).
#pragma once

#include <cstdint>

struct pane {
    int16_t left = 0;
    int16_t top = 0;
    int16_t right = 0;   // inclusive
    int16_t bottom = 0;  // inclusive
    int16_t clip = 1;
};

constexpr int PANE_SCREEN = 0;
constexpr int PANE_MENU = 1;
constexpr int PANE_PROMPT = 2;
constexpr int PANE_HIDDEN = 3;
constexpr int PANE_OUTPUT = 4;
constexpr int PANE_COUNT = 5;
constexpr int PANE_STACK_SIZE = 64;

struct pane_state {
    pane pane_table[PANE_COUNT] = {};
    int16_t current_pane = 0;
    // The current pane's last column and row in its own coordinates:
    // right - left and bottom - top, one less than its width and height.
    int16_t pane_max_x = 0;
    int16_t pane_max_y = 0;
    int16_t pane_stack[PANE_STACK_SIZE] = {};
    int16_t pane_depth = 0;
    int16_t char_width = 0;   // width of "T"
    int16_t line_height = 0;  // height of "T" + INTERNALTEXTLEADING
};

struct text_block {
    int16_t count;
    const char* lines[4];
};

constexpr int TEXT_MENU = 0;
constexpr int TEXT_UNIT = 1;
constexpr int TEXT_RANGE = 2;
constexpr int TEXT_BLOCK_COUNT = 3;
extern const text_block text_blocks[TEXT_BLOCK_COUNT];

// Fills the pane table for a screen whose highest column and row are maxx
// and maxy, from line_height and TEXTLEADING. Every edge is kept on the
// screen, and a pane whose top would come below its bottom is narrowed to
// the one row at its top, so that no pane is inverted.
void compute_panes(int maxx, int maxy);

// Starts graphics, sets the text style, measures the text, computes the
// panes and selects PANE_SCREEN.
void init_screen();

void select_pane(int n);
void push_pane(int n);
void pop_pane();

// Clears the pane, frames it if asked, writes the block's lines; the pane
// current before is current again afterwards.
void show_text_block(int pane_no, int block, int frame);
