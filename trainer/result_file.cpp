#include "result_file.h"

#include <charconv>
#include <cmath>
#include <string>

#include "text_write.h"

namespace {

// Appends " " and x as printf's "%f" writes it: std::to_chars with a
// precision is specified to give printf's digits; infinities and NaNs go to
// snprintf for printf's own spelling.
void append_space_f(std::string& out, double x)
{
    char buf[400];
    buf[0] = ' ';
    if (std::isfinite(x)) {
        const std::to_chars_result r = std::to_chars(buf + 1, buf + sizeof buf, x, std::chars_format::fixed, 6);
        out.append(buf, r.ptr);
    } else {
        out.append(buf, static_cast<std::size_t>(std::snprintf(buf, sizeof buf, " %f", x)));
    }
}

} // namespace

bool write_result_file(std::FILE* stream, const network& n)
{
    // Built in memory and written in large pieces; the tag keeps snprintf
    // (one per pattern, and "%-6.0f" has no to_chars form).
    text_writer w;
    start_text_writer(w, stream);
    std::string& out = w.out;
    char buf[400];
    for (int p = 0; p < n.npatterns; ++p) {
        out.append(buf, static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%d   ", p)));
        for (int k = 0; k < n.noutputs; ++k)
            append_space_f(out, static_cast<double>(n.out_act[p][k]));
        out.append(buf, static_cast<std::size_t>(
                            std::snprintf(buf, sizeof buf, "  %-6.0f\n", static_cast<double>(n.pattern_tag[p]))));
        write_full_chunk(w);
    }
    return finish_text_writer(w);
}
