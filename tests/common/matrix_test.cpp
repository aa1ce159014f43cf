/*
 * Checks the vector and matrix allocators from both sides of their size limit. The plain tests
 * allocate, look at zeroing, alignment and row spacing, and free again, which must leave the
 * pointer null. Counts that are zero, negative or over the limit must end the process with status
 * 1 and one message, so those calls run as exit tests in a child process.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "matrix.h"

TEST(matrix, new_vector_and_matrix_read_zero)
{
    float* v = nullptr;
    alloc_vector(v, 37);
    for (int i = 0; i < 37; ++i)
        EXPECT_EQ(v[i], 0.0f);
    free_vector(v);
    EXPECT_EQ(v, nullptr);

    matrix m = nullptr;
    alloc_matrix(m, 5, 19);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 19; ++c)
            EXPECT_EQ(m[r][c], 0.0f);
    // The caller passes the same row count it allocated with, as a matrix carries no size of its
    // own.
    free_matrix(m, 5);
    EXPECT_EQ(m, nullptr);
}

TEST(matrix, rows_are_aligned_with_a_fixed_stride)
{
    matrix m = nullptr;
    alloc_matrix(m, 4, 17);
    const std::size_t stride = matrix_stride(17);
    EXPECT_GE(stride, 17u);
    EXPECT_EQ(stride * sizeof(float) % MATRIX_ALIGN, 0u);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m[r]) % MATRIX_ALIGN, 0u);
        // Rows lie one stride apart in one run of memory, so row r can be reached from m[0] alone.
        EXPECT_EQ(m[r], m[0] + stride * static_cast<std::size_t>(r));
    }
    // Rows do not overlap: writing one leaves its neighbours alone.
    for (int c = 0; c < 17; ++c)
        m[1][c] = 1.0f;
    EXPECT_EQ(m[0][16], 0.0f);
    EXPECT_EQ(m[2][0], 0.0f);
    free_matrix(m, 4);
}

TEST(matrix, largest_block_can_be_made)
{
    float* v = nullptr;
    // Exactly the limit must succeed; writing the last element shows that the memory reaches that
    // far.
    alloc_vector(v, MAX_BLOCK_ELEMENTS);
    v[MAX_BLOCK_ELEMENTS - 1] = 2.0f;
    free_vector(v);
    matrix m = nullptr;
    alloc_matrix(m, MAX_BLOCK_ELEMENTS, 1);
    m[MAX_BLOCK_ELEMENTS - 1][0] = 1.0f;
    free_matrix(m, MAX_BLOCK_ELEMENTS);
    alloc_matrix(m, 1, MAX_BLOCK_ELEMENTS);
    m[0][MAX_BLOCK_ELEMENTS - 1] = 1.0f;
    free_matrix(m, 1);
}

struct bad_count {
    const char* name;
    int nrows;
    int ncols;
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const bad_count& c, std::ostream* os)
{
    *os << c.name;
}

class matrix_limit : public testing::TestWithParam<bad_count> {};

TEST_P(matrix_limit, fails_as_out_of_memory)
{
    const bad_count c = GetParam();
    EXPECT_EXIT(
        {
            matrix m = nullptr;
            alloc_matrix(m, c.nrows, c.ncols);
        },
        testing::ExitedWithCode(1), "^Sorry! Not enough memory for nodes\n$");
}

// The names become parts of test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(counts, matrix_limit,
                         testing::Values(bad_count{"zero_rows", 0, 4}, bad_count{"zero_cols", 4, 0},
                                         bad_count{"negative_rows", -3, 4}, bad_count{"negative_cols", 2, -1},
                                         bad_count{"rows_over_limit", MAX_BLOCK_ELEMENTS + 1, 1},
                                         bad_count{"cols_over_limit", 1, MAX_BLOCK_ELEMENTS + 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(matrix, vector_over_limit_fails)
{
    EXPECT_EXIT(
        {
            float* v = nullptr;
            alloc_vector(v, MAX_BLOCK_ELEMENTS + 1);
        },
        testing::ExitedWithCode(1), "^Sorry! Not enough memory for nodes\n$");
}
