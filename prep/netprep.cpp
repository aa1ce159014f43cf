/*
 * Turns a CSV file into what training needs, or prepares new rows by an earlier description.
 * prepare_data reads the rows, splits them, takes the ranges, fills a prep_description from them
 * and writes five files as one set; the run file, the start weights and the closing notices all
 * draw on that description. prepare_new_rows goes the other way: it reads the description first
 * and lets it decide columns, ranges and the number of targets. Notices go to the standard error,
 * results to the standard output, and failures end the program inside the helpers.
 */
#include "netprep.h"

#include <cstdlib>

#include "memory_stop.h"
#include "network.h"
#include "output_file.h"
#include "prep_targets.h"
#include "program_name.h"
#include "run_defaults.h"
#include "shell_word.h"
#include "start_weights.h"
#include "text_write.h"
#include "weight_file.h"

namespace {

// A tab gets a word because the character itself would be invisible in prep.txt. Whatever is
// neither tab nor semicolon is named as a comma.
const char* delimiter_name(char c)
{
    return c == '\t' ? "tab" : c == ';' ? ";" : ",";
}

// The notices of a reading: rows dropped, a sample.
void tell_reading(const prep_data& d, const prep_settings& s)
{
    const char* p = program_name().c_str();
    if (d.dropped > 0)
        std::fprintf(stderr, "%s: %s: %s with %s dropped\n", p, d.file.c_str(),
                     plural(d.dropped, "row", "rows").c_str(), missing_cell_text(s).c_str());
    // prep_rows counts the rows kept and rows_read those the file held, so the notice shows how
    // much the sample left out.
    if (d.sampled)
        std::fprintf(stderr, "%s: %s: a sample of %zu of the %ld rows taken (-m%d, seed %ju)\n", p, d.file.c_str(),
                     prep_rows(d), d.rows_read, s.sample, static_cast<uintmax_t>(s.seed));
}

void tell_clipped(const std::string& what, long clipped)
{
    if (clipped > 0)
        std::fprintf(stderr, "%s: %s: %s outside the training rows' range, held to 0..1\n", program_name().c_str(),
                     what.c_str(), plural(clipped, "value", "values").c_str());
}

// The result is not null, as a failed open ends the program. The caller has to close it.
std::FILE* open_input(const std::string& name)
{
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr)
        stop_on_file("open", name);
    return f;
}

// Takes over f and closes it. known is null when the data are to define the columns, and the
// description when new rows have to follow it.
void read_or_stop(std::FILE* f, const std::string& name, const prep_settings& s, const prep_description* known,
                  prep_data& d)
{
    std::string message;
    const bool ok = read_prep_data(f, name, s, known, d, message);
    // The read's own error, before anything else can set errno.
    const int why = errno;
    // fclose ends the use of the stream, so the flag is saved first.
    const bool read_failed = std::ferror(f) != 0;
    std::fclose(f);
    // Said also before a failure, which it may explain (a decimal comma).
    if (d.delimiter_found && d.delimiter != ',')
        std::fprintf(stderr, "%s: %s: cells separated by %s (found in the first row)\n", program_name().c_str(),
                     name.c_str(), d.delimiter == ';' ? "semicolons" : "tabs");
    if (!ok) {
        // A failed read comes before any message, because a complaint about the contents may just
        // be the result of the bytes that did not arrive. It is reported with the saved errno,
        // which fclose or the notice above may have changed.
        if (read_failed)
            stop_on_file_error("read", name, why);
        if (message.empty())
            stop_on_file("read", name);
        stop_with(message);
    }
}

// prep.txt, or the end of the program with what was wrong: the system's
// message where the read failed.
prep_description read_description(const std::string& name)
{
    set_activity("reading", name);
    prep_description d;
    std::string message;
    std::FILE* f = open_input(name);
    const bool ok = read_prep_file(f, d, message);
    const int why = errno;
    const bool read_failed = std::ferror(f) != 0;
    std::fclose(f);
    // Tested whatever read_prep_file returned: a description from a stream that failed is not used
    // even when it parsed.
    if (read_failed)
        stop_on_file_error("read", name, why);
    if (!ok && message.empty())
        stop_on_file("read", name);
    if (!ok)
        stop_with(name + ": " + message);
    return d;
}

// Called before the outputs are written, as writing over the input would destroy the user's data.
void refuse_over_input(const std::vector<std::string>& outputs, const std::string& input, const char* what)
{
    for (const std::string& o : outputs)
        if (same_regular_file(o, input))
            stop_with("the output " + o + " is the same file as the " + what + " " + input);
}

// netprep -p with numeric targets: the targets scaled as prep.txt says
// where the file has every target column, 0 where it has none of them.
int prepare_new_target_rows(const prep_description& known, const prep_data& d, const std::string& data_name,
                            const std::string& pattern_name, const std::string& prep_name)
{
    if (d.target_columns.empty())
        std::fprintf(stderr, "%s: %s: not every target column of %s is here: every target is 0\n",
                     program_name().c_str(), data_name.c_str(), prep_name.c_str());
    long clipped = 0;
    output_set o;
    // A set of one file, so the index is not needed. The null pointer in place of the held-out
    // marks means that no split applies and all rows are written; prepare_data passes its marks
    // and 0 or 1 there.
    write_or_stop(o, {pattern_name}, [&](std::size_t, std::FILE* out) {
        return write_target_patterns(out, d, known, nullptr, 0, clipped);
    });
    tell_clipped(data_name, clipped);
    std::printf("%s: %s of %zu inputs and %zu targets, prepared as %s says\n", pattern_name.c_str(),
                plural(static_cast<long>(prep_rows(d)), "pattern", "patterns").c_str(), known.inputs.size(),
                known.targets.size(), prep_name.c_str());
    return 0;
}

}  // namespace

// netprep -p: new rows prepared as prep.txt says.
int prepare_new_rows(const prep_settings& s, const std::string& data_name, const std::string& pattern_name)
{
    // Read before the data, since the description tells the reader which columns to look for.
    const prep_description known = read_description(s.prep_file);
    refuse_over_input({pattern_name}, data_name, "data");
    refuse_over_input({pattern_name}, s.prep_file, "description");

    prep_data d;
    set_activity("reading", data_name);
    read_or_stop(open_input(data_name), data_name, s, &known, d);
    tell_reading(d, s);
    if (!known.targets.empty())
        return prepare_new_target_rows(known, d, data_name, pattern_name, s.prep_file);
    // A negative column means that the file has no labels, which is allowed here: new rows often
    // have no known class.
    if (d.label_column < 0)
        std::fprintf(stderr, "%s: %s: no label column %s: every target is 0\n", program_name().c_str(),
                     data_name.c_str(), quoted_name(known.label_name).c_str());
    // The ranges come from the description and not from the new rows, so that a value is scaled as
    // it was for training. With a training range of 10 to 20, a new 25 is held to 1 and counted in
    // clipped.
    std::vector<double> minimum, maximum;
    for (const prep_input& in : known.inputs) {
        minimum.push_back(in.minimum);
        maximum.push_back(in.maximum);
    }
    long clipped = 0;
    // Counted from the description: new rows that show just two of three classes still get three
    // targets, as the network has three outputs.
    const int noutputs = static_cast<int>(known.classes.size());
    output_set o;
    set_activity("writing", pattern_name);
    write_or_stop(o, {pattern_name}, [&](std::size_t, std::FILE* out) {
        return write_patterns(out, d, nullptr, 0, minimum, maximum, noutputs, clipped);
    });
    tell_clipped(data_name, clipped);
    std::printf("%s: %s of %zu inputs and %d targets, prepared as %s says\n", pattern_name.c_str(),
                plural(static_cast<long>(prep_rows(d)), "pattern", "patterns").c_str(), known.inputs.size(), noutputs,
                s.prep_file.c_str());
    return 0;
}

namespace {

// What prep.txt says of a preparation, the training settings among them:
// -h's hidden units, and the rules of the data's shape for the rest.
prep_description describe_preparation(const prep_settings& s, const std::string& data_name, const prep_data& d,
                                      const prep_split& split, const std::vector<double>& minimum,
                                      const std::vector<double>& maximum)
{
    prep_description desc;
    desc.data = data_name;
    desc.delimiter = delimiter_name(d.delimiter);
    // The rows kept after dropping and sampling, not the number of rows in the file.
    desc.rows = static_cast<int>(prep_rows(d));
    desc.training = split.training;
    desc.held_out = split.held;
    desc.held_out_fraction = s.held_out_fraction;
    desc.seed = s.seed;
    // input_columns ends with the target columns, so the true inputs are what comes before them.
    // Five entries with one target leave 4 inputs, and the entry at index 4 goes to desc.targets.
    const std::size_t ninputs_read = d.input_columns.size() - d.target_columns.size();
    for (std::size_t i = 0; i < d.input_columns.size(); ++i) {
        // Columns count from 0 in prep_data and from 1 in the description. minimum and maximum are
        // indexed by i, the place in input_columns, and not by c.
        const std::size_t c = static_cast<std::size_t>(d.input_columns[i]);
        if (i < ninputs_read)
            desc.inputs.push_back({static_cast<int>(c) + 1, d.names[c], minimum[i], maximum[i]});
        else
            desc.targets.push_back({static_cast<int>(c) + 1, d.names[c], minimum[i], maximum[i]});
    }
    // A description with targets is one of regression; the other functions here also tell the two
    // kinds apart by whether targets is empty.
    if (!desc.targets.empty()) {
        desc.target_low = TARGET_LOW;
        desc.target_high = TARGET_HIGH;
    } else {
        desc.label_column = d.label_column + 1;
        desc.label_name = d.names[static_cast<std::size_t>(d.label_column)];
        // The order of class_names is kept, because a class's place in the list is the number of
        // its output.
        for (std::size_t k = 0; k < d.class_names.size(); ++k)
            desc.classes.push_back({d.class_names[k], split.training_per_class[k], split.held_out_per_class[k]});
    }
    const int ninputs = static_cast<int>(desc.inputs.size()), noutputs = prep_outputs(desc);
    // Settled before the iterations, whose default depends on it. Zero hidden units in the
    // settings means that none were asked for.
    desc.nhidden = s.nhidden > 0 ? s.nhidden : default_hidden_units(ninputs, noutputs);
    desc.eta = default_eta(split.training, ninputs);
    desc.alpha = DEFAULT_ALPHA;
    desc.niterations = default_iterations(split.training, ninputs, desc.nhidden, noutputs);
    desc.error_goal = desc.targets.empty() ? default_error_goal(noutputs) : REGRESSION_ERROR_GOAL;
    return desc;
}

// The network's three counts, inputs, hidden units and outputs, joined by
// between.
std::string network_shape(const prep_description& desc, const char* between)
{
    // With 4 inputs, 5 hidden units and 3 outputs this gives 4 5 3 for a command or 4-5-3 for a
    // notice.
    return std::to_string(desc.inputs.size()) + between + std::to_string(desc.nhidden) + between +
           std::to_string(prep_outputs(desc));
}

// train.run: training on train.pat, then a test on test.pat.
std::string run_file_text(const prep_description& desc)
{
    const std::string shape = network_shape(desc, " ");
    std::string text = "2\n";
    // Both run lines have the same fields: two result files, patterns, weights to start from,
    // weights to write, number of patterns, iterations, the shape, eta and alpha.
    text += "res1.out err1.out train.pat start.wts train1.wts " + std::to_string(desc.training) + " " +
            std::to_string(desc.niterations) + " " + shape + " " + g_text(desc.eta) + " " + g_text(desc.alpha) + "\n";
    // The test starts from train1.wts, which the first run writes, so the two lines cannot change
    // places. A single iteration with eta and alpha at 0 leaves the weights as they were trained.
    text +=
        "res2.out err2.out test.pat train1.wts train2.wts " + std::to_string(desc.held_out) + " 1 " + shape + " 0 0\n";
    return text;
}

// The notice of the inputs that are the same in every training row.
void tell_constant_columns(const prep_data& d, const prep_description& desc, const std::vector<double>& minimum,
                           const std::vector<double>& maximum)
{
    std::vector<std::size_t> constant;
    // Only inputs are looked at, not targets. They come first in input_columns, so the same index
    // serves desc.inputs and the ranges.
    for (std::size_t i = 0; i < desc.inputs.size(); ++i)
        if (!(maximum[i] > minimum[i]))
            constant.push_back(i);
    if (constant.empty())
        return;
    std::string columns;
    // Wide files can have very many such columns, so the list stops at MAX_NAMED_COLUMNS and the
    // rest are just counted.
    for (std::size_t j = 0; j < constant.size() && j < MAX_NAMED_COLUMNS; ++j) {
        const prep_input& in = desc.inputs[constant[j]];
        columns += (j == 0 ? "" : ", ") + std::to_string(in.column);
        // A column may have no name, and then its number has to do.
        if (!in.name.empty())
            columns += " (" + shown_name(in.name) + ")";
    }
    if (constant.size() > MAX_NAMED_COLUMNS)
        columns += " and " + std::to_string(constant.size() - MAX_NAMED_COLUMNS) + " more";
    std::fprintf(stderr, "%s: %s: %s the same in every training row, so 0.5 in every pattern: column%s %s\n",
                 program_name().c_str(), d.file.c_str(), constant.size() == 1 ? "one column is" : "columns are",
                 constant.size() == 1 ? "" : "s", columns.c_str());
}

// What was written, and the commands that train and score it.
void tell_prepared(const prep_settings& s, const std::string& dir, const std::vector<std::string>& names,
                   const prep_data& d, const prep_description& desc)
{
    const int noutputs = prep_outputs(desc);
    if (desc.targets.empty()) {
        const std::string label = shown_name(d.names[static_cast<std::size_t>(d.label_column)]);
        std::printf("%s: %s, %zu input columns, label %s with %d classes\n", d.file.c_str(),
                    plural(static_cast<long>(prep_rows(d)), "row", "rows").c_str(), d.input_columns.size(),
                    label.c_str(), noutputs);
    } else {
        std::string targets;
        for (const prep_target& t : desc.targets)
            targets += (targets.empty() ? "" : ", ") + shown_name(t.name);
        // The inputs are counted from desc here, because d.input_columns also holds the targets in
        // a regression; with classes the two counts agree.
        std::printf("%s: %s, %zu input columns, numeric %s %s scaled into %s..%s\n", d.file.c_str(),
                    plural(static_cast<long>(prep_rows(d)), "row", "rows").c_str(), desc.inputs.size(),
                    desc.targets.size() == 1 ? "target" : "targets", targets.c_str(), g_text(desc.target_low).c_str(),
                    g_text(desc.target_high).c_str());
    }
    // The fixed places in names follow the order of outputs in prepare_data: train.pat, test.pat,
    // start.wts, train.run. Reordering that list would put the wrong file names into these
    // notices.
    std::printf("%s: %d training patterns; %s: %d held out (seed %ju)\n", names[0].c_str(), desc.training,
                names[1].c_str(), desc.held_out, static_cast<uintmax_t>(s.seed));
    std::printf("%s: a %s network (netinit -s%ju %s)\n", names[2].c_str(), network_shape(desc, "-").c_str(),
                static_cast<uintmax_t>(s.seed), network_shape(desc, " ").c_str());
    std::printf("%s: at most %d iterations, eta %s, alpha %s, then a test on test.pat\n", names[3].c_str(),
                desc.niterations, g_text(desc.eta).c_str(), g_text(desc.alpha).c_str());
    // The directory goes through shell_word so that the line can be pasted into a shell even when
    // the path holds blanks.
    std::printf("Next:\n    cd %s\n    nettrain -d%s train.run\n    netscore -cprep.txt res2.out test.pat %zu %d\n",
                shell_word(dir).c_str(), g_text(desc.error_goal).c_str(), desc.inputs.size(), noutputs);
}

}  // namespace

// Returns 0, or 1 when the closing notices cannot be written; other failures end the program on
// the way.
int prepare_data(const prep_settings& s, const std::string& data_name, const std::string& dir)
{
    // The writers below capture these variables by reference and run inside write_set_or_stop, so
    // the variables are declared first and may be filled in later. What a writer reads has to be
    // ready by that call.
    prep_data d;
    prep_split split;
    std::vector<double> minimum, maximum;
    prep_description desc;
    std::string run_text;
    network n;
    long clipped_training = 0, clipped = 0;
    int noutputs = 0;
    // The set, in the order the notices name its files.
    const std::vector<set_output> outputs = {
        {"train.pat",
         [&](std::FILE* out) {
             // The 0 picks the rows marked as training in split.held_out; the 1 in the next entry
             // picks those held out.
             return desc.targets.empty()
                        ? write_patterns(out, d, &split.held_out, 0, minimum, maximum, noutputs, clipped_training)
                        : write_target_patterns(out, d, desc, &split.held_out, 0, clipped_training);
         }},
        {"test.pat",
         [&](std::FILE* out) {
             return desc.targets.empty()
                        ? write_patterns(out, d, &split.held_out, 1, minimum, maximum, noutputs, clipped)
                        : write_target_patterns(out, d, desc, &split.held_out, 1, clipped);
         }},
        {"start.wts", [&](std::FILE* out) { return write_weight_file(out, n); }},
        {"train.run", [&](std::FILE* out) { return std::fputs(run_text.c_str(), out) >= 0; }},
        {"prep.txt", [&](std::FILE* out) { return std::fputs(prep_text(desc).c_str(), out) >= 0; }},
    };
    std::vector<std::string> names;
    for (const set_output& o : outputs)
        names.push_back(in_dir(dir, o.name));
    // Checked before the reading, so a clash of names is found before a large file is read for
    // nothing.
    refuse_over_input(names, data_name, "data");

    set_activity("reading", data_name);
    read_or_stop(open_input(data_name), data_name, s, nullptr, d);
    tell_reading(d, s);
    // The class checks make no sense for numeric targets, where noutputs stays 0 until the
    // description is made.
    if (!s.regression) {
        noutputs = static_cast<int>(d.class_names.size());
        if (classes_look_numeric(d))
            std::fprintf(stderr,
                         "%s: %s: the label column %s holds %d distinct numbers in %s, each taken as a class; "
                         "--regression takes them as a numeric target\n",
                         program_name().c_str(), d.file.c_str(),
                         shown_name(d.names[static_cast<std::size_t>(d.label_column)]).c_str(), noutputs,
                         plural(static_cast<long>(prep_rows(d)), "row", "rows").c_str());
        // The message allows for no class at all, where class_names[0] would not exist.
        if (noutputs < 2)
            stop_with(d.file + ": the label column " + shown_name(d.names[static_cast<std::size_t>(d.label_column)]) +
                      " holds a single class, " + shown_cell(d.class_names.empty() ? std::string() : d.class_names[0]) +
                      ": there is nothing to tell apart");
    }

    std::string message;
    set_activity("preparing the files for", dir);
    if (!split_prep_data(d, s.held_out_fraction, s.seed, split, message))
        stop_with(message);
    // Has to follow the split, since the ranges are those of the training rows: the held-out rows
    // must not influence the scaling they are tested with.
    input_ranges(d, split, minimum, maximum);
    desc = describe_preparation(s, data_name, d, split, minimum, maximum);
    run_text = run_file_text(desc);
    // For numeric targets this is the first real value; the weights below take their shape from
    // it.
    noutputs = prep_outputs(desc);

    n.ninputs = static_cast<int16_t>(desc.inputs.size());
    n.nhidden = static_cast<int16_t>(desc.nhidden);
    n.noutputs = static_cast<int16_t>(noutputs);
    make_start_weights(n, s.seed, 0.0f);
    write_set_or_stop(dir, outputs);
    // Freed after the set is written, because the writer of start.wts reads n.
    free_start_weights(n);

    tell_constant_columns(d, desc, minimum, maximum);
    // The count for test.pat is the one to tell, as its rows had no part in setting the ranges.
    tell_clipped(names[1], clipped);
    tell_prepared(s, dir, names, d, desc);
    if (std::fflush(stdout) != 0)
        return 1;
    return 0;
}
