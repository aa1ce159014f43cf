// Result table: per pattern its number, the network's outputs and its tag.
#pragma once

#include <cstdio>

#include "network.h"

// Returns false when a write failed.
bool write_result_file(std::FILE* stream, const network& n);
