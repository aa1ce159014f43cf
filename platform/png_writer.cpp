#include "png_writer.h"

#include <png.h>

#include <cstdio>

#include "output_file.h"

bool png_write_rgb(const std::string& path, int width, int height, const uint8_t* rgb)
{
    if (width <= 0 || height <= 0 || rgb == nullptr)
        return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // A temporary beside the name replaces it once complete; on a failure
    // only that temporary is removed (output_file.h).
    output_file out;
    std::FILE* f = begin_output_file(out, path);
    if (f == nullptr)
        return false;
    const int ok = png_image_write_to_stdio(&image, f, 0, rgb, width * 3, nullptr);
    png_image_free(&image);
    if (ok == 0) {
        discard_output_file(out);
        return false;
    }
    return finish_output_file(out);
}
