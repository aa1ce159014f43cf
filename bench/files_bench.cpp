// Times the trainer's file reading and writing on a given weight and
// pattern file: the readers against the per-value fscanf loop they
// replaced, and the writers (after one epoch) against fprintf loops.
//
//   files_bench WEIGHTS PATTERNS NINPUTS NHIDDEN NOUTPUTS NPATTERNS
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "epoch.h"
#include "network.h"
#include "pattern_file.h"
#include "result_file.h"
#include "text_read.h"
#include "weight_file.h"

namespace {

// Seconds on a clock that never runs backwards; its zero point is arbitrary, so only the
// difference of two calls means anything.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Never returns null: a failed open prints the system's reason and ends the program with status 1,
// so callers use the stream unchecked.
std::FILE* open_or_die(const char* name, const char* mode)
{
    std::FILE* f = std::fopen(name, mode);
    if (f == nullptr) {
        std::perror(name);
        std::exit(1);
    }
    return f;
}

// Takes the values row by row: each hidden unit's ninputs weights and then its bias at index
// ninputs, hence the <=; the output units follow, each with nhidden + 1 values.
void fscanf_weights(std::FILE* f, network& n)
{
    for (int j = 0; j < n.nhidden; ++j)
        for (int i = 0; i <= n.ninputs; ++i)
            read_real(f, n.hidden_w[j][i]);
    for (int k = 0; k < n.noutputs; ++k)
        for (int j = 0; j <= n.nhidden; ++j)
            read_real(f, n.out_w[k][j]);
}

// Returns how many patterns had all their inputs read. A failed input ends the loop at once, so if
// the first input of pattern 3 can't be read the result is 3; a failed target or tag doesn't stop
// it.
int fscanf_patterns(std::FILE* f, network& n)
{
    int p = 0;
    for (; p < n.npatterns; ++p) {
        for (int i = 0; i < n.ninputs; ++i)
            if (!read_real(f, n.input[p][i]))
                return p;
        for (int k = 0; k < n.noutputs; ++k)
            read_real(f, n.target[p][k]);
        // The blank after %f also takes the white space behind the tag, line end included.
        if (std::fscanf(f, "%f ", &n.pattern_tag[p]) != 1) {
        }
    }
    return p;
}

// Hidden weights break the line where i % 8 == 7: with 10 inputs a unit has 11 values, and its
// last three share a line with the next unit's first ones.
void fprintf_weights(std::FILE* f, const network& n)
{
    for (int j = 0; j < n.nhidden; ++j)
        for (int i = 0; i <= n.ninputs; ++i)
            std::fprintf(f, "%g%c", static_cast<double>(n.hidden_w[j][i]), i % 8 == 7 ? '\n' : ' ');
    for (int k = 0; k < n.noutputs; ++k)
        for (int j = 0; j <= n.nhidden; ++j)
            std::fprintf(f, "%g%c", static_cast<double>(n.out_w[k][j]), k % 8 == 7 ? '\n' : ' ');
}

void fprintf_results(std::FILE* f, const network& n)
{
    for (int p = 0; p < n.npatterns; ++p) {
        std::fprintf(f, "%d   ", p);
        for (int k = 0; k < n.noutputs; ++k)
            std::fprintf(f, " %f", static_cast<double>(n.out_act[p][k]));
        std::fprintf(f, "  %-6.0f\n", static_cast<double>(n.pattern_tag[p]));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fputs("usage: files_bench WEIGHTS PATTERNS NINPUTS NHIDDEN NOUTPUTS NPATTERNS\n", stderr);
        return 2;
    }
    network n;
    n.ninputs = static_cast<int16_t>(std::atoi(argv[3]));
    n.nhidden = static_cast<int16_t>(std::atoi(argv[4]));
    n.noutputs = static_cast<int16_t>(std::atoi(argv[5]));
    n.npatterns = static_cast<int16_t>(std::atoi(argv[6]));
    alloc_network(n);

    std::FILE* f = open_or_die(argv[1], "r");
    // The clock starts after the open and stops before the close, so only the reading is timed.
    double t = now();
    fscanf_weights(f, n);
    const double old_weights = now() - t;
    std::fclose(f);
    f = open_or_die(argv[2], "r");
    t = now();
    const int old_read = fscanf_patterns(f, n);
    const double old_patterns = now() - t;
    std::fclose(f);

    // Fills the same arrays again from freshly opened files, so the epoch starts from what these
    // readers stored.
    f = open_or_die(argv[1], "r");
    t = now();
    read_weight_file(f, n);
    const double new_weights = now() - t;
    std::fclose(f);
    f = open_or_die(argv[2], "r");
    t = now();
    const int new_read = read_pattern_file(f, n);
    const double new_patterns = now() - t;
    std::fclose(f);

    // One epoch, so that the results hold real activations.
    run_epoch(n);
    // /dev/null discards the bytes, so the writers' times hold formatting and buffering but no
    // disk work.
    f = open_or_die("/dev/null", "w");
    t = now();
    fprintf_weights(f, n);
    const double old_write_weights = now() - t;
    t = now();
    fprintf_results(f, n);
    const double old_write_results = now() - t;
    t = now();
    write_weight_file(f, n);
    const double write_weights = now() - t;
    t = now();
    write_result_file(f, n);
    const double write_results = now() - t;
    std::fclose(f);

    std::printf("patterns read: %d (fscanf loop %d)\n", new_read, old_read);
    std::printf("%-28s %10s %10s\n", "", "stdio", "now");
    std::printf("%-28s %10.3f %10.3f\n", "read weight file (s)", old_weights, new_weights);
    std::printf("%-28s %10.3f %10.3f\n", "read pattern file (s)", old_patterns, new_patterns);
    std::printf("%-28s %10.3f %10.3f\n", "write weight file (s)", old_write_weights, write_weights);
    std::printf("%-28s %10.3f %10.3f\n", "write result file (s)", old_write_results, write_results);
    free_network(n);
    return 0;
}
