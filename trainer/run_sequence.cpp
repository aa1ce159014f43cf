#include "run_sequence.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "keyboard.h"
#include "memory_stop.h"
#include "network.h"
#include "output_file.h"
#include "pattern_file.h"
#include "program_info.h"
#include "program_name.h"
#include "result_file.h"
#include "training_loop.h"
#include "weight_file.h"

namespace {

const char* const COUNT_NAMES[5] = {"npatterns", "niterations", "ninputs", "nhidden", "noutputs"};
const char* const NAME_ITEMS[5] = {"result file", "error file", "pattern file", "initial weight file",
                                   "trained weight file"};

bool fits_16_bits(long v)
{
    return v >= INT16_MIN && v <= INT16_MAX;
}

// Takes the string that "%ms" allocated.
void take_name(std::string& field, char* text)
{
    field = text;
    std::free(text);
}

// Ends the program when an output of the run would be written over one of
// its inputs or over another output: the result, error and trained weight
// files against the pattern file and the run file, the result and error
// files against the initial weight file (a trained weight file that is the
// initial one continues a training), and the three outputs against each
// other.
void refuse_outputs_over_inputs(const run_line& r, const std::string& run_file_name)
{
    struct file_pair {
        int output;
        int other;
    };
    // Indexes into items and names: NAME_ITEMS, then the run file.
    constexpr file_pair PAIRS[] = {{0, 2}, {1, 2}, {4, 2}, {0, 3}, {1, 3}, {0, 1},
                                   {0, 4}, {1, 4}, {0, 5}, {1, 5}, {4, 5}};
    const char* const items[6] = {NAME_ITEMS[0], NAME_ITEMS[1], NAME_ITEMS[2],
                                  NAME_ITEMS[3], NAME_ITEMS[4], "run file"};
    const std::string* names[6] = {&r.result_file,         &r.error_file,          &r.pattern_file,
                                   &r.initial_weight_file, &r.trained_weight_file, &run_file_name};
    for (const file_pair& pair : PAIRS)
        if (same_regular_file(*names[pair.output], *names[pair.other])) {
            std::fprintf(stderr, "%s: the %s %s is the same file as the %s %s\n", program_name().c_str(),
                         items[pair.output], names[pair.output]->c_str(), items[pair.other],
                         names[pair.other]->c_str());
            std::exit(1);
        }
}

// Reads the initial weights and the patterns of a run into n; a file that
// cannot be opened or read ends the program.
void read_run_inputs(const run_line& r, network& n)
{
    // A read error is no short file: the stream's error flag tells them
    // apart.
    std::FILE* f = std::fopen(r.initial_weight_file.c_str(), "r");
    if (f == nullptr)
        stop_on_file("open", r.initial_weight_file);
    read_weight_file(f, n);
    if (std::ferror(f) != 0)
        stop_on_file("read", r.initial_weight_file);
    std::fclose(f);

    f = std::fopen(r.pattern_file.c_str(), "r");
    if (f == nullptr)
        stop_on_file("open", r.pattern_file);
    const int read = read_pattern_file(f, n);
    if (std::ferror(f) != 0)
        stop_on_file("read", r.pattern_file);
    std::fclose(f);
    if (read < n.npatterns) {
        std::fprintf(stderr, "%s:  %d out of %d patterns read\n", program_name().c_str(), read, n.npatterns);
        n.npatterns = static_cast<int16_t>(read);
    }
}

// Writes the trained weights through the temporary made before training;
// a failure ends the program.
void write_trained_weights(output_file& trained, const network& n)
{
    std::FILE* f = open_output_stream(trained);
    if (f == nullptr)
        stop_on_file("write", trained.name);
    const bool weights_written = write_weight_file(f, n);
    if (!finish_output_file(trained) || !weights_written)
        stop_on_file("write", trained.name);
}

// Writes the result file, or the results to the standard error stream when
// it cannot be opened. False when it could not be written.
bool write_run_results(const std::string& name, const network& n)
{
    output_file results;
    std::FILE* result = begin_output_file(results, name);
    if (result == nullptr) {
        report_file_failure("write", name);
        write_result_file(stderr, n);
        return false;
    }
    const bool results_written = write_result_file(result, n);
    if (!finish_output_file(results) || !results_written) {
        report_file_failure("write", name);
        return false;
    }
    return true;
}

// The steps of one run, in their order. Returns false when a non-fatal
// write failed.
bool perform_run(const run_line& r, const trainer_settings& s, const std::string& run_file_name)
{
    bool all_written = true;
    network n;
    n.npatterns = r.npatterns;
    n.ninputs = r.ninputs;
    n.nhidden = r.nhidden;
    n.noutputs = r.noutputs;
    n.eta = s.eta;
    n.alpha = s.alpha;
    n.rule = s.rule;
    n.error = s.error;
    alloc_network(n);
    read_run_inputs(r, n);

    refuse_outputs_over_inputs(r, run_file_name);
    // The trained weights' temporary is made before training, so that a
    // directory that cannot take it is found before the work, not after.
    output_file trained;
    if (!prepare_output_file(trained, r.trained_weight_file))
        stop_on_file("write", r.trained_weight_file);

    std::FILE* error_file = std::fopen(r.error_file.c_str(), "w");
    if (error_file == nullptr)
        stop_on_file("open", r.error_file);
    std::fputs(r.niterations > 1 ? "Training...\n" : "Testing\n", stderr);
    // Only a file that is replaced whole gets snapshots: a device or FIFO
    // would take every one of them as part of its output.
    weight_snapshots snapshots;
    snapshots.file = r.trained_weight_file;
    snapshots.every = trained.temporary.empty() ? 0 : s.snapshot_every;
    if (!training_loop(n, r.niterations, s.loop, error_file, snapshots)) {
        report_file_failure("write", r.error_file);
        all_written = false;
    }

    write_trained_weights(trained, n);
    if (!write_run_results(r.result_file, n))
        all_written = false;
    free_network(n);
    return all_written;
}

std::string format_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string format_message(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

// The names -r and -x take, in the order of the enums.
const char* const RULE_NAMES[] = {"bp", "adam", "rprop"};
const char* const ERROR_NAMES[] = {"mse", "ce"};

template <class T, std::size_t N>
bool find_name(const char* const (&names)[N], const char* text, T& out)
{
    for (std::size_t i = 0; i < N; ++i)
        if (std::strcmp(names[i], text) == 0) {
            out = static_cast<T>(i);
            return true;
        }
    return false;
}

bool read_rule_option(const char* arg, trainer_settings& s, std::string& message)
{
    if (arg[1] == 'r' ? find_name(RULE_NAMES, arg + 2, s.rule) : find_name(ERROR_NAMES, arg + 2, s.error))
        return true;
    message = format_message(arg[1] == 'r' ? "%s: %s: the rule must be bp, adam or rprop\n"
                                           : "%s: %s: the error must be mse or ce\n",
                             program_name().c_str(), arg);
    return false;
}

// What a rule cannot start from: Adam's first moment decays by alpha,
// which must be at least 0 and below 1 (at 1 its bias correction divides
// by 0); iRprop-'s first step eta must not be negative.
bool rule_takes(const trainer_settings& s, int run_number, const std::string& run_file_name, std::string& message)
{
    if (s.rule == RULE_ADAM && !(s.alpha >= 0.0f && s.alpha < 1.0f)) {
        message =
            format_message("%s: run %d in %s: adam takes alpha (the first moment's decay) from 0 to below 1, "
                           "not %g\n",
                           program_name().c_str(), run_number, run_file_name.c_str(), static_cast<double>(s.alpha));
        return false;
    }
    if (s.rule == RULE_RPROP && !(s.eta >= 0.0f)) {
        message = format_message("%s: run %d in %s: rprop takes eta (the first step) from 0 up, not %g\n",
                                 program_name().c_str(), run_number, run_file_name.c_str(), static_cast<double>(s.eta));
        return false;
    }
    return true;
}

}  // namespace

const char* rule_name(weight_rule rule)
{
    return RULE_NAMES[rule];
}

const char* error_name(output_error error)
{
    return ERROR_NAMES[error];
}

run_line_status read_run_line(std::FILE* run_file, const std::string& run_file_name, int run_number, run_line& r,
                              trainer_settings& s, std::string& message)
{
    char* names[5] = {};
    long counts[5] = {};
    float eta = 0.0f, alpha = 0.0f;
    errno = 0;
    const int got =
        std::fscanf(run_file, "%ms %ms %ms %ms %ms %ld %ld %ld %ld %ld %f %f", &names[0], &names[1], &names[2],
                    &names[3], &names[4], &counts[0], &counts[1], &counts[2], &counts[3], &counts[4], &eta, &alpha);
    // %ms takes memory for each name: its lack is no end of the file.
    if (errno == ENOMEM) {
        for (char* name : names)
            std::free(name);
        stop_out_of_memory();
    }
    if (got == EOF)
        return RUN_FILE_ENDED;

    std::string* fields[5] = {&r.result_file, &r.error_file, &r.pattern_file, &r.initial_weight_file,
                              &r.trained_weight_file};
    for (int i = 0; i < 5 && i < got; ++i)
        take_name(*fields[i], names[i]);

    int16_t* count_fields[5] = {&r.npatterns, &r.niterations, &r.ninputs, &r.nhidden, &r.noutputs};
    for (int i = 0; i < 5 && 5 + i < got; ++i) {
        if (!fits_16_bits(counts[i])) {
            message = format_message("%s: run %d in %s: %s %ld is outside -32768..32767\n", program_name().c_str(),
                                     run_number, run_file_name.c_str(), COUNT_NAMES[i], counts[i]);
            return RUN_LINE_BAD;
        }
        *count_fields[i] = static_cast<int16_t>(counts[i]);
    }
    if (got >= 11)
        s.eta = eta;
    if (got >= 12)
        s.alpha = alpha;

    if (got > r.items_ever_read)
        r.items_ever_read = got > 10 ? 10 : got;
    if (r.items_ever_read < 10) {
        const int missing = r.items_ever_read;
        message = format_message("%s: run %d in %s: no value for the %s\n", program_name().c_str(), run_number,
                                 run_file_name.c_str(), missing < 5 ? NAME_ITEMS[missing] : COUNT_NAMES[missing - 5]);
        return RUN_LINE_BAD;
    }
    if (!rule_takes(s, run_number, run_file_name, message))
        return RUN_LINE_BAD;
    return RUN_LINE_READ;
}

int scan_options(int argc, char** argv, trainer_settings& s, std::string& message)
{
    for (int a = 1; a < argc; ++a) {
        const char* arg = argv[a];
        if (arg[0] != '-')
            return a;
        const info_option info = info_option_of(arg);
        if (info != INFO_NONE)
            return info == INFO_HELP ? OPTIONS_HELP : OPTIONS_VERSION;
        if (arg[1] == 'e') {
            long v = 0;
            if (std::sscanf(arg + 2, "%ld", &v) == 1) {
                if (!fits_16_bits(v) || v == 0) {
                    // A negative interval counts as its size.
                    message =
                        format_message("%s: %s: the report interval must be a whole number from %d to %d, not 0\n",
                                       program_name().c_str(), arg, INT16_MIN, INT16_MAX);
                    return OPTIONS_BAD;
                }
                s.loop.report_every = static_cast<int16_t>(v);
            }
        } else if (arg[1] == 'd') {
            float f = 0.0f;
            if (std::sscanf(arg + 2, "%f", &f) == 1)
                s.loop.error_goal = f;
        } else if (arg[1] == 'r' || arg[1] == 'x') {
            if (!read_rule_option(arg, s, message))
                return OPTIONS_BAD;
        } else if (arg[1] == 'w') {
            long v = 0;
            if (std::sscanf(arg + 2, "%ld", &v) == 1 && v >= 1)
                s.snapshot_every = v;
        }
    }
    return OPTIONS_NO_RUN_FILE;
}

int run_sequence(std::FILE* run_file, const std::string& run_file_name, trainer_settings& s)
{
    long nruns = 0;
    if (std::fscanf(run_file, "%ld", &nruns) != 1) {
        std::fprintf(stderr, "%s: can't read the number of runs in %s\n", program_name().c_str(),
                     run_file_name.c_str());
        return 1;
    }
    if (!fits_16_bits(nruns)) {
        std::fprintf(stderr, "%s: %s: the number of runs %ld is outside -32768..32767\n", program_name().c_str(),
                     run_file_name.c_str(), nruns);
        return 1;
    }

    keyboard_open();
    install_key_signals();
    int status = 0;
    run_line r;
    std::string message;
    for (int run = 1; run <= nruns; ++run) {
        char doing[64];
        std::snprintf(doing, sizeof doing, "training run %d of", run);
        set_activity(doing, run_file_name);
        const run_line_status got = read_run_line(run_file, run_file_name, run, r, s, message);
        if (got == RUN_FILE_ENDED) {
            std::fprintf(stderr, "%s: %s ends after %d of %ld runs\n", program_name().c_str(), run_file_name.c_str(),
                         run - 1, nruns);
            return 1;
        }
        if (got == RUN_LINE_BAD) {
            std::fputs(message.c_str(), stderr);
            return 1;
        }
        if (!perform_run(r, s, run_file_name))
            status = 1;
    }
    return status;
}
