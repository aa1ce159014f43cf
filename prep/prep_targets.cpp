/*
 * Turns prepared rows into pattern lines, gathered in a string and written in blocks. Inputs are
 * scaled with the ranges in the description, not with ranges of the rows being written, so both
 * sides of a split share one scale. A separate check tells whether class names look like numeric
 * values.
 */
#include "prep_targets.h"

#include <charconv>
#include <cmath>
#include <string>

#include "option_value.h"
#include "prep_split.h"
#include "text_write.h"

bool write_target_patterns(std::FILE* file, const prep_data& d, const prep_description& desc,
                           const std::vector<char>* held_out, char want, long& clipped)
{
    // A row's stride is all of d's input columns, targets included; ninputs counts the scaled
    // inputs alone, so the targets start at x[ninputs].
    const std::size_t ncolumns = d.input_columns.size(), ninputs = desc.inputs.size();
    const std::size_t ntargets = desc.targets.size();
    std::string out;
    for (std::size_t r = 0; r < prep_rows(d); ++r) {
        if (held_out != nullptr && (*held_out)[r] != want)
            continue;
        const double* x = d.values.data() + r * ncolumns;
        for (std::size_t i = 0; i < ninputs; ++i) {
            // Fresh for each value, because scale_value leaves the flag alone when nothing is
            // clipped.
            bool out_of_range = false;
            append_g(out, scale_value(x[i], desc.inputs[i].minimum, desc.inputs[i].maximum, out_of_range));
            clipped += out_of_range ? 1 : 0;
            out.push_back(' ');
        }
        for (std::size_t k = 0; k < ntargets; ++k) {
            if (d.target_columns.empty())
                out.push_back('0');
            else
                append_g(out, scale_target(x[ninputs + k], desc.targets[k], desc));
            out.push_back(' ');
        }
        char tag[24];
        out.append(tag, std::to_chars(tag, tag + sizeof tag, d.row_numbers[r]).ptr);
        out.push_back('\n');
        if (out.size() >= 65536) {
            if (std::fwrite(out.data(), 1, out.size(), file) != out.size())
                return false;
            out.clear();
        }
    }
    return std::fwrite(out.data(), 1, out.size(), file) == out.size();
}

bool classes_look_numeric(const prep_data& d)
{
    const std::size_t n = d.class_names.size();
    // 12 names in 20 rows pass, since 24 > 20; in 30 rows they do not.
    if (!(n > 50 || (n > 10 && 2 * n > prep_rows(d))))
        return false;
    for (const std::string& name : d.class_names) {
        double x = 0.0;
        if (!parse_real_number(name.c_str(), x) || !std::isfinite(x))
            return false;
    }
    return true;
}
