#include "netinit.h"

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "matrix.h"
#include "memory_stop.h"
#include "network.h"
#include "option_scan.h"
#include "option_value.h"
#include "output_file.h"
#include "program_info.h"
#include "program_name.h"
#include "start_weights.h"
#include "weight_file.h"

namespace {

const char* const COUNT_NAMES[3] = {"ninputs", "nhidden", "noutputs"};

const option_help OPTIONS[] = {
    {"-sSEED", "seed of the random weights (default 1)"},
    {"-rR", "weights uniform in -R..R (default 1/sqrt(n + 1) for units of n inputs)"},
};

void usage(std::FILE* out, bool help)
{
    std::fprintf(out, "Usage:  %s [-sSEED] [-rR] ninputs nhidden noutputs [file]\n", program_name().c_str());
    print_option_list(out, OPTIONS, help, true);
}

// A count as nettrain takes it from a run line: a whole number within 16
// bits; the limits of the matrix storage are tested by the allocation, with
// its own message.
bool read_layer_count(const char* text, const char* what, int16_t& count)
{
    long v = 0;
    if (!parse_whole_number(text, v)) {
        std::fprintf(stderr, "%s: %s: %s must be a whole number\n", program_name().c_str(), text, what);
        return false;
    }
    if (v < INT16_MIN || v > INT16_MAX) {
        std::fprintf(stderr, "%s: %s %ld is outside -32768..32767\n", program_name().c_str(), what, v);
        return false;
    }
    count = static_cast<int16_t>(v);
    return true;
}

struct netinit_arguments {
    uint64_t seed = 1;
    float range = 0.0f;  // 0: each layer's default
    std::vector<const char*> names;
};

const option_spec SCANNED_OPTIONS[] = {
    {'s', nullptr, true}, {'r', nullptr, true}, {0, "help", false}, {0, "version", false}};

// Reads the options and the names. False when the program ends here, with
// its exit status in status.
bool scan_arguments(int argc, char** argv, netinit_arguments& a, int& status)
{
    const char* p = program_name().c_str();
    status = 1;
    option_scanner scan = start_option_scan(argc, argv, SCANNED_OPTIONS);
    // A lone "-" is the standard output, "-5" a (negative) count.
    scan.numbers_are_operands = true;
    for (scan_step step = next_option(scan); step != SCAN_END; step = next_option(scan)) {
        if (step == SCAN_OPERAND) {
            a.names.push_back(scan.operand);
            continue;
        }
        if (step != SCAN_OPTION && step != SCAN_MISSING_VALUE) {
            status = refuse_option(scan, step, usage);
            return false;
        }
        const char* value = scan.value != nullptr ? scan.value : "";
        if (scan.option->letter == 's') {
            if (!parse_seed(value, a.seed)) {
                std::fprintf(stderr, "%s: %s: the seed must be a whole number from 0 to %ju\n", p, scan.shown.c_str(),
                             static_cast<uintmax_t>(UINT64_MAX));
                return false;
            }
        } else if (scan.option->letter == 'r') {
            double r = 0.0;
            if (!parse_real_number(value, r) || !(r > 0.0) || r > FLT_MAX || static_cast<float>(r) == 0.0f) {
                std::fprintf(stderr, "%s: %s: the range must be a number above 0 (and within single precision)\n", p,
                             scan.shown.c_str());
                return false;
            }
            a.range = static_cast<float>(r);
        } else {
            answer_info(info_option_of(scan.shown.c_str()), "netinit", usage);
            status = 0;
            return false;
        }
    }
    if (a.names.size() < 3 || a.names.size() > 4) {
        usage(stderr, false);
        return false;
    }
    return true;
}

// Writes the weights to file, replaced whole, or to the standard output
// for "-"; false, with the message said, when that failed.
bool write_start_weights(const network& n, const std::string& file)
{
    if (file == "-") {
        const bool written = write_weight_file(stdout, n) && std::fflush(stdout) == 0;
        if (!written)
            std::fprintf(stderr, "%s: can't write the weights to the standard output\n", program_name().c_str());
        return written;
    }
    output_file out;
    bool written = false;
    std::FILE* f = begin_output_file(out, file);
    if (f != nullptr) {
        const bool values_written = write_weight_file(f, n);
        written = finish_output_file(out) && values_written;
    }
    if (!written)
        report_file_failure("write", file);
    return written;
}

}  // namespace

int netinit_main(int argc, char** argv)
{
    set_program_name(argc > 0 ? argv[0] : nullptr, "netinit");
    set_activity("making start weights");
    netinit_arguments a;
    int status = 0;
    if (!scan_arguments(argc, argv, a, status))
        return status;
    network n;
    int16_t* counts[3] = {&n.ninputs, &n.nhidden, &n.noutputs};
    for (int i = 0; i < 3; ++i)
        if (!read_layer_count(a.names[static_cast<std::size_t>(i)], COUNT_NAMES[i], *counts[i]))
            return 1;
    // nettrain makes matrices of each count's rows or columns, the weight
    // matrices among them, in this order: the counts it refuses end here
    // with its message.
    for (const int16_t* count : counts)
        if (*count < 1)
            out_of_memory();
    make_start_weights(n, a.seed, a.range);

    const bool written = write_start_weights(n, a.names.size() == 4 ? a.names[3] : "-");
    free_start_weights(n);
    return written ? 0 : 1;
}
