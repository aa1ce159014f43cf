#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "text_write.h"

namespace {

std::string printed(const char* format, double x)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, format, x);
    return buf;
}

}  // namespace

// The one formatter of "%g" and "%f" gives printf's text for every kind of
// value: the largest doubles take over 300 digits in "%f".
TEST(TextWrite, RealsAsPrintfWritesThem)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> values = {0.0,       -0.0,     1.0,       -1.5,        0.5,       1e-7,    2.5e-7,
                                        0.0000005, 999999.5, 9999995.0, 123456789.0, 1e15,      1e-300,  FLT_MAX,
                                        -FLT_MAX,  DBL_MAX,  -DBL_MAX,  DBL_MIN,     4.9e-324,  inf,     -inf,
                                        nan,       -nan,     0.1f,      1.0 / 3.0,   2.0 / 3.0, 0.03125, 1e21};
    for (const double x : values) {
        std::string g, f;
        append_g(g, x);
        append_f(f, x);
        EXPECT_EQ(g, printed("%g", x)) << printed("%a", x);
        EXPECT_EQ(f, printed("%f", x)) << printed("%a", x);
        EXPECT_EQ(g_text(x), g) << printed("%a", x);
    }
    // Appended after what the string holds.
    std::string s = "w=";
    append_g(s, 0.25);
    s.push_back(' ');
    append_f(s, 0.25);
    EXPECT_EQ(s, "w=0.25 0.250000");
}
