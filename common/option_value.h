// Values attached to option letters and counts given as arguments: the
// whole text must be the number, without blanks around it.
#pragma once

#include <cstdint>

// A whole decimal number with an optional sign; false for anything else,
// and for a number beyond the range of long.
bool parse_whole_number(const char* text, long& value);

// 0 to 18446744073709551615, in decimal.
bool parse_seed(const char* text, uint64_t& value);

// A finite decimal real ("0.2", "1e-3", "-.5").
bool parse_real_number(const char* text, double& value);
