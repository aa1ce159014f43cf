// netprep's command line: its options, their values and the usage text.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "netprep.h"
#include "option_scan.h"
#include "option_value.h"
#include "program_info.h"
#include "program_name.h"

namespace {

// The sample's line, its limit from the constant.
const std::string SAMPLE_HELP = "take a seeded sample of N rows (1 to " + std::to_string(MAX_PREP_ROWS) + ")";

// SAMPLE_HELP has to be defined above this table: its c_str() is taken while the table is
// initialized, and definitions in one file are initialized in order. This table only feeds the
// usage text; what the scanner accepts stands in SCANNED_OPTIONS, so a new option needs a line in
// both.
const option_help OPTIONS[] = {
    {"-tF", "hold out the fraction F of the rows for testing (default 0.2)"},
    {"-sSEED", "seed of the split, the sample and the start weights (default 1)"},
    {"-lCOLUMN", "the label column, by name or number from 1 (default the last)"},
    {"-xCOLUMN", "leave a column out (may be given again)"},
    {"-hN", "hidden units (default sqrt(inputs x classes), at least 16)"},
    {"-mN", SAMPLE_HELP.c_str()},
    {"-dD", "cells separated by D: , ; or tab (default: found in the first row)"},
    {"--missing=drop", "drop the rows with an empty or NA cell"},
    {"--na=LIST", "missing values besides the empty cell, split by commas (default NA)"},
    {"--decimal-comma", "read 0,5 as a half; cells separated by ; unless -d is given"},
    {"--regression", "numeric targets: each -lCOLUMN (default the last) a value to predict"},
    {"-pFILE", "prepare new rows as FILE (a prep.txt) says"},
};

// Handed as a function to answer_info and refuse_option, so its parameters have to suit both. The
// second form lists just the options that netprep_main lets through together with -p.
void usage(std::FILE* out, bool help)
{
    const char* p = program_name().c_str();
    std::fprintf(out, "Usage:  %s [options] data.csv dir\n", p);
    std::fprintf(out,
                 "        %s -pdir/prep.txt [-mN -sSEED -dD --missing=drop --na=LIST --decimal-comma]\n"
                 "            new.csv new.pat\n",
                 p);
    print_option_list(out, OPTIONS, help, true);
}

// An option's value that cannot be used: a message and status 1.
void check_value(bool ok, const std::string& shown, const std::string& what)
{
    if (!ok)
        stop_with(shown + ": " + what);
}

// Letter (0 for a long option), long name (null for a short one), and whether a value is taken. A
// new entry also needs its own branch in read_option: there a long option without one is read as
// --missing, and a letter without one as -p.
const option_spec SCANNED_OPTIONS[] = {
    {'t', nullptr, true}, {'s', nullptr, true},  {'l', nullptr, true},        {'x', nullptr, true},
    {'h', nullptr, true}, {'m', nullptr, true},  {'d', nullptr, true},        {'p', nullptr, true},
    {0, "missing", true}, {0, "na", true},       {0, "decimal-comma", false}, {0, "regression", false},
    {0, "help", false},   {0, "version", false},
};

bool is_regression(const option_spec& o)
{
    // The letter is tested first because short options have a null name, which strcmp must not be
    // given.
    return o.letter == 0 && std::strcmp(o.name, "regression") == 0;
}

}  // namespace

// " ?, NA,,n/a" gives "?", "NA" and "n/a": the piece between the two adjoining commas is empty and
// is dropped.
std::vector<std::string> split_words(const char* list)
{
    std::vector<std::string> words;
    const std::string_view v(list);
    if (v.empty())
        return words;
    for (std::size_t from = 0;;) {
        // Without a further comma find gives npos, held here to the list's length, so that the
        // last word ends where the list does.
        const std::size_t comma = std::min(v.find(',', from), v.size());
        std::string_view w = v.substr(from, comma - from);
        while (!w.empty() && (w.front() == ' ' || w.front() == '\t'))
            w.remove_prefix(1);
        while (!w.empty() && (w.back() == ' ' || w.back() == '\t'))
            w.remove_suffix(1);
        if (!w.empty())
            words.emplace_back(w);
        if (comma == v.size())
            return words;
        // At most the list's length, which substr still accepts: "NA," goes round once more with
        // an empty piece and then returns.
        from = comma + 1;
    }
}

namespace {

bool is_info_option(const option_spec& o)
{
    return o.name != nullptr && (std::strcmp(o.name, "help") == 0 || std::strcmp(o.name, "version") == 0);
}

// Reads one option and its value (v; empty when none followed) into s;
// shown is the option as messages give it. A value that cannot be used
// ends the program.
void read_option(const option_spec& o, const char* v, const std::string& shown, prep_settings& s, bool& split_options)
{
    long n = 0;
    double x = 0.0;
    if (is_regression(o)) {
        s.regression = true;
        // Marks an option that goes with preparing a whole data set; netprep_main refuses these
        // with -p once every argument is read.
        split_options = true;
        return;
    }
    if (o.letter == 0 && std::strcmp(o.name, "decimal-comma") == 0) {
        s.decimal_comma = true;
        return;
    }
    if (o.letter == 0 && std::strcmp(o.name, "na") == 0) {
        // Replaces the list, so a second --na overrides the first, and an empty one leaves the
        // empty cell as the one missing value.
        s.missing_words = split_words(v);
        return;
    }
    // What is left without a letter is --missing, since netprep_main answers --help and --version
    // before it calls this.
    if (o.letter == 0) {
        // --missing
        check_value(std::strcmp(v, "drop") == 0, shown,
                    "what to do with rows that have an empty or NA cell must be drop");
        s.drop_missing = true;
        return;
    }
    switch (o.letter) {
    case 't':
        // Both ends are excluded, and a NaN would fail the comparisons too. The field is set after
        // the check, which does not return for a bad value.
        check_value(parse_real_number(v, x) && x > 0.0 && x < 1.0, shown,
                    "the held-out fraction must be a number above 0 and below 1");
        s.held_out_fraction = x;
        split_options = true;
        return;
    case 's':
        check_value(parse_seed(v, s.seed), shown, "the seed must be a whole number from 0 to 18446744073709551615");
        return;
    case 'l':
        check_value(*v != '\0', shown, "the label column must follow the letter, as a name or a number");
        // Kept in two ways because --regression may still follow: without it the label is used,
        // where the last -l wins; with it every entry of targets is.
        s.label = v;
        s.targets.emplace_back(v);
        split_options = true;
        return;
    case 'x':
        check_value(*v != '\0', shown, "the column to leave out must follow the letter, as a name or a number");
        s.left_out.emplace_back(v);
        split_options = true;
        return;
    case 'h':
        check_value(parse_whole_number(v, n) && n >= 1 && n <= MAX_PREP_INPUTS, shown,
                    "the hidden units must be a whole number from 1 to " + std::to_string(MAX_PREP_INPUTS));
        s.nhidden = static_cast<int>(n);
        split_options = true;
        return;
    case 'm':
        // 0 is refused because a sample of 0 means elsewhere that none is taken. The upper limit
        // is checked before the value is narrowed to int.
        check_value(parse_whole_number(v, n) && n >= 1 && n <= MAX_PREP_ROWS, shown,
                    "the sample must be a whole number of rows from 1 to " + std::to_string(MAX_PREP_ROWS));
        s.sample = static_cast<int>(n);
        return;
    case 'd': {
        const std::string d = v;
        // A tab may come as the word, as the character itself, or as a backslash and a t that the
        // shell left alone. Anything else gives 0, which is refused here, though in the settings 0
        // stands for a delimiter still to be found.
        s.delimiter = d == "," ? ',' : d == ";" ? ';' : d == "tab" || d == "\t" || d == "\\t" ? '\t' : 0;
        check_value(s.delimiter != 0, shown, "the delimiter must be , ; or tab");
        return;
    }
    default:  // 'p'
        check_value(*v != '\0', shown, "the prep.txt to use must follow the letter");
        s.prep_file = v;
        return;
    }
}

}  // namespace

int netprep_main(int argc, char** argv)
{
    set_program_name(argc > 0 ? argv[0] : nullptr, "netprep");
    prep_settings s;
    std::vector<std::string> names;
    bool split_options = false;
    option_scanner scan = start_option_scan(argc, argv, SCANNED_OPTIONS);
    for (scan_step step = next_option(scan); step != SCAN_END; step = next_option(scan)) {
        if (step == SCAN_OPERAND) {
            names.emplace_back(scan.operand);
        } else if (step == SCAN_OPTION && is_info_option(*scan.option)) {
            answer_info(info_option_of(scan.shown.c_str()), "netprep", usage);
            return 0;
        } else if (step == SCAN_OPTION || step == SCAN_MISSING_VALUE) {
            // A missing value is passed as an empty one, so -l alone gets the message about its
            // own value rather than a general refusal.
            read_option(*scan.option, scan.value != nullptr ? scan.value : "", scan.shown, s, split_options);
        } else {
            return refuse_option(scan, step, usage);
        }
    }
    if (names.size() != 2) {
        usage(stderr, false);
        return 1;
    }
    // Decided after the scan, so -p works wherever it stands among the arguments. The two names
    // are then the new rows and the pattern file, otherwise the data and the directory.
    if (!s.prep_file.empty()) {
        if (split_options)
            stop_with(s.regression ? "--regression has no meaning with -p: prep.txt says what was chosen"
                                   : "-t, -l, -x and -h have no meaning with -p: prep.txt says what was chosen");
        return prepare_new_rows(s, names[0], names[1]);
    }
    return prepare_data(s, names[0], names[1]);
}
