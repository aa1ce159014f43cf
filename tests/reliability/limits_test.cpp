// The largest run the allocation limit allows for each count in turn trains
// one epoch and writes complete files; one past the limit ends with the
// out-of-memory message. The sanitizer build catches any read or write
// outside the arrays on the way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files.h"
#include "matrix.h"
#include "run_program.h"

namespace {

// Each row of the table becomes one nettrain run in a scratch directory of its own, built from
// generated weights, generated patterns and a run file that asks for a single epoch. The fits flag
// then chooses what to check: a finished run is judged by its progress text and the size of its
// files, a refused one by its exact message and the absence of the error file.
struct limit_case {
    const char* what;
    long npatterns;
    long ninputs;
    long nhidden;
    long noutputs;
    bool fits;
};

}  // namespace

TEST(Limits, LargestRunForEachCountTrainsOneEpoch)
{
    constexpr long M = MAX_BLOCK_ELEMENTS;
    // The labels count one extra column for inputs and hidden units, so M - 1 of them make M
    // columns and fit, while M make M + 1 and do not. Patterns and outputs have no such column, so
    // M itself fits.
    const std::vector<limit_case> cases = {
        {"patterns", M, 1, 1, 1, true},
        {"inputs (ninputs + 1 columns)", 2, M - 1, 1, 1, true},
        {"hidden units (nhidden + 1 columns)", 2, 1, M - 1, 1, true},
        {"outputs", 2, 1, 1, M, true},
        {"one pattern too many", M + 1, 1, 1, 1, false},
        {"one input too many", 2, M, 1, 1, false},
        {"one hidden unit too many", 2, 1, M, 1, false},
        {"one output too many", 2, 1, 1, M + 1, false},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = make_scratch_dir();
        write_text_file(dir + "/start.wts", weight_text(weight_count(c.ninputs, c.nhidden, c.noutputs)));
        // A row that must fail gets a file of 2 patterns even where the run file announces M + 1,
        // since the test waits for the memory message and not for training.
        write_text_file(dir + "/big.pat", pattern_text(c.fits ? c.npatterns : 2, c.ninputs, c.noutputs));
        write_text_file(dir + "/big.run", "1\nres.out err.out big.pat start.wts trained.wts " +
                                              std::to_string(c.npatterns) + " 1 " + std::to_string(c.ninputs) + " " +
                                              std::to_string(c.nhidden) + " " + std::to_string(c.noutputs) +
                                              " 0.5 0.9\n");
        const program_run r = run_program(NETTRAIN_PATH, {"big.run"}, dir, "", {}, "nettrain");
        if (c.fits) {
            EXPECT_EQ(r.status, 0) << r.stderr_text;
            // Searching backwards from position 0 can match only at the start, so this asks that
            // the text begin with Testing.
            EXPECT_EQ(r.stderr_text.rfind("Testing\n", 0), 0u) << r.stderr_text;
            EXPECT_NE(r.stderr_text.find("Iteration     1/1"), std::string::npos) << r.stderr_text;
            const number_count w = count_numbers(read_text_file(dir + "/trained.wts"));
            EXPECT_EQ(w.values, weight_count(c.ninputs, c.nhidden, c.noutputs));
            EXPECT_EQ(w.finite, w.values);
            // One line per pattern, however many outputs it has: the row with M outputs still
            // expects 2 lines.
            EXPECT_EQ(count_lines(read_text_file(dir + "/res.out")), c.npatterns);
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.stderr_text, "Sorry! Not enough memory for nodes\n");
            // The refusal has to come before the error file is created.
            EXPECT_FALSE(file_exists(dir + "/err.out"));
        }
        remove_scratch_dir(dir);
    }
}
