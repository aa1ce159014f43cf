// PNG files of the screen (named apart from libpng's own png.h).
#pragma once

#include <cstdint>
#include <string>

// Writes width x height pixels of 8-bit R, G, B, row by row, as an RGB PNG.
// The file is replaced whole; when it cannot be written completely it is
// left as it was, and false is returned.
bool png_write_rgb(const std::string& path, int width, int height, const uint8_t* rgb);
