#include "netprep.h"

#include <cstdlib>

#include "network.h"
#include "output_file.h"
#include "program_name.h"
#include "run_defaults.h"
#include "shell_word.h"
#include "start_weights.h"
#include "text_write.h"
#include "weight_file.h"

namespace {

const char* const OUTPUT_NAMES[] = {"train.pat", "test.pat", "start.wts", "train.run", "prep.txt"};

const char* delimiter_name(char c)
{
    return c == '\t' ? "tab" : c == ';' ? ";" : ",";
}

// The notices of a reading: rows dropped, a sample.
void tell_reading(const prep_data& d, const prep_settings& s)
{
    const char* p = program_name().c_str();
    if (d.dropped > 0)
        std::fprintf(stderr, "%s: %s: %s with an empty or NA cell dropped\n", p, d.file.c_str(),
                     plural(d.dropped, "row", "rows").c_str());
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

std::FILE* open_input(const std::string& name)
{
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr)
        stop_on_file("open", name);
    return f;
}

void read_or_stop(std::FILE* f, const std::string& name, const prep_settings& s, const prep_description* known,
                  prep_data& d)
{
    std::string message;
    const bool ok = read_prep_data(f, name, s, known, d, message);
    const bool read_failed = std::ferror(f) != 0;
    std::fclose(f);
    // Said also before a failure, which it may explain (a decimal comma).
    if (d.delimiter_found && d.delimiter != ',')
        std::fprintf(stderr, "%s: %s: cells separated by %s (found in the first row)\n", program_name().c_str(),
                     name.c_str(), d.delimiter == ';' ? "semicolons" : "tabs");
    if (!ok) {
        if (read_failed || message.empty())
            stop_on_file("read", name);
        stop_with(message);
    }
}

void refuse_over_input(const std::vector<std::string>& outputs, const std::string& input, const char* what)
{
    for (const std::string& o : outputs)
        if (same_regular_file(o, input))
            stop_with("the output " + o + " is the same file as the " + what + " " + input);
}

}  // namespace

// netprep -p: new rows prepared as prep.txt says.
int prepare_new_rows(const prep_settings& s, const std::string& data_name, const std::string& pattern_name)
{
    const prep_description known = read_prep_file_or_stop(s.prep_file, "");
    refuse_over_input({pattern_name}, data_name, "data");
    refuse_over_input({pattern_name}, s.prep_file, "description");

    prep_data d;
    read_or_stop(open_input(data_name), data_name, s, &known, d);
    tell_reading(d, s);
    if (d.label_column < 0)
        std::fprintf(stderr, "%s: %s: no label column %s: every target is 0\n", program_name().c_str(),
                     data_name.c_str(), quoted_text(known.label_name).c_str());
    std::vector<double> minimum, maximum;
    for (const prep_input& in : known.inputs) {
        minimum.push_back(in.minimum);
        maximum.push_back(in.maximum);
    }
    long clipped = 0;
    const int noutputs = static_cast<int>(known.classes.size());
    output_set o;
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
    desc.rows = static_cast<int>(prep_rows(d));
    desc.training = split.training;
    desc.held_out = split.held;
    desc.held_out_fraction = s.held_out_fraction;
    desc.seed = s.seed;
    for (std::size_t i = 0; i < d.input_columns.size(); ++i) {
        const std::size_t c = static_cast<std::size_t>(d.input_columns[i]);
        desc.inputs.push_back({static_cast<int>(c) + 1, d.names[c], minimum[i], maximum[i]});
    }
    desc.label_column = d.label_column + 1;
    desc.label_name = d.names[static_cast<std::size_t>(d.label_column)];
    for (std::size_t k = 0; k < d.class_names.size(); ++k)
        desc.classes.push_back({d.class_names[k], split.training_per_class[k], split.held_out_per_class[k]});
    const int ninputs = static_cast<int>(desc.inputs.size()), noutputs = static_cast<int>(desc.classes.size());
    desc.nhidden = s.nhidden > 0 ? s.nhidden : default_hidden_units(ninputs, noutputs);
    desc.eta = default_eta(split.training, ninputs);
    desc.alpha = DEFAULT_ALPHA;
    desc.niterations = default_iterations(split.training, ninputs, desc.nhidden, noutputs);
    desc.error_goal = default_error_goal(noutputs);
    return desc;
}

// The network's three counts, inputs, hidden units and outputs, joined by
// between.
std::string network_shape(const prep_description& desc, const char* between)
{
    return std::to_string(desc.inputs.size()) + between + std::to_string(desc.nhidden) + between +
           std::to_string(desc.classes.size());
}

// train.run: training on train.pat, then a test on test.pat.
std::string run_file_text(const prep_description& desc)
{
    const std::string shape = network_shape(desc, " ");
    std::string text = "2\n";
    text += "res1.out err1.out train.pat start.wts train1.wts " + std::to_string(desc.training) + " " +
            std::to_string(desc.niterations) + " " + shape + " " + g_text(desc.eta) + " " + g_text(desc.alpha) + "\n";
    text +=
        "res2.out err2.out test.pat train1.wts train2.wts " + std::to_string(desc.held_out) + " 1 " + shape + " 0 0\n";
    return text;
}

// The notice of the inputs that are the same in every training row.
void tell_constant_columns(const prep_data& d, const prep_description& desc, const std::vector<double>& minimum,
                           const std::vector<double>& maximum)
{
    std::vector<std::size_t> constant;
    for (std::size_t i = 0; i < d.input_columns.size(); ++i)
        if (!(maximum[i] > minimum[i]))
            constant.push_back(i);
    if (constant.empty())
        return;
    std::string columns;
    for (std::size_t j = 0; j < constant.size() && j < MAX_NAMED_COLUMNS; ++j) {
        const prep_input& in = desc.inputs[constant[j]];
        columns += (j == 0 ? "" : ", ") + std::to_string(in.column);
        if (!in.name.empty())
            columns += " (" + printable_text(in.name) + ")";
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
    const std::string label = printable_text(d.names[static_cast<std::size_t>(d.label_column)]);
    const int noutputs = static_cast<int>(d.class_names.size());
    std::printf("%s: %s, %zu input columns, label %s with %d classes\n", d.file.c_str(),
                plural(static_cast<long>(prep_rows(d)), "row", "rows").c_str(), d.input_columns.size(), label.c_str(),
                noutputs);
    std::printf("%s: %d training patterns; %s: %d held out (seed %ju)\n", names[0].c_str(), desc.training,
                names[1].c_str(), desc.held_out, static_cast<uintmax_t>(s.seed));
    std::printf("%s: a %s network (netinit -s%ju %s)\n", names[2].c_str(), network_shape(desc, "-").c_str(),
                static_cast<uintmax_t>(s.seed), network_shape(desc, " ").c_str());
    std::printf("%s: at most %d iterations, eta %s, alpha %s, then a test on test.pat\n", names[3].c_str(),
                desc.niterations, g_text(desc.eta).c_str(), g_text(desc.alpha).c_str());
    std::printf("Next:\n    cd %s\n    nettrain -d%s train.run\n    netscore -cprep.txt res2.out test.pat %zu %d\n",
                shell_word(dir).c_str(), g_text(desc.error_goal).c_str(), desc.inputs.size(), noutputs);
}

}  // namespace

int prepare_data(const prep_settings& s, const std::string& data_name, const std::string& dir)
{
    std::vector<std::string> names;
    for (const char* n : OUTPUT_NAMES)
        names.push_back(in_dir(dir, n));
    refuse_over_input(names, data_name, "data");

    prep_data d;
    read_or_stop(open_input(data_name), data_name, s, nullptr, d);
    tell_reading(d, s);
    const int noutputs = static_cast<int>(d.class_names.size());
    if (noutputs < 2)
        stop_with(d.file + ": the label column " + printable_text(d.names[static_cast<std::size_t>(d.label_column)]) +
                  " holds a single class, " + shown_cell(d.class_names.empty() ? std::string() : d.class_names[0]) +
                  ": there is nothing to tell apart");

    std::string message;
    prep_split split;
    if (!split_prep_data(d, s.held_out_fraction, s.seed, split, message))
        stop_with(message);
    std::vector<double> minimum, maximum;
    input_ranges(d, split, minimum, maximum);
    const prep_description desc = describe_preparation(s, data_name, d, split, minimum, maximum);
    const std::string run_text = run_file_text(desc);

    network n;
    n.ninputs = static_cast<int16_t>(desc.inputs.size());
    n.nhidden = static_cast<int16_t>(desc.nhidden);
    n.noutputs = static_cast<int16_t>(noutputs);
    make_start_weights(n, s.seed, 0.0f);

    long clipped_training = 0, clipped = 0;
    output_set o;
    if (!make_directories(dir, o, message)) {
        abandon_outputs(o);
        stop_with(message);
    }
    write_or_stop(o, names, [&](std::size_t i, std::FILE* out) {
        switch (i) {
        case 0:
            return write_patterns(out, d, &split.held_out, 0, minimum, maximum, noutputs, clipped_training);
        case 1:
            return write_patterns(out, d, &split.held_out, 1, minimum, maximum, noutputs, clipped);
        case 2:
            return write_weight_file(out, n);
        case 3:
            return std::fputs(run_text.c_str(), out) >= 0;
        default:
            return std::fputs(prep_text(desc).c_str(), out) >= 0;
        }
    });
    free_start_weights(n);

    tell_constant_columns(d, desc, minimum, maximum);
    tell_clipped(names[1], clipped);
    tell_prepared(s, dir, names, d, desc);
    if (std::fflush(stdout) != 0)
        return 1;
    return 0;
}
