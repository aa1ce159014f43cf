// The viewer's single-key commands on the current layer view, the Unit and
// Range prompts, and Quit.
#pragma once

#include <cstdint>

constexpr int LINE_BUFFER_SIZE = 78;
constexpr int16_t ENTRY_LIMIT = 10;  // an entry takes up to 11 characters

struct command_state {
    char line_buffer[LINE_BUFFER_SIZE] = {};
};

// Reads two numbers as "%u %u" does, each kept to its low 16 bits; returns
// how many were converted (0, 1 or 2). A field not converted is unchanged.
int scan_two_numbers(const char* text, uint16_t& first, uint16_t& second);

// Selects the current view's pane and shows the menu.
void start_command_loop();

// Runs the command of one key (already in upper case) and redraws the
// current view if it asked for that. False after Quit.
bool run_command(int key);

// One pass: reads a key and runs it. False after Quit.
bool command_pass();

// Releases the matrices and closes graphics.
void quit_viewer();

// The whole loop, from the menu to Quit. The end of redirected key input
// acts as Quit.
void command_loop();
