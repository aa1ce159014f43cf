/*
 * Turns the rows of a new CSV file into lines of predictions, using a network rebuilt from its
 * weight file. The description is read first, because it gives the numbers of inputs and outputs
 * that the weights have to fit; the buffers are then sized once, and the rows are streamed. Each
 * row passes through predict_row, which scales it, runs the forward pass and appends one line to
 * the writer's text. The predicting struct holds what the rows share: description, network,
 * buffers and the count of lines. Errors end the program through stop_with or stop_on_file.
 */
#include "netpredict.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "epoch.h"
#include "matrix.h"
#include "netprep.h"
#include "network.h"
#include "option_scan.h"
#include "output_file.h"
#include "prep_rows.h"
#include "prep_split.h"
#include "program_info.h"
#include "program_name.h"
#include "text_read.h"
#include "text_write.h"

namespace {

// The help text alone: a new option also needs an entry in SCANNED_OPTIONS and a branch in
// read_command_line.
const option_help OPTIONS[] = {
    {"-oOUT.csv", "write the predictions to OUT.csv, replaced whole (default: the standard output)"},
    {"-dD", "cells separated by D: , ; or tab (default: found in the first row)"},
    {"--missing=skip", "leave out the rows with a missing or bad cell instead of stopping"},
    {"--na=LIST", "missing values besides the empty cell, split by commas (default NA)"},
    {"--decimal-comma", "read 0,5 as a half; cells separated by ; unless -d is given"},
};

// The last field says whether the option takes a value. An option without a branch of its own in
// read_command_line falls through to the one that answers --help and --version.
const option_spec SCANNED_OPTIONS[] = {
    {'o', nullptr, true},        {'d', nullptr, true}, {0, "missing", true},  {0, "na", true},
    {0, "decimal-comma", false}, {0, "help", false},   {0, "version", false},
};

void usage(std::FILE* out, bool help)
{
    std::fprintf(out, "Usage:  %s [-oOUT.csv] [options] prep.txt weights new.csv\n", program_name().c_str());
    std::fputs("   predicts the class or the numeric targets of every row of new.csv\n", out);
    print_option_list(out, OPTIONS, help, true);
}

struct predict_settings {
    prep_settings rows;  // -d, --missing=skip
    std::string output;  // -o; empty: the standard output
    // The operands in the order given, which netpredict_main takes as prep.txt, the weights and
    // the new data.
    std::vector<std::string> names;
};

// Reads the command line; ends the program on a bad option, and returns
// false when it answered --help or --version.
bool read_command_line(int argc, char** argv, predict_settings& s)
{
    option_scanner scan = start_option_scan(argc, argv, SCANNED_OPTIONS);
    for (scan_step step = next_option(scan); step != SCAN_END; step = next_option(scan)) {
        if (step == SCAN_OPERAND) {
            s.names.emplace_back(scan.operand);
            continue;
        }
        // A missing value is let through here so that the branches below can refuse it in their
        // own words, as -o does: it arrives as an empty v.
        if (step != SCAN_OPTION && step != SCAN_MISSING_VALUE)
            std::exit(refuse_option(scan, step, usage));
        const std::string v = scan.value != nullptr ? scan.value : "";
        if (scan.option->letter == 'o') {
            if (v.empty())
                stop_with(scan.shown + ": the file to write must follow the letter");
            s.output = v;
        } else if (scan.option->letter == 'd') {
            // A tab may be given as the word tab, as the character itself or as a backslash and a
            // t. Zero stands for anything else and is refused at once, since further on a
            // delimiter of 0 means that none was given and the first row decides.
            s.rows.delimiter = v == "," ? ',' : v == ";" ? ';' : v == "tab" || v == "\t" || v == "\\t" ? '\t' : 0;
            if (s.rows.delimiter == 0)
                stop_with(scan.shown + ": the delimiter must be , ; or tab");
        } else if (scan.option->name != nullptr && std::strcmp(scan.option->name, "missing") == 0) {
            if (v != "skip")
                stop_with(scan.shown + ": what to do with rows that cannot be read must be skip");
            s.rows.skip_unreadable = true;
        } else if (scan.option->name != nullptr && std::strcmp(scan.option->name, "na") == 0) {
            s.rows.missing_words = split_words(v.c_str());
        } else if (scan.option->name != nullptr && std::strcmp(scan.option->name, "decimal-comma") == 0) {
            s.rows.decimal_comma = true;
        } else {
            // What is left of SCANNED_OPTIONS is --help and --version. False makes netpredict_main
            // return 0 without touching a file.
            answer_info(info_option_of(scan.shown.c_str()), "netpredict", usage);
            return false;
        }
    }
    if (s.names.size() != 3) {
        usage(stderr, false);
        std::exit(1);
    }
    return true;
}

// The weights of a trained network for the description's inputs and
// outputs: every value of the file read as nettrain reads it, the hidden
// units found from their number. Ends the program when the file cannot be
// read or holds no such network.
void read_trained_weights(const std::string& name, const prep_description& desc, network& n)
{
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr)
        stop_on_file("open", name);
    text_source src;
    open_text_source(src, f);
    std::vector<float> values;
    float x = 0.0f;
    while (scan_real(src, x))
        values.push_back(x);
    // scan_real stops both at the end and at a word that is no number; whether anything but blanks
    // remains tells the two apart.
    const bool ended = !skip_text_space(src);
    // The stream's error flag has to be read before fclose, and it is judged before the count:
    // values cut short by a failed read would otherwise be reported as a wrong number of weights.
    const bool failed = text_read_failed(src) || std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        stop_on_file("read", name);
    const long ni = static_cast<long>(desc.inputs.size()), no = prep_outputs(desc);
    const long count = static_cast<long>(values.size());
    if (!ended)
        stop_with(name + ": value " + std::to_string(count + 1) + " is not a number: not a weight file");
    // nhidden x (ninputs + 1) + noutputs x (nhidden + 1) values.
    const long nh = (count - no) / (ni + 1 + no);
    // Solving the sum above for nhidden divides with truncation, so the product is checked again.
    // With 4 inputs and 3 outputs, 43 values give (43 - 3) / 8 = 5 hidden units, and 5 x 8 + 3 is
    // 43; 44 values also give 5 but fail the check. The last test keeps nhidden + 1, the length of
    // a row of out_w, within MAX_BLOCK_ELEMENTS.
    if (count < no || nh < 1 || nh * (ni + 1 + no) + no != count || nh > MAX_BLOCK_ELEMENTS - 1)
        stop_with(name + ": " + std::to_string(count) + " weights, which no network of " + std::to_string(ni) +
                  " inputs and " + std::to_string(no) + " outputs has");
    n.ninputs = static_cast<int16_t>(ni);
    n.nhidden = static_cast<int16_t>(nh);
    n.noutputs = static_cast<int16_t>(no);
    // One row per receiving unit, with one weight more than the units that feed it.
    // netpredict_main frees both matrices by these row counts.
    alloc_matrix(n.hidden_w, n.nhidden, n.ninputs + 1);
    alloc_matrix(n.out_w, n.noutputs, n.nhidden + 1);
    // The file holds the hidden layer's rows first, then the output layer's. The check of the
    // count above makes v end exactly at values.size(), so neither loop can read past the end.
    std::size_t v = 0;
    for (int j = 0; j < n.nhidden; ++j)
        for (int i = 0; i <= n.ninputs; ++i)
            n.hidden_w[j][i] = values[v++];
    for (int k = 0; k < n.noutputs; ++k)
        for (int j = 0; j <= n.nhidden; ++j)
            n.out_w[k][j] = values[v++];
}

// A cell of the output: quoted when it holds a comma, a quote, a line end
// or blanks at an end, as CSV readers expect.
void append_csv_cell(std::string& out, const std::string& cell)
{
    // The test for empty comes before front and back, which are undefined on an empty string; an
    // empty cell is written as nothing.
    const bool quote =
        cell.find_first_of(",\"\r\n") != std::string::npos ||
        (!cell.empty() && (cell.front() == ' ' || cell.back() == ' ' || cell.front() == '\t' || cell.back() == '\t'));
    if (!quote) {
        out += cell;
        return;
    }
    out.push_back('"');
    // A quote inside the cell is doubled, so a"b becomes "a""b".
    for (const char c : cell) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

// The columns must match what predict_row appends. With classes a and b the header is
// row,class,output,a,b: the winner's name and output, then the outputs in the order of
// desc.classes. With numeric targets there is one column per target.
std::string header_line(const prep_description& desc)
{
    std::string out = "row";
    if (desc.targets.empty()) {
        out += ",class,output";
        for (const prep_class& c : desc.classes) {
            out.push_back(',');
            append_csv_cell(out, c.name);
        }
    } else {
        for (const prep_target& t : desc.targets) {
            out.push_back(',');
            append_csv_cell(out, t.name);
        }
    }
    out.push_back('\n');
    return out;
}

// The state of one prediction.
struct predicting {
    // Borrowed: the description has to outlive the rows.
    const prep_description* desc = nullptr;
    network n;
    // Inputs, hidden units and outputs, sized in netpredict_main to the network's counts and
    // overwritten by each row.
    std::vector<float> x, h, o;
    std::string text;  // an input's value as a pattern file holds it
    text_writer w;
    long written = 0;
};

// One row: its inputs scaled and rounded as netprep writes them into a
// pattern file and nettrain reads them back, the forward pass, the line.
void predict_row(predicting& p, long row, const double* values)
{
    const prep_description& desc = *p.desc;
    for (std::size_t i = 0; i < desc.inputs.size(); ++i) {
        bool clipped = false;
        // append_g adds to the string, so the last input's digits must go first.
        p.text.clear();
        append_g(p.text, scale_value(values[i], desc.inputs[i].minimum, desc.inputs[i].maximum, clipped));
        // The detour through text is deliberate: p.x[i] becomes the float that the rounded digits
        // stand for. Converting the scaled double directly could differ in the last bits from what
        // the network was trained on.
        std::from_chars(p.text.data(), p.text.data() + p.text.size(), p.x[i]);
    }
    forward_pass(p.n, p.x.data(), p.h.data(), p.o.data());
    std::string& out = p.w.out;
    // A 64-bit number takes at most 20 characters with its sign. to_chars writes no terminating
    // zero, so the length comes from the pointer it returns.
    char number[24];
    out.append(number, std::to_chars(number, number + sizeof number, row).ptr);
    if (desc.targets.empty()) {
        // Output k belongs to class k of the description. The strict comparison lets the first of
        // equal outputs win: 0.2, 0.7, 0.7 picks index 1.
        std::size_t best = 0;
        for (std::size_t k = 1; k < p.o.size(); ++k)
            if (p.o[k] > p.o[best])
                best = k;
        out.push_back(',');
        append_csv_cell(out, desc.classes[best].name);
        out.push_back(',');
        append_f(out, static_cast<double>(p.o[best]));
        for (const float v : p.o) {
            out.push_back(',');
            append_f(out, static_cast<double>(v));
        }
    } else {
        for (std::size_t k = 0; k < p.o.size(); ++k) {
            char text[40];
            // The network's output lies on the scale of the training targets; this takes it back
            // to the target's own units before printing.
            const double y = unscale_target(static_cast<double>(p.o[k]), desc.targets[k], desc);
            out.push_back(',');
            out.append(text, static_cast<std::size_t>(std::snprintf(text, sizeof text, "%.7g", y)));
        }
    }
    out.push_back('\n');
    write_full_chunk(p.w);
    ++p.written;
}

}  // namespace

int netpredict_main(int argc, char** argv)
{
    set_program_name(argc > 0 ? argv[0] : nullptr, "netpredict");
    predict_settings s;
    if (!read_command_line(argc, argv, s))
        return 0;
    const std::string& prep_name = s.names[0];
    const std::string& weights_name = s.names[1];
    const std::string& data_name = s.names[2];
    s.rows.prep_file = prep_name;
    // Done before the output is begun, since writing over the description, the weights or the data
    // would destroy an input.
    if (!s.output.empty())
        for (const std::string& input : s.names)
            if (same_regular_file(s.output, input))
                stop_with("the output " + s.output + " is the same file as the input " + input);

    predicting p;
    const prep_description desc = read_prep_file_or_stop(prep_name, "");
    p.desc = &desc;
    read_trained_weights(weights_name, desc, p.n);
    p.x.assign(desc.inputs.size(), 0.0f);
    p.h.assign(static_cast<std::size_t>(p.n.nhidden), 0.0f);
    p.o.assign(static_cast<std::size_t>(p.n.noutputs), 0.0f);

    std::FILE* in = std::fopen(data_name.c_str(), "rb");
    if (in == nullptr)
        stop_on_file("open", data_name);
    // The output is begun after the three inputs have been opened, so a wrong name among them ends
    // the program before an output exists.
    output_file out;
    std::FILE* stream = stdout;
    if (!s.output.empty()) {
        stream = begin_output_file(out, s.output);
        if (stream == nullptr)
            stop_on_file("write", s.output);
    }
    start_text_writer(p.w, stream);
    // The header is the first text in the writer's buffer; predict_row appends the rows behind it.
    p.w.out = header_line(desc);

    prep_data d;
    std::string message;
    const bool ok = stream_prep_rows(
        in, data_name, s.rows, desc, d,
        [&](long row, const double* values, std::string&) {
            // No row is refused here, so the callback returns true throughout and leaves its
            // string argument alone.
            predict_row(p, row, values);
            return true;
        },
        message);
    // Asked before fclose, after which the stream may not be used.
    const bool read_failed = std::ferror(in) != 0;
    std::fclose(in);
    const char* prog = program_name().c_str();
    if (d.delimiter_found && d.delimiter != ',')
        std::fprintf(stderr, "%s: %s: cells separated by %s (found in the first row)\n", prog, data_name.c_str(),
                     d.delimiter == ';' ? "semicolons" : "tabs");
    if (!ok) {
        // Rows before the failure may already be written, so the output is given up rather than
        // left as a partial set of predictions.
        discard_output_file(out);
        if (read_failed || message.empty())
            stop_on_file("read", data_name);
        stop_with(message);
    }
    const bool written = finish_text_writer(p.w);
    // Standard output needs a flush as well, because a full disk or a closed pipe may show up only
    // when the buffered text goes out.
    if (s.output.empty() ? (!written || std::fflush(stdout) != 0) : !(finish_output_file(out) && written)) {
        if (s.output.empty())
            stop_with("can't write the predictions to the standard output");
        stop_on_file("write", s.output);
    }
    if (d.skipped > 0) {
        for (const std::string& why : d.skipped_notes)
            std::fprintf(stderr, "%s: %s: left out\n", prog, why.c_str());
        std::fprintf(stderr, "%s: %s: %s that could not be read left out (--missing=skip)\n", prog, data_name.c_str(),
                     plural(d.skipped, "row", "rows").c_str());
    }
    // Said only with -o: without it the line would land among the predictions on the standard
    // output.
    if (!s.output.empty())
        std::printf("%s: %s of %s\n", s.output.c_str(), plural(p.written, "prediction", "predictions").c_str(),
                    data_name.c_str());
    free_matrix(p.n.hidden_w, p.n.nhidden);
    free_matrix(p.n.out_w, p.n.noutputs);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
