// Random numbers that are the same on every machine and compiler: SplitMix64
// (each step written out below) and what is derived from it by integer
// arithmetic and exact scaling, never by a standard library's distribution,
// whose values differ from one library to the next.
#pragma once

#include <cstdint>

struct random_stream {
    uint64_t state = 0;
};

// Salts that give each use of one seed a stream of its own; the start
// weights take the seed itself, so netinit -sSEED and netprep -sSEED write
// the same start weights for one shape.
constexpr uint64_t STREAM_WEIGHTS = 0;
constexpr uint64_t STREAM_SAMPLE = 0x73616d706c650000;  // "sample"
constexpr uint64_t STREAM_SPLIT = 0x73706c6974000000;   // "split"

inline random_stream seed_stream(uint64_t seed, uint64_t salt)
{
    return random_stream{seed ^ salt};
}

// The next 64 random bits.
inline uint64_t next_random(random_stream& r)
{
    uint64_t z = (r.state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

// A whole number from 0 to n - 1, every one as likely (draws that would
// favour the low numbers are thrown away). n must be at least 1.
inline uint64_t random_below(random_stream& r, uint64_t n)
{
    // The draws from 0 to limit - 1 cover every residue equally often.
    const uint64_t limit = UINT64_MAX - (UINT64_MAX % n + 1) % n;
    for (;;) {
        const uint64_t x = next_random(r);
        if (x <= limit)
            return x % n;
    }
}

// Uniform in -range .. range, the ends excluded: the top 24 bits u give the
// odd number 2u + 1 - 2^24, which scaled by 2^-24 is exact in single
// precision; one multiplication by range rounds it.
inline float random_weight(random_stream& r, float range)
{
    const int32_t u = static_cast<int32_t>(next_random(r) >> 40);
    const int32_t odd = 2 * u + 1 - (1 << 24);
    return static_cast<float>(odd) * 0x1p-24f * range;
}
