/*
 * Turns netsweep's command line into the settings of a sweep, in two stages that share one
 * sweep_options. read_options checks each option and the combinations of them and reads the lists;
 * sweep_settings_of then looks at the directory, counts the patterns and fills in what was not
 * given from prep.txt and the training defaults. The second stage relies on what the first has
 * refused, such as -k0 without validation patterns, so the order is fixed. Bad input ends the
 * program with a message that names the option or file, so neither returns a failure to its
 * caller.
 */
#include "sweep_options.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "matrix.h"
#include "option_scan.h"
#include "option_value.h"
#include "output_file.h"
#include "prep_file.h"
#include "program_info.h"
#include "program_name.h"
#include "run_defaults.h"
#include "run_sequence.h"
#include "sweep_files.h"
#include "text_write.h"

namespace {

// The learning rates of a sweep not given any: netprep's rule times these.
constexpr double DEFAULT_ETA_FACTORS[] = {0.25, 0.5, 1.0, 2.0, 4.0};
// MOST_SEEDS, MOST_JOBS_AT_ONCE and MOST_FOLDS bound single options. MOST_JOBS bounds the product
// of the whole grid and is checked last, in sweep_settings_of, once the length of every list is
// known.
constexpr long MOST_SEEDS = 10000;
constexpr long MOST_JOBS = 1000000;
constexpr long MOST_JOBS_AT_ONCE = 100000;
constexpr long MOST_FOLDS = 100;

// Help text only: parsing goes by SCANNED_OPTIONS, so a new letter needs an entry in both tables
// and a branch in read_options.
const option_help OPTIONS[] = {
    {"-rLIST", "weight-change rules, of bp, adam and rprop, as nettrain -r (default prep.txt's, else bp)"},
    {"-xLIST", "errors, of mse and ce, as nettrain -x (default prep.txt's, else each rule's own)"},
    {"-eLIST", "learning rates, such as -e0.01,0.03,0.1 (default each rule's own x 0.25 .. 4)"},
    {"-aLIST", "momentum factors (default each rule's own: 0.9, 0 for rprop)"},
    {"-hLIST", "hidden units (default netprep's rule)"},
    {"-sN", "start weights of the seeds 1 to N for each (default 3)"},
    {"-iN", "iterations of each training (default netprep's rule)"},
    {"-dF", "error goal of each training, as nettrain -d (default netprep's rule)"},
    {"-jN", "jobs at a time (default the processors; with -S each machine's)"},
    {"-SFILE", "run the jobs on the machines of an sshlogin file (parallel --sshloginfile)"},
    {"-kN", "choose by N-fold cross-validation on the training patterns (default 5; 0: by -v)"},
    {"-tFILE", "training patterns (default dir/train.pat)"},
    {"-vFILE", "with -k0: validation patterns to choose by instead of folds"},
    {"-TFILE", "held-out patterns, which score the chosen setting once (default dir/test.pat)"},
    {"-lI,K", "I inputs and K outputs in the patterns (default from dir/prep.txt)"},
    {"-oDIR", "the sweep's directory (default dir/sweep)"},
    {"-u", "run every job as a nettrain of its own, not in packs of jobs on the same patterns"},
    {"-n", "write the jobs (and jobs.txt for a batch scheduler), run none"},
    {"-c", "run no job: the table, the plot and the best of the jobs' files as they are"},
};

// Handed as a callback to refuse_option and answer_info as well as called directly, so its
// signature has to suit both.
void usage(std::FILE* out, bool help)
{
    std::fprintf(out, "Usage:  %s [options] dir\n", program_name().c_str());
    std::fputs("   trains a network for every combination of the lists in dir/sweep, through GNU parallel,\n"
               "   chooses the best by cross-validation on the training patterns, then trains it on them all\n"
               "   and scores it once on the held-out patterns: dir/sweep/summary.csv, dir/sweep/final.csv\n",
               out);
    print_option_list(out, OPTIONS, help, true);
}

// ---------------------------------------------------------------------------
// The lists.

enum value_kind { VALUE_ETA, VALUE_ALPHA };

// A list of reals: each item a finite decimal number that is a float within
// the kind's range, none given twice.
std::vector<float> real_list(const char* arg, const std::string& text, value_kind kind)
{
    // A string copy, so that the messages can be joined with + and a.substr(0, 2) can give the
    // bare option, such as "-e".
    const std::string a = arg;
    const char* what = kind == VALUE_ETA ? "learning rates" : "momentum factors";
    const std::vector<std::string> items = list_items(text);
    if (items.empty())
        stop_with(a + ": no " + what + " after the letter (a list such as " + a.substr(0, 2) +
                  (kind == VALUE_ETA ? "0.01,0.03,0.1)" : "0.5,0.9)"));
    std::vector<float> values;
    for (const std::string& item : items) {
        if (item.empty())
            stop_with(a + ": an empty item in the list");
        double x = 0.0;
        if (!parse_real_number(item.c_str(), x))
            stop_with(a + ": " + in_quotes(item) + " is not a number");
        // The range is checked on both the double and the float, because narrowing can move a
        // value out of it: 1e-50 is above 0 as a double but 0 as a float, so it is refused as a
        // learning rate. As a momentum factor it passes and becomes 0, while -1e-50 is refused
        // through x, since its float, -0, would compare as equal to 0.
        const float f = static_cast<float>(x);
        const bool in_range = kind == VALUE_ETA ? x > 0.0 && f > 0.0f && f <= FLT_MAX : x >= 0.0 && f <= FLT_MAX;
        if (!in_range)
            stop_with(a + ": the " + what +
                      (kind == VALUE_ETA ? " must be numbers above 0" : " must be numbers from 0 up") +
                      " (within single precision), not " + item);
        // Compared after narrowing, so two spellings of one float count as the same value: 0.1 and
        // 0.10, or 0.1 and 0.100000001. Letting both through would put the same jobs in the grid
        // twice.
        if (std::find(values.begin(), values.end(), f) != values.end())
            stop_with(a + ": " + item + " is in the list twice");
        values.push_back(f);
    }
    return values;
}

// A list of names, each one of the choices, none given twice.
std::vector<std::string> name_list(const char* arg, const char* what, const char* const* choices, std::size_t nchoices)
{
    const std::string a = arg;
    std::string all;
    // Joins the choices as a phrase for the messages: three give "bp, adam or rprop", two give
    // "mse or ce".
    for (std::size_t i = 0; i < nchoices; ++i)
        all += (i == 0 ? "" : i + 1 == nchoices ? " or " : ", ") + std::string(choices[i]);
    // Unlike real_list and hidden_list, which are handed the text after the letter, this one skips
    // the dash and the letter itself, so arg must hold at least those two characters.
    const std::vector<std::string> items = list_items(arg + 2);
    if (items.empty())
        stop_with(a + ": no " + what + " after the letter (a list of " + all + ")");
    std::vector<std::string> values;
    for (const std::string& item : items) {
        if (item.empty())
            stop_with(a + ": an empty item in the list");
        // The item is a std::string, so the search compares text and not pointers; the match is
        // exact, and "BP" is refused.
        if (std::find(choices, choices + nchoices, item) == choices + nchoices)
            stop_with(a + ": the " + what + " are " + all + ", not " + in_quotes(item));
        if (std::find(values.begin(), values.end(), item) != values.end())
            stop_with(a + ": " + item + " is in the list twice");
        values.push_back(item);
    }
    return values;
}

// Reads the items of -h in the order given, which the grid keeps. Each is range-checked as a long
// before it is narrowed to int, so a number too large for int can't wrap round into the accepted
// range.
std::vector<int> hidden_list(const char* arg, const std::string& text)
{
    const std::string a = arg;
    const std::vector<std::string> items = list_items(text);
    if (items.empty())
        stop_with(a + ": no hidden units after the letter (a list such as -h8,16,32)");
    std::vector<int> values;
    for (const std::string& item : items) {
        if (item.empty())
            stop_with(a + ": an empty item in the list");
        long v = 0;
        if (!parse_whole_number(item.c_str(), v) || v < 1 || v > MAX_BLOCK_ELEMENTS - 1)
            stop_with(a + ": the hidden units must be whole numbers from 1 to " +
                      std::to_string(MAX_BLOCK_ELEMENTS - 1) + ", not " + printable_text(item));
        if (std::find(values.begin(), values.end(), static_cast<int>(v)) != values.end())
            stop_with(a + ": " + item + " is in the list twice");
        values.push_back(static_cast<int>(v));
    }
    return values;
}

// The layer sizes -lI,K.
void read_sizes(const char* arg, sweep_options& o)
{
    // Exactly two items are wanted. The count is tested first in the condition below, so items[0]
    // and items[1] are touched only when they exist: "-l64" and "-l64,10,2" are refused before
    // anything is parsed.
    const std::vector<std::string> items = list_items(arg + 2);
    long i = 0, k = 0;
    if (items.size() != 2 || !parse_whole_number(items[0].c_str(), i) || !parse_whole_number(items[1].c_str(), k) ||
        i < 1 || i > MAX_BLOCK_ELEMENTS - 1 || k < 1 || k > MAX_BLOCK_ELEMENTS)
        stop_with(std::string(arg) + ": the sizes must be the inputs (1 to " + std::to_string(MAX_BLOCK_ELEMENTS - 1) +
                  ") and the outputs (1 to " + std::to_string(MAX_BLOCK_ELEMENTS) + "), such as -l64,10");
    // A ninputs other than 0 is what tells sweep_settings_of to leave prep.txt alone. With -l,
    // then, nothing is taken from that file: not its rule or error, nor whether its targets are
    // numeric.
    o.ninputs = static_cast<int>(i);
    o.noutputs = static_cast<int>(k);
}

// Reads the number attached to an option letter, both bounds included. The result is sure to be
// within them, which is what lets callers cast it to int when highest fits one.
long whole_option(const char* arg, long lowest, long highest, const char* what)
{
    long v = 0;
    if (!parse_whole_number(arg + 2, v) || v < lowest || v > highest)
        stop_with(std::string(arg) + ": " + what + " must be a whole number from " + std::to_string(lowest) + " to " +
                  std::to_string(highest));
    return v;
}

// Gives the text after the letter as it stands, without looking at the file system. Since an empty
// name is refused here, an empty string in sweep_options can later mean that the option was not
// given.
std::string name_option(const char* arg, const char* what)
{
    if (arg[2] == '\0')
        stop_with(std::string(arg) + ": " + what + " must follow the letter");
    return arg + 2;
}

// ---------------------------------------------------------------------------
// The input files.

// The layer sizes from prep.txt, when -l gave none.
void sizes_from_prep(sweep_options& o)
{
    const std::string name = in_dir(o.dir, "prep.txt");
    const prep_description d = read_prep_file_or_stop(
        name, ", which gives the numbers of inputs and outputs (or give them with -lNINPUTS,NOUTPUTS)");
    // Both counts are held as long until the range check below has passed, and only then narrowed
    // to int.
    const long ninputs = static_cast<long>(d.inputs.size());
    const long noutputs = prep_outputs(d);
    // Set before the check, because the message there uses it to choose between "numeric targets"
    // and "classes".
    o.numeric = !d.targets.empty();
    if (ninputs < 1 || ninputs > MAX_BLOCK_ELEMENTS - 1 || noutputs < 1 || noutputs > MAX_BLOCK_ELEMENTS)
        stop_with(name + ": " + std::to_string(ninputs) + " inputs and " + std::to_string(noutputs) +
                  (o.numeric ? " numeric targets" : " classes") + ", more than nettrain takes");
    o.ninputs = static_cast<int>(ninputs);
    o.noutputs = static_cast<int>(noutputs);
    // Kept as names and apart from o.rules and o.errors, so that sweep_settings_of can tell the
    // directory's own choice from what the user typed; empty names mean that prep.txt was not
    // read.
    o.prep_rule = rule_name(d.rule);
    o.prep_error = error_name(d.error);
}

// Each value of the list once, in the order of first appearance.
template <class T>
void add_once(std::vector<T>& list, const T& x)
{
    // The comparison is exact, also for floats, so two values merge only if they were rounded to
    // the same one.
    if (std::find(list.begin(), list.end(), x) == list.end())
        list.push_back(x);
}

// ---------------------------------------------------------------------------

const option_spec SCANNED_OPTIONS[] = {
    {'r', nullptr, true}, {'x', nullptr, true},  {'e', nullptr, true},  {'a', nullptr, true},  {'h', nullptr, true},
    {'s', nullptr, true}, {'i', nullptr, true},  {'d', nullptr, true},  {'j', nullptr, true},  {'S', nullptr, true},
    {'k', nullptr, true}, {'t', nullptr, true},  {'v', nullptr, true},  {'T', nullptr, true},  {'l', nullptr, true},
    {'o', nullptr, true}, {'u', nullptr, false}, {'n', nullptr, false}, {'c', nullptr, false}, {0, "help", false},
    {0, "version", false}};

}  // namespace

// Numbers, names and sizes are checked as they are met, but lists are only stored, so with a
// letter given twice the last list replaces the first whole: -e0.1 -e0.2 sweeps 0.2 alone. Rules
// that join two options wait until the loop has ended, so that the order on the command line
// doesn't matter.
void read_options(int argc, char** argv, sweep_options& o)
{
    std::vector<std::string> names;
    // The lists' options, the last of each letter as typed with the value
    // attached, read once the options are known to be well formed.
    std::string etas_arg, alphas_arg, hidden_arg, rules_arg, errors_arg;
    option_scanner scan = start_option_scan(argc, argv, SCANNED_OPTIONS);
    for (scan_step step = next_option(scan); step != SCAN_END; step = next_option(scan)) {
        if (step == SCAN_OPERAND) {
            names.emplace_back(scan.operand);
            continue;
        }
        // An option last on the line without its value is taken as given
        // with an empty one: each says what it wants.
        if (step != SCAN_OPTION && step != SCAN_MISSING_VALUE)
            std::exit(refuse_option(scan, step, usage));
        const char letter = scan.option->letter;
        const std::string& shown = scan.shown;
        const char* arg = shown.c_str();
        // Letter 0 marks the long options, help and version. They are answered at once, so nothing
        // after them on the line is looked at.
        if (letter == 0) {
            answer_info(info_option_of(arg), "netsweep", usage);
            std::exit(0);
        } else if (letter == 'e') {
            etas_arg = shown;
        } else if (letter == 'a') {
            alphas_arg = shown;
        } else if (letter == 'h') {
            hidden_arg = shown;
        } else if (letter == 'r') {
            rules_arg = shown;
        } else if (letter == 'x') {
            errors_arg = shown;
        } else if (letter == 'k') {
            o.folds = static_cast<int>(whole_option(arg, 0, MOST_FOLDS, "the folds"));
            if (o.folds == 1)
                stop_with(shown + ": one fold leaves nothing to train on: give 2 folds or more, or -k0 "
                                  "and validation patterns with -vFILE");
        } else if (letter == 's') {
            o.seeds = static_cast<int>(whole_option(arg, 1, MOST_SEEDS, "the number of seeds"));
        } else if (letter == 'i') {
            // At least 1 when given, so sweep_settings_of can take 0 to mean that the count is
            // left to the default rule.
            o.niterations = static_cast<int>(whole_option(arg, 1, INT16_MAX, "the iterations"));
        } else if (letter == 'd') {
            double x = 0.0;
            if (!parse_real_number(arg + 2, x) || std::fabs(x) > FLT_MAX)
                stop_with(shown + ": the error goal must be a number (within single precision)");
            // The goal needs a flag of its own: 0 and negative numbers are accepted, so no value
            // is left over to mean "not given".
            o.error_goal = static_cast<float>(x);
            o.goal_given = true;
        } else if (letter == 'j') {
            o.jobs_at_once = whole_option(arg, 1, MOST_JOBS_AT_ONCE, "the jobs at a time");
        } else if (letter == 'S') {
            o.sshloginfile = name_option(arg, "the sshlogin file");
        } else if (letter == 't') {
            o.training = name_option(arg, "the training pattern file");
        } else if (letter == 'v') {
            o.validation = name_option(arg, "the validation pattern file");
        } else if (letter == 'T') {
            o.held_out = name_option(arg, "the held-out pattern file");
        } else if (letter == 'l') {
            read_sizes(arg, o);
        } else if (letter == 'o') {
            o.sweep_dir = name_option(arg, "the sweep's directory");
        } else if (letter == 'u') {
            o.unpacked = true;
        } else if (letter == 'n') {
            o.write_only = true;
        } else if (letter == 'c') {
            o.collect_only = true;
        }
    }
    if (names.size() != 1) {
        usage(stderr, false);
        std::exit(1);
    }
    if (o.write_only && o.collect_only)
        stop_with("-n and -c: one writes the jobs and runs none, the other collects what they left; give one");
    // -v can't be given an empty name, so an empty validation means the option is absent. This
    // check and the next leave just two cases for later code: folds without a validation file, or
    // no folds with one.
    if (o.folds == 0 && o.validation.empty())
        stop_with("-k0: the choice is made on validation patterns then: give them with -vFILE");
    if (o.folds != 0 && !o.validation.empty())
        stop_with("-v" + o.validation +
                  ": validation patterns are for -k0 (without it the folds of the training "
                  "patterns choose); the held-out patterns are -TFILE");
    o.dir = names[0];
    // The lists that were given are read before any file is.
    if (!etas_arg.empty())
        o.etas = real_list(etas_arg.c_str(), etas_arg.substr(2), VALUE_ETA);
    // The stored text begins with the dash and the letter, so it is empty only if the option was
    // absent. A bare "-a" still gets here and is refused by real_list for having no items.
    if (!alphas_arg.empty())
        o.alphas = real_list(alphas_arg.c_str(), alphas_arg.substr(2), VALUE_ALPHA);
    if (!hidden_arg.empty())
        o.hidden = hidden_list(hidden_arg.c_str(), hidden_arg.substr(2));
    if (!rules_arg.empty())
        o.rules = name_list(rules_arg.c_str(), "rules", RULES, std::size(RULES));
    if (!errors_arg.empty())
        o.errors = name_list(errors_arg.c_str(), "errors", ERRORS, std::size(ERRORS));
}

// The settings from the options, the files and netprep's rules.
sweep_settings sweep_settings_of(sweep_options& o)
{
    // The names and sizes worked out here are written back into o as well, so the caller finds the
    // paths in use there. The steps build on each other: the sizes are needed to count patterns,
    // the count for the folds, learning rates and iterations, and the hidden units for the
    // iterations.
    struct stat st;
    if (stat(o.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        stop_with(o.dir + " is not a directory");
    if (o.training.empty())
        o.training = in_dir(o.dir, "train.pat");
    if (o.held_out.empty())
        o.held_out = in_dir(o.dir, "test.pat");
    if (o.ninputs == 0)
        sizes_from_prep(o);
    if (o.sweep_dir.empty())
        o.sweep_dir = in_dir(o.dir, "sweep");
    sweep_settings s;
    s.ninputs = o.ninputs;
    s.noutputs = o.noutputs;
    s.numeric = o.numeric;
    s.training = count_pattern_file(o.training, s.ninputs, s.noutputs);
    s.folds = o.folds;
    // With more folds than patterns at least one fold would be empty: 5 folds of 3 patterns leave
    // two with nothing to score on.
    if (s.folds > s.training)
        stop_with("-k" + std::to_string(s.folds) + ": more folds than the " + std::to_string(s.training) +
                  " training patterns");
    if (s.folds == 0)
        s.validation = count_pattern_file(o.validation, s.ninputs, s.noutputs);
    // The held-out patterns are read by nothing before the choice: here
    // they are only opened, so that a name mistyped is told at once.
    const int fd = open(o.held_out.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        stop_on_file("open", o.held_out);
    // s.held_out stays 0 here, since counting the patterns would mean reading them.
    close(fd);
    // Unless given: the rule netprep chose for the directory (bp for
    // pattern files of other making), and for each rule of the grid its own
    // error, alpha and eta (that eta times the factors), as netprep writes
    // them; a value several rules share is swept once.
    s.rules = !o.rules.empty() ? o.rules : std::vector<std::string>{o.prep_rule.empty() ? RULES[0] : o.prep_rule};
    // The defaults of all rules go into common lists, and the grid is the full product of the
    // lists. Each rule is therefore also tried with the errors, momentum factors and learning
    // rates that another rule brought in.
    for (const std::string& name : s.rules) {
        weight_rule rule = RULE_BP;
        rule_from_name(name.c_str(), rule);
        // The error from prep.txt is used only along with the rule from there. Once -r names the
        // rules, each brings its own default error instead.
        if (o.errors.empty())
            add_once(s.errors, std::string(o.prep_error.empty() || !o.rules.empty() ? error_name(default_error(rule))
                                                                                    : o.prep_error.c_str()));
        if (o.alphas.empty())
            add_once(s.alphas, default_rule_alpha(rule));
        if (o.etas.empty()) {
            // As netprep writes its eta: to six digits.
            const double eta = default_rule_eta(rule, s.training, s.ninputs);
            // An eta of 0.1 gives 0.025, 0.05, 0.1, 0.2 and 0.4. If a second rule has 0.2, only
            // 0.8 is new and the list holds six values, not ten. Rounding each product through
            // text lets equal rates meet as the same float, which add_once needs.
            for (const double factor : DEFAULT_ETA_FACTORS)
                add_once(s.etas, std::strtof(g_text(eta * factor).c_str(), nullptr));
        }
    }
    // The loop above adds nothing to a list that was given, so these assignments replace empty
    // lists and never discard defaults.
    if (!o.errors.empty())
        s.errors = o.errors;
    if (!o.etas.empty())
        s.etas = o.etas;
    if (!o.alphas.empty())
        s.alphas = o.alphas;
    s.hidden = !o.hidden.empty() ? o.hidden : std::vector<int>{default_hidden_units(s.ninputs, s.noutputs)};
    s.seeds = o.seeds;
    // One count for every job, so that they compare: the rule's for the
    // largest network of the grid.
    const int largest = *std::max_element(s.hidden.begin(), s.hidden.end());
    s.niterations = o.niterations > 0 ? o.niterations : default_iterations(s.training, s.ninputs, largest, s.noutputs);
    s.error_goal = o.goal_given ? o.error_goal : default_error_goal(s.noutputs);
    // Multiplied as doubles, so that long lists can't overflow an integer before the limit is
    // tested. Without folds each combination and seed still makes one job, hence the max with 1.
    // One rule, error, momentum factor and hidden size with five learning rates, 3 seeds and 5
    // folds make 5 x 3 x 5 = 75 jobs. The final jobs, one per seed, are not counted.
    const double njobs = static_cast<double>(s.rules.size()) * static_cast<double>(s.errors.size()) *
                         static_cast<double>(s.etas.size()) * static_cast<double>(s.alphas.size()) *
                         static_cast<double>(s.hidden.size()) * s.seeds * std::max(1, s.folds);
    if (njobs > MOST_JOBS)
        stop_with("a grid of " + g_text(njobs) + " jobs, more than the " + std::to_string(MOST_JOBS) +
                  " a sweep takes");
    return s;
}
