// Storage for every array of network numbers: vectors and row-indexed
// matrices of single-precision reals, zero-filled when made.
#pragma once

#include <cstddef>
#include <cstdint>

// One allocation holds at least 1 and at most this many elements
// (reals for a vector or row, entries for a row array).
constexpr int MAX_BLOCK_ELEMENTS = 16383;

// Rows of one matrix are laid out in a single block, each row starting on a
// MATRIX_ALIGN-byte boundary, so that vector code can walk rows with a fixed
// stride. matrix[r][c] is element (r, c).
constexpr std::size_t MATRIX_ALIGN = 64;

// bytes rounded up to whole MATRIX_ALIGN-byte lines, and the same for a count
// of floats: what an aligned block of that size takes.
constexpr std::size_t aligned_bytes(std::size_t bytes)
{
    return (bytes + MATRIX_ALIGN - 1) / MATRIX_ALIGN * MATRIX_ALIGN;
}
constexpr std::size_t aligned_floats(std::size_t n)
{
    return aligned_bytes(n * sizeof(float)) / sizeof(float);
}

using matrix = float**;

// Writes "Sorry! Not enough memory for nodes" and ends the program with
// status 1: the one out-of-memory stop of both programs.
[[noreturn]] void out_of_memory();

// Distance in floats from one row to the next in a matrix of ncols columns.
std::size_t matrix_stride(int ncols);

// Each either succeeds or writes "Sorry! Not enough memory for nodes" and
// ends the program with status 1. Counts outside 1..MAX_BLOCK_ELEMENTS fail
// the same way as exhausted memory.
void alloc_vector(float*& out, int n);
void alloc_matrix(matrix& out, int nrows, int ncols);

// nrows must be the count the matrix was made with. Both leave the handle
// null.
void free_matrix(matrix& m, int nrows);
void free_vector(float*& v);
