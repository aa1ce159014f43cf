#include "png_writer.h"

#include <png.h>

#include <cstdio>

bool png_write_rgb(const std::string& path, int width, int height, const uint8_t* rgb)
{
    if (width <= 0 || height <= 0 || rgb == nullptr)
        return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    int ok = png_image_write_to_file(&image, path.c_str(), 0, rgb, width * 3, nullptr);
    png_image_free(&image);
    if (ok == 0) {
        std::remove(path.c_str());
        return false;
    }
    return true;
}
