// netscore: the command line, and the score of a result file on the
// standard output.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "matrix.h"
#include "memory_stop.h"
#include "option_scan.h"
#include "prep_file.h"
#include "program_info.h"
#include "program_name.h"
#include "score.h"

namespace {

// Only the help text: what the scanner accepts stands in SCANNED_OPTIONS, so a new option needs an
// entry in both tables.
const option_help OPTIONS[] = {
    {"-cprep.txt", "the classes named as in netprep's prep.txt"},
};

// Letter 0 marks the options known by name alone; netscore_main tells them from -c by it.
const option_spec SCANNED_OPTIONS[] = {{'c', nullptr, true}, {0, "help", false}, {0, "version", false}};

void usage(std::FILE* out, bool help)
{
    std::fprintf(out, "Usage:  %s {-cprep.txt} resultfile patternfile ninputs noutputs\n", program_name().c_str());
    std::fputs("   scores a result file of nettrain against its pattern file\n", out);
    print_option_list(out, OPTIONS, help, true);
}

// A layer size as a whole number within the trainer's limits; anything else
// ends the program with a message.
int read_layer_size_or_stop(const char* text, const char* what, int largest)
{
    // strtol leaves errno as it was on success, so it is cleared first, and a nonzero value then
    // means the number does not fit a long. For "12x" end stops at the x, and for text without
    // digits it equals text; both are refused.
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < 1 || v > largest) {
        std::fprintf(stderr, "%s: %s: %s must be a whole number from 1 to %d\n", program_name().c_str(), text, what,
                     largest);
        std::exit(1);
    }
    // v lies in 1..largest, itself an int, so the cast loses nothing.
    return static_cast<int>(v);
}

// The class names of a prep.txt, for noutputs units, and the description
// in d (which may give numeric targets instead, then no names); ends the
// program when the file cannot be read or names another number of
// classes or targets.
std::vector<std::string> read_class_names(const std::string& name, int noutputs, prep_description& d)
{
    d = read_prep_file_or_stop(name, "");
    const char* p = program_name().c_str();
    const int nclasses = static_cast<int>(d.classes.size());
    // Numeric targets take precedence: when there are any, their number alone must match noutputs
    // and the classes are not counted.
    if (!d.targets.empty() && static_cast<int>(d.targets.size()) != noutputs) {
        std::fprintf(stderr, "%s: %s names %zu numeric targets, but noutputs is %d\n", p, name.c_str(),
                     d.targets.size(), noutputs);
        std::exit(1);
    }
    if (d.targets.empty() && nclasses != noutputs) {
        std::fprintf(stderr, "%s: %s names %d classes, but noutputs is %d\n", p, name.c_str(), nclasses, noutputs);
        std::exit(1);
    }
    std::vector<std::string> names;
    for (const prep_class& c : d.classes)
        names.push_back(c.name);
    return names;
}

}  // namespace

// Checks the operands and sizes, then the prep.txt if one is given, and only then reads the result
// file, so a wrong command line fails before any scoring.
int netscore_main(int argc, char** argv)
{
    set_program_name(argc > 0 ? argv[0] : nullptr, "netscore");
    std::vector<const char*> names;
    const char* classes_file = nullptr;
    option_scanner scan = start_option_scan(argc, argv, SCANNED_OPTIONS);
    for (scan_step step = next_option(scan); step != SCAN_END; step = next_option(scan)) {
        if (step == SCAN_OPERAND) {
            names.push_back(scan.operand);
        } else if (step == SCAN_OPTION && scan.option->letter == 0) {
            // Answered as soon as it is met, before the operands are counted, so it needs none of
            // them.
            answer_info(info_option_of(scan.shown.c_str()), "netscore", usage);
            return 0;
        } else if (step == SCAN_OPTION && *scan.value != '\0') {
            // Given more than once, the last -c counts.
            classes_file = scan.value;
        } else if (step == SCAN_OPTION || step == SCAN_MISSING_VALUE) {
            // An empty value ends here just as a missing one does.
            std::fprintf(stderr, "%s: -c: the prep.txt to name the classes must follow the letter\n",
                         program_name().c_str());
            return 1;
        } else {
            return refuse_option(scan, step, usage);
        }
    }
    if (names.size() != 4) {
        usage(stderr, false);
        return 1;
    }
    // A row of hidden weights holds ninputs + 1 values, the bias among them, so this limit keeps
    // the row within MAX_BLOCK_ELEMENTS.
    const int ninputs = read_layer_size_or_stop(names[2], "ninputs", MAX_BLOCK_ELEMENTS - 1);
    const int noutputs = read_layer_size_or_stop(names[3], "noutputs", MAX_BLOCK_ELEMENTS);
    std::vector<std::string> class_names;
    prep_description prep;
    if (classes_file != nullptr)
        class_names = read_class_names(classes_file, noutputs, prep);

    score s;
    // Must be set before the scoring, by the same test that later picks print_target_score.
    // Without -c, prep has no targets and this is false.
    s.keep_values = !prep.targets.empty();
    set_activity("scoring", names[0]);
    if (score_result_file(names[0], names[1], ninputs, noutputs, s) != 0)
        return 1;
    if (!prep.targets.empty())
        print_target_score(stdout, s, prep);
    else
        print_score(stdout, s, classes_file != nullptr ? &class_names : nullptr);
    // Output is buffered, so a full disk may show only at the flush; ferror also catches a write
    // that failed earlier.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: can't write the score to the standard output\n", program_name().c_str());
        return 1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    return netscore_main(argc, argv);
}
