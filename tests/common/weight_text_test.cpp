/*
 * Checks how a weight file's text fills the hidden and the output matrix of a small network. Each
 * case gives the text, what a missed value becomes in each section, the expected count of values
 * read and both expected matrices. The loop fills fresh matrices with 9, reads the text into them
 * and compares copies of them as nested vectors.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "matrix.h"
#include "weight_text.h"

namespace {

using rows = std::vector<std::vector<float>>;

// Copying into vectors lets EXPECT_EQ compare a whole matrix at once and print both sides when
// they differ.
rows matrix_rows(matrix m, int nrows, int ncols)
{
    rows r(static_cast<std::size_t>(nrows), std::vector<float>(static_cast<std::size_t>(ncols)));
    for (int i = 0; i < nrows; ++i)
        for (int j = 0; j < ncols; ++j)
            r[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = m[i][j];
    return r;
}

struct weight_text_case {
    const char* what;
    std::string text;
    missed_weight hidden_missed;
    missed_weight out_missed;
    long values;
    rows hidden;  // 2 x 3 (two inputs and the bias)
    rows out;     // 1 x 3
};

}  // namespace

// Both sections in file order; what a missed value becomes is each
// section's own: kept (here the 9 every weight held before) or the last
// value its section read.
TEST(WeightText, SectionsInOrderAndMissesAsAsked)
{
    // In "1 2 3 4 5 6 7" the output section reads 7 and then misses two, so it repeats its own 7.
    // In "x 1" reading stops at the x, so the 1 is not used and the count is 0.
    const std::vector<weight_text_case> cases = {
        {"whole file", "1 2 3 4 5 6\n7 8 9", MISSED_KEEPS, MISSED_KEEPS, 9, {{1, 2, 3}, {4, 5, 6}}, {{7, 8, 9}}},
        {"values past the last are not read",
         "1 2 3 4 5 6 7 8 9 10",
         MISSED_REPEATS_LAST,
         MISSED_KEEPS,
         9,
         {{1, 2, 3}, {4, 5, 6}},
         {{7, 8, 9}}},
        {"short, kept", "1 2", MISSED_KEEPS, MISSED_KEEPS, 2, {{1, 2, 9}, {9, 9, 9}}, {{9, 9, 9}}},
        {"short, the hidden section repeats",
         "-1 2",
         MISSED_REPEATS_LAST,
         MISSED_KEEPS,
         2,
         {{-1, 2, 2}, {2, 2, 2}},
         {{9, 9, 9}}},
        {"short, both repeat, each its own last",
         "1 2 3 4 5 6 7",
         MISSED_REPEATS_LAST,
         MISSED_REPEATS_LAST,
         7,
         {{1, 2, 3}, {4, 5, 6}},
         {{7, 7, 7}}},
        {"nothing before the first miss repeats as 0",
         "x 1",
         MISSED_REPEATS_LAST,
         MISSED_REPEATS_LAST,
         0,
         {{0, 0, 0}, {0, 0, 0}},
         {{0, 0, 0}}},
        {"a word stops the reading",
         "1 2 3 x 5 6 7 8 9",
         MISSED_KEEPS,
         MISSED_KEEPS,
         3,
         {{1, 2, 3}, {9, 9, 9}},
         {{9, 9, 9}}},
    };
    for (const weight_text_case& c : cases) {
        SCOPED_TRACE(c.what);
        matrix hidden = nullptr, out = nullptr;
        alloc_matrix(hidden, 2, 3);
        alloc_matrix(out, 1, 3);
        for (int j = 0; j < 3; ++j) {
            // New matrices read zero, which would look the same as a miss repeated as 0; the 9
            // tells a kept weight from it.
            hidden[0][j] = hidden[1][j] = out[0][j] = 9;
        }
        text_source src;
        open_text_bytes(src, c.text.data(), c.text.size());
        // The sizes 2, 2, 1 are inputs, hidden and output units; with a bias per row they give the
        // 2 x 3 and 1 x 3 matrices allocated above.
        EXPECT_EQ(read_weight_text(src, {2, 2, 1}, hidden, c.hidden_missed, out, c.out_missed), c.values);
        EXPECT_EQ(matrix_rows(hidden, 2, 3), c.hidden);
        EXPECT_EQ(matrix_rows(out, 1, 3), c.out);
        free_matrix(hidden, 2);
        free_matrix(out, 1);
    }
}
