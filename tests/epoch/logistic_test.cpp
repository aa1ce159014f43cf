// The vector logistic against logistic(), bit for bit, on every target this
// processor runs: the values where it must fall back, random net inputs,
// and every block length around the vector width.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <hwy/targets.h>

#include "epoch_arithmetic.h"
#include "logistic_targets.h"

namespace {

float from_bits(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

uint32_t bits_of(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Index of the first value whose bits differ from logistic()'s, or -1.
long first_wrong(const std::vector<float>& in, const std::vector<float>& out)
{
    for (std::size_t q = 0; q < in.size(); ++q)
        if (bits_of(out[q]) != bits_of(logistic(in[q])))
            return static_cast<long>(q);
    return -1;
}

TEST(vector_logistic, special_values_on_every_target)
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> in = {
        0.0f, -0.0f, 1.0f, -1.0f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), from_bits(0xffc01234u),
        from_bits(0x7f812345u),  // a signalling NaN with a payload
        std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(),
        -std::numeric_limits<float>::denorm_min(),
        // Either side of the clamps and where results become 0 and 1.
        -120.0f, std::nextafter(-120.0f, 0.0f), std::nextafter(-120.0f, -inf), 50.0f, std::nextafter(50.0f, 0.0f),
        std::nextafter(50.0f, inf), -706.0f, -745.0f, -800.0f, 708.0f, 710.0f, 1000.0f, -103.97f, -104.0f, -87.0f,
        16.6f, 17.3f, 17.4f, 20.0f, -20.0f};
    // NaNs: logistic() by rule.
    long by_rule = 0;
    for (const float x : in)
        by_rule += std::isnan(x);
    ASSERT_EQ(by_rule, 3);
    const std::vector<logistic_target> targets = runnable_logistic_targets();
    ASSERT_FALSE(targets.empty());
    for (const logistic_target& t : targets) {
        std::vector<float> out(in.size());
        const long fallbacks = t.good(in.data(), out.data(), static_cast<long>(in.size()));
        const long at = first_wrong(in, out);
        EXPECT_EQ(at, -1) << hwy::TargetName(t.target) << ": input " << (at >= 0 ? in[at] : 0.0f);
        EXPECT_GE(fallbacks, by_rule) << hwy::TargetName(t.target);
    }
}

TEST(vector_logistic, random_inputs_and_every_block_length)
{
    std::mt19937 rng(2024);
    std::normal_distribution<float> net(0.0f, 8.0f);
    std::uniform_int_distribution<uint32_t> any_bits;
    std::vector<float> in(1 << 16);
    for (std::size_t q = 0; q < in.size(); ++q)
        in[q] = q % 4 == 3 ? from_bits(any_bits(rng)) : net(rng);
    for (const logistic_target& t : runnable_logistic_targets()) {
        std::vector<float> out(in.size());
        t.good(in.data(), out.data(), static_cast<long>(in.size()));
        const long at = first_wrong(in, out);
        EXPECT_EQ(at, -1) << hwy::TargetName(t.target) << ": input " << (at >= 0 ? in[at] : 0.0f);
        // Blocks of every length up to past two groups (eight vectors each,
        // 128 values on AVX-512) write their values and nothing beyond them,
        // also where a NaN sends a whole group, or the short group at the
        // end, back through the lanes one by one.
        std::vector<float> blocks(in.begin() + 5, in.begin() + 5 + 160);
        blocks[3] = blocks[100] = std::numeric_limits<float>::quiet_NaN();
        for (long count = 0; count <= 140; ++count) {
            std::vector<float> part(static_cast<std::size_t>(count) + 1, -1.0f);
            t.good(blocks.data(), part.data(), count);
            for (long q = 0; q < count; ++q)
                ASSERT_EQ(bits_of(part[q]), bits_of(logistic(blocks[q])))
                    << hwy::TargetName(t.target) << " count " << count;
            EXPECT_EQ(part[count], -1.0f) << hwy::TargetName(t.target) << " count " << count;
        }
    }
}

}  // namespace
