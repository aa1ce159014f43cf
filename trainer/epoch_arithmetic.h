// The arithmetic that every epoch shares, so that each gives the same bits.
// Every stored value is single precision. Each multiply-add of a running sum
// is one fused single-precision multiply-add (exact, rounded once); plain
// running sums are single-precision additions; error terms and weight
// changes are evaluated in double and rounded once.
#pragma once

#include <cmath>

// 1 / (e^-x + 1), in double, rounded to single precision. Inline: at small
// sizes a call per unit is a visible share of the epoch.
inline float logistic(float x)
{
    return static_cast<float>(1.0 / (std::exp(-static_cast<double>(x)) + 1.0));
}

// The error term of an output unit with activation a and target t:
// (t - a) * a * (1 - a) in double, rounded once.
inline float output_error_term(float t, float a)
{
    const double ad = a;
    return static_cast<float>((static_cast<double>(t) - ad) * ad * (1.0 - ad));
}

// The same for a cross-entropy error on the logistic outputs, whose
// derivative cancels the logistic's a * (1 - a): t - a in double, rounded
// once.
inline float cross_entropy_error_term(float t, float a)
{
    return static_cast<float>(static_cast<double>(t) - static_cast<double>(a));
}

// The error term of a hidden unit with activation a and error sum s (the
// output terms weighted by the unit's outgoing weights): a * s * (1 - a) in
// double, rounded once.
inline float hidden_error_term(float a, float s)
{
    const double ad = a;
    return static_cast<float>(ad * s * (1.0 - ad));
}

// c := d * alpha + eta * S, rounded once; the weight w moves by c, and c is
// kept as its previous change d.
inline void change_weight(float& w, float& d, float sum, float alpha, float eta)
{
    const float c = static_cast<float>(static_cast<double>(d) * alpha + static_cast<double>(eta) * sum);
    w = w + c;
    d = c;
}
