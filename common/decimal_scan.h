// Decimal numbers as the programs' formatted reads take them ("%d", "%u"),
// and the clamp of a wider value into a 16-bit count.
#pragma once

#include <cstdint>

// The nearest value from -32768 to 32767.
int16_t clamp_to_16_bits(long v);

struct decimal_scan {
    const char* digits = nullptr;  // past the white space and the sign
    const char* end = nullptr;     // past the last digit; digits when there is none
    bool negative = false;
    int16_t saturated = 0;  // the signed value clamped to 16 bits
    uint16_t low_bits = 0;  // the value in 16 bits, negated there for a minus sign
};

// White space, an optional sign and decimal digits from text, which ends
// at its NUL (or at any other character that is not a digit). A number has
// been read when end > digits.
decimal_scan scan_decimal(const char* text);
