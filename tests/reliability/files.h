// Input files for the reliability tests: weights and patterns of given
// sizes, and counting what nettrain wrote.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

// The XOR problem's four patterns (two inputs, one target, a tag) and
// start weights for its 2-2-1 network.
inline const std::string XOR_PAT = "0 0 0 1\n0 1 1 2\n1 0 1 3\n1 1 0 4\n";
inline const std::string XOR_WTS = "0.3 -0.2 0.1 -0.4 0.25 0.05 0.2 -0.3 0.15\n";

// Small weights in -0.5 ... 0.5 from a fixed sequence, so runs repeat.
inline std::string weight_text(long count, uint32_t seed = 1)
{
    std::ostringstream out;
    for (long i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out << (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) << (i % 8 == 7 ? '\n' : ' ');
    }
    return out.str();
}

inline long weight_count(long ninputs, long nhidden, long noutputs)
{
    return nhidden * (ninputs + 1) + noutputs * (nhidden + 1);
}

// npatterns lines of ninputs 0/1 inputs, noutputs targets and a tag.
inline std::string pattern_text(long npatterns, long ninputs, long noutputs)
{
    std::string out;
    for (long p = 0; p < npatterns; ++p) {
        for (long i = 0; i < ninputs; ++i)
            out += (p + i) % 3 == 0 ? "1 " : "0 ";
        for (long k = 0; k < noutputs; ++k)
            out += (p + k) % 2 == 0 ? "1 " : "0 ";
        out += std::to_string(p + 1) + "\n";
    }
    return out;
}

struct number_count {
    long values = 0;
    long finite = 0;
};

// The numbers of a text as strtod reads them ("nan" and "inf" included).
inline number_count count_numbers(const std::string& text)
{
    number_count c;
    const char* p = text.c_str();
    for (;;) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p)
            break;
        ++c.values;
        c.finite += std::isfinite(v) ? 1 : 0;
        p = end;
    }
    return c;
}

inline long count_lines(const std::string& text)
{
    long n = 0;
    for (char ch : text)
        n += ch == '\n';
    return n;
}
