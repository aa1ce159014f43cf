// The built-in 8 x 8 bitmap font: one glyph per printable ASCII character.
#pragma once

#include <cstdint>

constexpr int FONT_CELL = 8;  // width and height of a character cell in pixels

// Eight rows of the character's cell, top first; bit 7 is the leftmost
// pixel. Characters outside space..tilde have an empty cell.
const uint8_t* font8x8_glyph(unsigned char c);
