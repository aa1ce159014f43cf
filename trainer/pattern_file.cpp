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

pattern_count count_patterns(std::FILE* file, int ninputs, int noutputs, int most)
{
    text_source src;
    open_text_source(src, file);
    pattern_count c;
    float x = 0.0f;
    bool tag_read = true;
    for (;;) {
        int i = 0;
        while (i < ninputs && scan_real(src, x))
            ++i;
        if (i < ninputs) {
            // Nothing of a next pattern after a whole one: the end that fits.
            c.whole = tag_read && i == 0 && !skip_text_space(src) && !text_read_failed(src);
            break;
        }
        if (c.patterns == most) {
            c.patterns = most + 1;
            break;
        }
        ++c.patterns;
        // The same reads as read_pattern_file's, each made whatever the
        // one before gave.
        bool all_read = true;
        for (int k = 0; k < noutputs; ++k)
            all_read = scan_real(src, x) && all_read;
        tag_read = scan_real_then_space(src, x) && all_read;
    }
    c.failed = text_read_failed(src);
    return c;
}
