/*
 * Checks the decimal scanner through two tables. The first gives a text with the offsets where its
 * digits begin and end, the value saturated to 16 bits and the value's low 16 bits; the second
 * clamps plain long values. Both loops label a failure with the input.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decimal_scan.h"

TEST(DecimalScan, SignDigitsSaturationAndLowBits)
{
    struct scan_case {
        std::string text;
        long digits;  // offset past the white space and the sign
        long end;     // offset past the last digit
        int16_t saturated;
        uint16_t low_bits;
    };
    // Without digits both offsets meet just past the blanks and the sign. The low bits are the
    // value modulo 65536: -40000 gives 65536 - 40000 = 25536, and 65537 gives 1.
    const std::vector<scan_case> cases = {
        {"12", 0, 2, 12, 12},
        {" \t-3x", 3, 4, -3, 65533},
        {"+7 8", 1, 2, 7, 7},
        {"-", 1, 1, 0, 0},
        {"- 5", 1, 1, 0, 0},
        {"  abc", 2, 2, 0, 0},
        {"", 0, 0, 0, 0},
        {"32767", 0, 5, 32767, 32767},
        {"-32768", 1, 6, -32768, 32768},
        {"40000", 0, 5, 32767, 40000},
        {"-40000", 1, 6, -32768, 25536},
        {"65537", 0, 5, 32767, 1},
        {"99999999999999999999", 0, 20, 32767, 65535},
    };
    for (const scan_case& c : cases) {
        const decimal_scan d = scan_decimal(c.text.c_str());
        EXPECT_EQ(d.digits - c.text.c_str(), c.digits) << c.text;
        EXPECT_EQ(d.end - c.text.c_str(), c.end) << c.text;
        EXPECT_EQ(d.saturated, c.saturated) << c.text;
        EXPECT_EQ(d.low_bits, c.low_bits) << c.text;
    }
}

TEST(DecimalScan, ClampTo16Bits)
{
    // 1L << 40 has all low 16 bits zero, so a plain narrowing would give 0, not 32767.
    const std::vector<std::pair<long, int16_t>> cases = {
        {0, 0},           {-32768, -32768},  {32767, 32767},       {32768, 32767},
        {-32769, -32768}, {1L << 40, 32767}, {-(1L << 40), -32768}};
    for (const auto& [v, expected] : cases)
        EXPECT_EQ(clamp_to_16_bits(v), expected) << v;
}
