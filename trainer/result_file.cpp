#include "result_file.h"

bool write_result_file(std::FILE* stream, const network& n)
{
    for (int p = 0; p < n.npatterns; ++p) {
        std::fprintf(stream, "%d   ", p);
        for (int k = 0; k < n.noutputs; ++k)
            std::fprintf(stream, " %f", static_cast<double>(n.out_act[p][k]));
        std::fprintf(stream, "  %-6.0f\n", static_cast<double>(n.pattern_tag[p]));
    }
    return std::ferror(stream) == 0;
}
