#include "matrix.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "program_name.h"

void out_of_memory()
{
    std::fputs("Sorry! Not enough memory for nodes\n", stderr);
    stop_program();
}

namespace {

bool count_fits(int n)
{
    return n >= 1 && n <= MAX_BLOCK_ELEMENTS;
}

void* zeroed_block(std::size_t bytes)
{
    // aligned_alloc wants a size that is a multiple of the alignment.
    bytes = aligned_bytes(bytes);
    void* p = std::aligned_alloc(MATRIX_ALIGN, bytes);
    if (p == nullptr)
        out_of_memory();
    std::memset(p, 0, bytes);
    return p;
}

}  // namespace

// Padding each row to whole 64-byte lines keeps every row start aligned: 17 columns give a stride
// of 32 floats.
std::size_t matrix_stride(int ncols)
{
    return aligned_floats(static_cast<std::size_t>(ncols));
}

void alloc_vector(float*& out, int n)
{
    if (!count_fits(n))
        out_of_memory();
    out = static_cast<float*>(zeroed_block(static_cast<std::size_t>(n) * sizeof(float)));
}

void alloc_matrix(matrix& out, int nrows, int ncols)
{
    if (!count_fits(nrows))
        out_of_memory();
    float** rows = static_cast<float**>(std::calloc(static_cast<std::size_t>(nrows), sizeof(float*)));
    if (rows == nullptr)
        out_of_memory();
    out = rows;
    if (!count_fits(ncols))
        out_of_memory();
    const std::size_t stride = matrix_stride(ncols);
    float* block = static_cast<float*>(zeroed_block(stride * static_cast<std::size_t>(nrows) * sizeof(float)));
    for (int r = 0; r < nrows; ++r)
        rows[r] = block + stride * static_cast<std::size_t>(r);
}

void free_matrix(matrix& m, int nrows)
{
    // Row 0 points at the start of the block that holds all rows, so this one free releases them;
    // it must come before the row array goes.
    if (m != nullptr && nrows >= 1)
        std::free(m[0]);
    std::free(m);
    m = nullptr;
}

void free_vector(float*& v)
{
    std::free(v);
    v = nullptr;
}
