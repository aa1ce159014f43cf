/*
 * Reads one decimal number in a single pass over the text, building two results side by side: a
 * capped magnitude that is clamped at the end, and a 16-bit value that wraps.
 */
#include "decimal_scan.h"

#include <algorithm>
#include <cctype>

int16_t clamp_to_16_bits(long v)
{
    return static_cast<int16_t>(std::clamp(v, static_cast<long>(INT16_MIN), static_cast<long>(INT16_MAX)));
}

decimal_scan scan_decimal(const char* text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (std::isspace(*p))
        ++p;
    decimal_scan d;
    if (*p == '+' || *p == '-')
        d.negative = *p++ == '-';
    d.digits = reinterpret_cast<const char*>(p);
    long magnitude = 0;
    uint16_t low = 0;
    // "70000" gives saturated 32767 but low_bits 4464 (70000 - 65536). The cap also keeps
    // magnitude from overflowing on long digit strings.
    for (; std::isdigit(*p); ++p) {
        const int digit = *p - '0';
        magnitude = std::min(magnitude * 10 + digit, 100000L);  // far enough past 16 bits
        low = static_cast<uint16_t>(low * 10u + static_cast<unsigned>(digit));
    }
    d.end = reinterpret_cast<const char*>(p);
    d.saturated = clamp_to_16_bits(d.negative ? -magnitude : magnitude);
    d.low_bits = d.negative ? static_cast<uint16_t>(-low) : low;
    return d;
}
