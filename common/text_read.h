// Formatted reading of one real, as the data files are read: white space is
// skipped, and a failed conversion leaves the target and the rest of the
// input unread.
#pragma once

#include <cstdio>

inline bool read_real(std::FILE* file, float& x)
{
    return std::fscanf(file, "%f", &x) == 1;
}
