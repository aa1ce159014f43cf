#include "text_write.h"

#include <cerrno>
#include <charconv>
#include <cmath>

#include <unistd.h>

void start_text_writer(text_writer& w, std::FILE* file)
{
    w.file = file;
    w.out.clear();
    // Room for a piece and the value that fills it past its size.
    w.out.reserve(WRITE_CHUNK + 1024);
}

void write_held_text(text_writer& w)
{
    const char* p = w.out.data();
    std::size_t left = w.out.size();
    const int fd = fileno(w.file);
    // A stream with a file: after what the stream holds, straight to it.
    if (fd >= 0 && std::fflush(w.file) == 0) {
        while (left > 0) {
            const ssize_t n = write(fd, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    // The rest (all of it for a stream in memory, or after a write that
    // failed) through the stream, whose error flag then tells the failure
    // as the callers look for it.
    if (left > 0)
        std::fwrite(p, 1, left, w.file);
    w.out.clear();
}

bool finish_text_writer(text_writer& w)
{
    write_held_text(w);
    return std::ferror(w.file) == 0;
}

namespace {

// std::to_chars with a precision is specified to give printf's digits;
// infinities and NaNs go to snprintf for printf's own spelling.
void append_printf_real(std::string& out, double x, std::chars_format format)
{
    // Room for "%f" of the largest double: 309 digits before the point.
    char buf[400];
    const bool g = format == std::chars_format::general;
    if (std::isfinite(x)) {
        const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, x, format, 6);
        out.append(buf, r.ptr);
    } else {
        out.append(buf, static_cast<std::size_t>(g ? std::snprintf(buf, sizeof buf, "%g", x)
                                                   : std::snprintf(buf, sizeof buf, "%f", x)));
    }
}

}  // namespace

void append_g(std::string& out, double x)
{
    append_printf_real(out, x, std::chars_format::general);
}

void append_f(std::string& out, double x)
{
    append_printf_real(out, x, std::chars_format::fixed);
}

std::string g_text(double x)
{
    std::string s;
    append_g(s, x);
    return s;
}

std::string plural(long n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}
