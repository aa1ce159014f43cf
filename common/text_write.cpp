#include "text_write.h"

#include <charconv>
#include <cmath>

void start_text_writer(text_writer& w, std::FILE* file)
{
    w.file = file;
    w.out.clear();
    // Room for a piece and the value that fills it past its size.
    w.out.reserve(WRITE_CHUNK + 1024);
}

bool finish_text_writer(text_writer& w)
{
    std::fwrite(w.out.data(), 1, w.out.size(), w.file);
    w.out.clear();
    return std::ferror(w.file) == 0;
}

// std::to_chars with a precision is specified to give printf's digits;
// infinities and NaNs go to snprintf for printf's own spelling.
void append_g(std::string& out, double x)
{
    char buf[64];
    if (std::isfinite(x)) {
        const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 6);
        out.append(buf, r.ptr);
    } else {
        out.append(buf, static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%g", x)));
    }
}
