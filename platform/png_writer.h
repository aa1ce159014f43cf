// PNG files of the screen (named apart from libpng's own png.h).
#pragma once

#include <cstdint>
#include <string>

// Writes width x height pixels of 8-bit R, G, B, row by row, as an RGB PNG.
// A file that cannot be written completely is removed; returns false then.
bool png_write_rgb(const std::string& path, int width, int height, const uint8_t* rgb);
