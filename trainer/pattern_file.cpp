#include "pattern_file.h"

#include "text_read.h"

int read_pattern_file(std::FILE* file, network& n)
{
    int p = 0;
    while (p < n.npatterns) {
        for (int i = 0; i < n.ninputs; ++i)
            if (!read_real(file, n.input[p][i]))
                return p;
        for (int k = 0; k < n.noutputs; ++k)
            read_real(file, n.target[p][k]);  // not tested: a miss keeps 0
        // The tag, then any white space after it.
        if (std::fscanf(file, "%f ", &n.pattern_tag[p]) != 1) {
            // not tested either
        }
        ++p;
    }
    return p;
}
