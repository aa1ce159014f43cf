/*
 * Writes a network's outputs as a text table, one line per pattern, and reads such a table back
 * into flat arrays. The reader splits at white space, not at line ends, so the running count is
 * what shows that it is still in step with the table.
 */
#include "result_file.h"

#include <string>

#include "text_read.h"
#include "text_write.h"

bool write_result_file(std::FILE* stream, const network& n)
{
    // Built in memory and written in large pieces; the tag keeps snprintf
    // (one per pattern, and "%-6.0f" has no to_chars form).
    text_writer w;
    start_text_writer(w, stream);
    std::string& out = w.out;
    // The largest float prints as 39 digits here, so snprintf's result is the true length.
    char buf[400];
    for (int p = 0; p < n.npatterns; ++p) {
        out.append(buf, static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%d   ", p)));
        for (int k = 0; k < n.noutputs; ++k) {
            out.push_back(' ');
            append_f(out, static_cast<double>(n.out_act[p][k]));
        }
        out.append(buf, static_cast<std::size_t>(
                            std::snprintf(buf, sizeof buf, "  %-6.0f\n", static_cast<double>(n.pattern_tag[p]))));
        write_full_chunk(w);
    }
    return finish_text_writer(w);
}

void read_result_file(std::FILE* file, int noutputs, int max_results, result_table& t)
{
    t = result_table{};
    text_source src;
    open_text_source(src, file);
    std::vector<float> line(static_cast<std::size_t>(noutputs));
    for (;;) {
        // Looked for before the limit, so a table of exactly max_results ends as RESULTS_END.
        if (!skip_text_space(src)) {
            t.stop = RESULTS_END;
            break;
        }
        if (t.count == max_results) {
            t.stop = RESULTS_TOO_MANY;
            break;
        }
        float number = 0.0f;
        if (!scan_real(src, number)) {
            t.stop = RESULTS_BROKEN;
            break;
        }
        // With noutputs 1, a line "0 0.1 0.9 5" gives 0.9 as the tag, and the 5 then fails against
        // count 1.
        if (number != static_cast<float>(t.count)) {
            t.stop = RESULTS_MISNUMBERED;
            t.number = number;
            break;
        }
        bool whole = true;
        for (int k = 0; k < noutputs && whole; ++k)
            whole = scan_real(src, line[static_cast<std::size_t>(k)]);
        float tag = 0.0f;
        if (!whole || !scan_real(src, tag)) {
            t.stop = RESULTS_BROKEN;
            break;
        }
        // Appended only when whole: output k of result q stays at q * noutputs + k.
        t.outputs.insert(t.outputs.end(), line.begin(), line.end());
        t.tags.push_back(tag);
        ++t.count;
    }
    // A stream that failed is reported whatever was read before the failure.
    if (text_read_failed(src))
        t.stop = RESULTS_READ_ERROR;
}
