#include "pattern_file.h"

#include "text_read.h"

int read_pattern_file(std::FILE* file, network& n)
{
    // Read in pieces, only as far as the patterns wanted, and converted
    // exactly as fscanf would (see text_read.h).
    text_source src;
    open_text_source(src, file);
    int p = 0;
    while (p < n.npatterns) {
        for (int i = 0; i < n.ninputs; ++i)
            if (!scan_real(src, n.input[p][i]))
                return p;
        for (int k = 0; k < n.noutputs; ++k)
            scan_real(src, n.target[p][k]);  // not tested: a miss keeps 0
        // The tag, then any white space after it; not tested either.
        scan_real_then_space(src, n.pattern_tag[p]);
        ++p;
    }
    return p;
}
