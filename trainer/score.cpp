/*
 * Scores network outputs against targets, either from a network already in memory or from a result
 * file matched with its pattern file. In the second case the results are read first, because their
 * count decides how many patterns to ask for; tags then confirm that both files belong together,
 * and the outputs are copied beside the targets before the same scoring runs. The finished score
 * is then printed as a confusion matrix of classes, or as errors in the units of numeric targets.
 * The numeric form works on the raw values, which a score holds only if its keep_values was set
 * beforehand.
 */
#include "score.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "matrix.h"
#include "pattern_file.h"
#include "prep_file.h"
#include "program_name.h"
#include "result_file.h"
#include "training_loop.h"

namespace {

// A tag as the result file prints it, to compare a pattern's tag with the
// one its result line gives.
std::string tag_text(float tag)
{
    // Without decimals the largest float takes 39 digits, so the buffer has ample room. Tags that
    // differ only in their fraction can compare equal: 2.2 and 2 both give "2".
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(tag));
    return buf;
}

// The arrays a score needs: inputs (which the pattern reader fills), targets,
// outputs and tags, for n.npatterns patterns.
void alloc_score_arrays(network& n)
{
    // The allocated row count is kept apart because n.npatterns is lowered once the files have
    // been compared; free_score_arrays must still release every row.
    n.announced_patterns = n.npatterns;
    alloc_matrix(n.input, n.npatterns, n.ninputs);
    alloc_matrix(n.target, n.npatterns, n.noutputs);
    alloc_matrix(n.out_act, n.npatterns, n.noutputs);
    alloc_vector(n.pattern_tag, n.npatterns);
}

// Goes by announced_patterns, so it works at any point after alloc_score_arrays, whatever
// n.npatterns has become.
void free_score_arrays(network& n)
{
    free_matrix(n.input, n.announced_patterns);
    free_matrix(n.target, n.announced_patterns);
    free_matrix(n.out_act, n.announced_patterns);
    free_vector(n.pattern_tag);
}

void print_class_label(std::FILE* out, int c, int nclasses)
{
    // The index just past the last class stands for CLASS_NONE, as in the confusion matrix.
    if (c == nclasses)
        std::fprintf(out, "%6s", "none");
    else
        std::fprintf(out, "%6d", c);
}

// Characters as a terminal shows them: UTF-8 continuation bytes take no
// column of their own.
std::size_t shown_width(const std::string& s)
{
    std::size_t n = 0;
    // Continuation bytes have the form 10xxxxxx. An é, stored as C3 A9, therefore counts once.
    for (const char c : s)
        n += (static_cast<unsigned char>(c) & 0xc0) == 0x80 ? 0 : 1;
    return n;
}

void print_padded(std::FILE* out, const std::string& s, std::size_t width)
{
    // The spaces go in front, so text is right-aligned; text wider than the column is printed
    // whole, not cut.
    for (std::size_t w = shown_width(s); w < width; ++w)
        std::fputc(' ', out);
    std::fputs(s.c_str(), out);
}

}  // namespace

// Gives CLASS_NONE when no unit is clearly ahead. With several units the largest must win
// strictly, so 0.7, 0.7, 0.1 has no class, and a NaN among them also leaves none. A single unit is
// a yes or no answer split at 0.5.
int class_of(const float* values, int nunits)
{
    if (nunits == 1) {
        // A NaN fails both this comparison and the one below, and so ends as CLASS_NONE.
        if (values[0] >= 0.5f)
            return 1;
        return values[0] < 0.5f ? 0 : CLASS_NONE;
    }
    int best = 0;
    // The negated comparison also moves best when a NaN is involved, so a NaN cannot hide a later
    // unit. If one unit beats all others, best ends on it; ties and NaNs are left to the second
    // loop.
    for (int k = 1; k < nunits; ++k)
        if (!(values[k] <= values[best]))
            best = k;
    // best is the only candidate left; it must beat every other unit.
    for (int k = 0; k < nunits; ++k)
        if (k != best && !(values[best] > values[k]))
            return CLASS_NONE;
    return best;
}

void score_network(const network& n, score& s)
{
    // Clears everything from an earlier score, keep_values included, so a caller who needs that
    // flag must save it first.
    s = score{};
    s.npatterns = n.npatterns;
    s.noutputs = n.noutputs;
    s.nclasses = n.noutputs == 1 ? 2 : n.noutputs;
    s.mean_squared_error = mean_squared_error(n);
    // One row and one column more than the classes hold CLASS_NONE. With 3 classes the side is 4,
    // and a pattern of class 2 whose output has no class is counted in cell 2 * 4 + 3 = 11.
    const int side = s.nclasses + 1;
    // Above the limit the matrix stays empty, which print_score takes as the sign that there is
    // none to show.
    if (n.noutputs <= MAX_CONFUSION_UNITS)
        s.confusion.assign(static_cast<std::size_t>(side * side), 0);
    for (int p = 0; p < n.npatterns; ++p) {
        const int want = class_of(n.target[p], n.noutputs);
        const int got = class_of(n.out_act[p], n.noutputs);
        // A target without a class never counts as correct, even when the output has none either.
        if (want != CLASS_NONE && got == want)
            ++s.correct;
        if (!s.confusion.empty()) {
            const int row = want == CLASS_NONE ? s.nclasses : want;
            const int column = got == CLASS_NONE ? s.nclasses : got;
            ++s.confusion[static_cast<std::size_t>(row * side + column)];
        }
    }
}

void print_score(std::FILE* out, const score& s, const std::vector<std::string>* class_names)
{
    // Divides by the pattern count; score_result_file gives up before scoring when there are no
    // patterns, so its scores have at least one.
    std::fprintf(out, "%d patterns, %d correct (%.2f %%), mean squared error %f\n", s.npatterns, s.correct,
                 100.0 * s.correct / s.npatterns, static_cast<double>(s.mean_squared_error));
    if (s.confusion.empty()) {
        std::fprintf(out, "no confusion matrix for more than %d output units\n", MAX_CONFUSION_UNITS);
        return;
    }
    const int side = s.nclasses + 1;
    auto count = [&](int row, int column) { return s.confusion[static_cast<std::size_t>(row * side + column)]; };
    // The row and column of CLASS_NONE appear only when they count something.
    bool none_row = false, none_column = false;
    // One pass checks both the last row and the last column; their shared corner cell turns on
    // both.
    for (int c = 0; c < side; ++c) {
        none_row = none_row || count(s.nclasses, c) != 0;
        none_column = none_column || count(c, s.nclasses) != 0;
    }
    if (s.noutputs == 1)
        std::fputs("rows: target >= 0.5, columns: output >= 0.5\n", out);
    else
        std::fputs("rows: largest target, columns: largest output\n", out);
    const int columns = s.nclasses + (none_column ? 1 : 0);
    const int rows = s.nclasses + (none_row ? 1 : 0);
    if (class_names == nullptr) {
        std::fputs("      ", out);
        for (int c = 0; c < columns; ++c)
            print_class_label(out, c, s.nclasses);
        std::fputc('\n', out);
        for (int r = 0; r < rows; ++r) {
            print_class_label(out, r, s.nclasses);
            for (int c = 0; c < columns; ++c)
                std::fprintf(out, "%6d", count(r, c));
            std::fputc('\n', out);
        }
        return;
    }
    // class_names must hold at least nclasses entries, in class order, as they are indexed without
    // a check.
    std::vector<std::string> labels;
    for (int c = 0; c < s.nclasses; ++c)
        labels.push_back(printable_text((*class_names)[static_cast<std::size_t>(c)]));
    // Lands at index nclasses, so the loops below reach it with the same index as the matrix.
    labels.emplace_back("none");
    std::size_t longest = 0;
    for (int c = 0; c < side; ++c)
        if (c < s.nclasses || none_row || none_column)
            longest = std::max(longest, shown_width(labels[static_cast<std::size_t>(c)]));
    const std::size_t row_width = std::max<std::size_t>(6, longest);
    // The extra column keeps a space between neighbouring labels. A longest label of 8 gives rows
    // 8 wide and columns 9 wide; one of 5 gives 6 for both.
    const std::size_t column_width = std::max<std::size_t>(6, longest + 1);
    print_padded(out, "", row_width);
    for (int c = 0; c < columns; ++c)
        print_padded(out, labels[static_cast<std::size_t>(c)], column_width);
    std::fputc('\n', out);
    for (int r = 0; r < rows; ++r) {
        print_padded(out, labels[static_cast<std::size_t>(r)], row_width);
        for (int c = 0; c < columns; ++c)
            print_padded(out, std::to_string(count(r, c)), column_width);
        std::fputc('\n', out);
    }
}

namespace {

// Reads the result file; false, with the message said, when it gives no
// results to score.
bool read_results(const std::string& result_name, int noutputs, result_table& results)
{
    const char* p = program_name().c_str();
    std::FILE* f = std::fopen(result_name.c_str(), "r");
    if (f == nullptr) {
        report_file_failure("open", result_name);
        return false;
    }
    // The limit also bounds results.count, which score_result_file later narrows to 16 bits.
    read_result_file(f, noutputs, MAX_BLOCK_ELEMENTS, results);
    std::fclose(f);
    switch (results.stop) {
    case RESULTS_END:
        break;
    case RESULTS_READ_ERROR:
        report_file_failure("read", result_name);
        return false;
    case RESULTS_TOO_MANY:
        std::fprintf(stderr, "%s: %s holds more than %d results\n", p, result_name.c_str(), MAX_BLOCK_ELEMENTS);
        return false;
    case RESULTS_MISNUMBERED:
        std::fprintf(stderr, "%s: %s: result %d is numbered %g: is noutputs %d right?\n", p, result_name.c_str(),
                     results.count, static_cast<double>(results.number), noutputs);
        return false;
    case RESULTS_BROKEN:
        // Results count from 0, so count is both the number of the broken one and how many came
        // before it. Those are still scored; with none, the check after the switch reports the
        // failure.
        if (results.count > 0)
            std::fprintf(stderr, "%s: %s: result %d cannot be read whole; the %d before it are scored\n", p,
                         result_name.c_str(), results.count, results.count);
        break;
    }
    if (results.count == 0) {
        std::fprintf(stderr, "%s: no results in %s\n", p, result_name.c_str());
        return false;
    }
    return true;
}

// Reads n.npatterns patterns into the score arrays, which it allocates;
// the count read, or -1 (nothing left allocated) when the file cannot be
// opened or read, with the message said.
int read_scored_patterns(const std::string& pattern_name, network& n)
{
    std::FILE* f = std::fopen(pattern_name.c_str(), "r");
    if (f == nullptr) {
        report_file_failure("open", pattern_name);
        return -1;
    }
    // Allocated only once the file is open, so a failed open has nothing to release. On success
    // the caller must free the arrays.
    alloc_score_arrays(n);
    const int read = read_pattern_file(f, n);
    // The error flag has to be taken before fclose, after which the stream may not be used.
    const bool read_failed = std::ferror(f) != 0;
    std::fclose(f);
    if (read_failed) {
        report_file_failure("read", pattern_name);
        free_score_arrays(n);
        return -1;
    }
    return read;
}

// Puts each result's outputs beside its pattern, for the first
// n.npatterns. False, with the message said, at a tag that differs: that
// tells patterns of another file or another shape, and is said first, as
// the cause of anything else amiss.
bool take_outputs(network& n, const result_table& results, const std::string& result_name,
                  const std::string& pattern_name)
{
    // n.npatterns must already be no more than the patterns read and the results read, since both
    // are indexed up to it.
    for (int q = 0; q < n.npatterns; ++q) {
        const std::string want = tag_text(n.pattern_tag[q]);
        const std::string got = tag_text(results.tags[static_cast<std::size_t>(q)]);
        if (want != got) {
            std::fprintf(stderr, "%s: pattern %d: tag %s in %s, %s in %s: is ninputs %d right?\n",
                         program_name().c_str(), q, want.c_str(), pattern_name.c_str(), got.c_str(),
                         result_name.c_str(), n.ninputs);
            return false;
        }
        // The results lie in one flat array, pattern after pattern: with 3 outputs, output 1 of
        // pattern 2 is at 2 * 3 + 1 = 7.
        for (int k = 0; k < n.noutputs; ++k)
            n.out_act[q][k] = results.outputs[static_cast<std::size_t>(q) * n.noutputs + k];
    }
    return true;
}

}  // namespace

// Returns 0 once s holds a score and 1 after a message. A difference in length between the two
// files is only reported, as long as at least one pattern can be scored.
int score_result_file(const std::string& result_name, const std::string& pattern_name, int ninputs, int noutputs,
                      score& s)
{
    const char* p = program_name().c_str();
    network n;
    n.ninputs = static_cast<int16_t>(ninputs);
    n.noutputs = static_cast<int16_t>(noutputs);
    result_table results;
    if (!read_results(result_name, n.noutputs, results))
        return 1;

    // One pattern more than the results, where the limits allow, tells a
    // pattern file with patterns left over.
    n.npatterns = static_cast<int16_t>(results.count < MAX_BLOCK_ELEMENTS ? results.count + 1 : results.count);
    // For 100 results, 101 patterns are asked for: reading 101 means some are left over, reading
    // 80 means only 80 can be scored.
    const int read = read_scored_patterns(pattern_name, n);
    if (read < 0)
        return 1;
    // Only the patterns that have a result are scored, and only the results
    // that have a pattern.
    n.npatterns = static_cast<int16_t>(read < results.count ? read : results.count);
    if (!take_outputs(n, results, result_name, pattern_name)) {
        free_score_arrays(n);
        return 1;
    }
    if (read < results.count) {
        std::fprintf(stderr, "%s:  %d out of %d patterns read\n", p, read, results.count);
        if (read == 0) {
            free_score_arrays(n);
            return 1;
        }
    } else if (read > results.count) {
        std::fprintf(stderr, "%s: %s holds more patterns than the %d results in %s; the first %d are scored\n", p,
                     pattern_name.c_str(), results.count, result_name.c_str(), results.count);
    }

    // Saved here because score_network resets the whole of s.
    const bool keep = s.keep_values;
    score_network(n, s);
    if (keep) {
        s.keep_values = true;
        // Copied out before the arrays are freed, in pattern order, which gives the q * noutputs +
        // k layout that score_targets indexes.
        for (int q = 0; q < n.npatterns; ++q) {
            s.outputs.insert(s.outputs.end(), n.out_act[q], n.out_act[q] + n.noutputs);
            s.targets.insert(s.targets.end(), n.target[q], n.target[q] + n.noutputs);
        }
    }
    free_score_arrays(n);
    return 0;
}

// Needs a score made with keep_values set, since it reads s.targets and s.outputs. Errors are
// taken after unscaling: targets 1, 2, 3 with outputs 1, 2, 4 give an RMSE of 0.577, an MAE of
// 0.333 and an R² of 1 - 1/2 = 0.5.
std::vector<target_error> score_targets(const score& s, const prep_description& d)
{
    std::vector<target_error> errors;
    const std::size_t np = static_cast<std::size_t>(s.npatterns), no = static_cast<std::size_t>(s.noutputs);
    // Stops at the shorter of the two lists, so a described target without an output unit gets no
    // entry.
    for (std::size_t k = 0; k < d.targets.size() && k < no; ++k) {
        const prep_target& t = d.targets[k];
        // The mean takes a pass of its own because the spread below is measured from it.
        double mean = 0.0;
        for (std::size_t q = 0; q < np; ++q)
            mean += unscale_target(static_cast<double>(s.targets[q * no + k]), t, d);
        mean /= static_cast<double>(np);
        double squares = 0.0, absolute = 0.0, spread = 0.0;
        for (std::size_t q = 0; q < np; ++q) {
            const double y = unscale_target(static_cast<double>(s.targets[q * no + k]), t, d);
            const double e = unscale_target(static_cast<double>(s.outputs[q * no + k]), t, d) - y;
            squares += e * e;
            absolute += std::fabs(e);
            spread += (y - mean) * (y - mean);
        }
        target_error te;
        te.rmse = std::sqrt(squares / static_cast<double>(np));
        te.mae = absolute / static_cast<double>(np);
        // A target that has the same value in every pattern has no spread to explain, so its R² is
        // NAN rather than a division by zero.
        te.r_squared = spread > 0.0 ? 1.0 - squares / spread : NAN;
        errors.push_back(te);
    }
    return errors;
}

void print_target_score(std::FILE* out, const score& s, const prep_description& d)
{
    const std::vector<target_error> errors = score_targets(s, d);
    std::fprintf(out, "%d patterns, %s in %s units, mean squared error %f (scaled)\n", s.npatterns,
                 d.targets.size() == 1 ? "the numeric target" : "the numeric targets",
                 d.targets.size() == 1 ? "its" : "their", static_cast<double>(s.mean_squared_error));
    // Starts at the length of the heading "target", so the subtractions that work out the padding
    // cannot go below zero.
    std::size_t longest = 6;
    for (const prep_target& t : d.targets)
        longest = std::max(longest, shown_width(printable_text(t.name)));
    std::fputs("target", out);
    print_padded(out, "", longest - 6);
    std::fputs("          RMSE           MAE        R²\n", out);
    for (std::size_t k = 0; k < errors.size(); ++k) {
        const std::string name = printable_text(d.targets[k].name);
        std::fputs(name.c_str(), out);
        // Padding an empty string after the name aligns names to the left, where print_padded
        // alone would align them right.
        print_padded(out, "", longest - shown_width(name));
        std::fprintf(out, " %13.6g %13.6g %9.4f\n", errors[k].rmse, errors[k].mae, errors[k].r_squared);
    }
}
