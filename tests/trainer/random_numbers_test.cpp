// The random numbers behind the start weights and netprep's split: fixed
// values for fixed seeds, whatever the compiler or standard library.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "random_numbers.h"
#include "start_weights.h"

namespace {

TEST(random_numbers, splitmix64_gives_its_published_first_values)
{
    random_stream r = seed_stream(0, STREAM_WEIGHTS);
    EXPECT_EQ(next_random(r), 0xe220a8397b1dcdafu);
    EXPECT_EQ(next_random(r), 0x6e789e6aa1b965f4u);
    EXPECT_EQ(next_random(r), 0x06c45d188009454fu);
    random_stream one = seed_stream(1, STREAM_WEIGHTS);
    EXPECT_EQ(next_random(one), 0x910a2dec89025cc1u);
}

TEST(random_numbers, salts_give_other_streams)
{
    random_stream a = seed_stream(5, STREAM_SPLIT);
    random_stream b = seed_stream(5, STREAM_SAMPLE);
    random_stream c = seed_stream(5, STREAM_WEIGHTS);
    const uint64_t x = next_random(a), y = next_random(b), z = next_random(c);
    EXPECT_NE(x, y);
    EXPECT_NE(y, z);
    EXPECT_NE(x, z);
}

TEST(random_numbers, random_below_stays_below_and_reaches_every_value)
{
    random_stream r = seed_stream(3, STREAM_SPLIT);
    for (const uint64_t n : {1ull, 2ull, 3ull, 7ull, 1000ull}) {
        std::vector<int> seen(static_cast<std::size_t>(n), 0);
        const int draws = 200 * static_cast<int>(n);
        for (int i = 0; i < draws; ++i) {
            const uint64_t v = random_below(r, n);
            ASSERT_LT(v, n);
            ++seen[static_cast<std::size_t>(v)];
        }
        for (uint64_t v = 0; v < n; ++v)
            EXPECT_GT(seen[static_cast<std::size_t>(v)], 100) << "n " << n << " v " << v;
    }
    // The largest n takes draws up to 2^64 - 2 and throws away only the last.
    EXPECT_LT(random_below(r, UINT64_MAX), UINT64_MAX);
}

TEST(random_numbers, weights_are_odd_multiples_of_2_to_the_minus_24_inside_the_range)
{
    random_stream r = seed_stream(11, STREAM_WEIGHTS);
    double sum = 0.0;
    for (int i = 0; i < 100000; ++i) {
        const float w = random_weight(r, 1.0f);
        ASSERT_GT(w, -1.0f);
        ASSERT_LT(w, 1.0f);
        const double scaled = static_cast<double>(w) * 16777216.0;
        ASSERT_EQ(std::fmod(std::fabs(scaled), 2.0), 1.0) << w;
        sum += w;
    }
    EXPECT_LT(std::fabs(sum / 100000), 0.01);
}

TEST(start_weights, default_range_follows_the_fan_in)
{
    EXPECT_FLOAT_EQ(default_weight_range(3), 0.5f);
    EXPECT_FLOAT_EQ(default_weight_range(64), static_cast<float>(1.0 / std::sqrt(65.0)));
}

// The first weights of seed 1 for a 2-2-1 network, each layer at its own
// default range (1/sqrt(3) for both here), and with -r0.5 for both; the
// printed values are netinit's (six digits).
TEST(start_weights, pinned_values_of_seed_1)
{
    network n;
    n.ninputs = 2;
    n.nhidden = 2;
    n.noutputs = 1;
    make_start_weights(n, 1, 0.0f);
    // 0x910a2dec89025cc1 >> 40 = 0x910a2d; (2u + 1 - 2^24) / 2^24 / sqrt(3).
    EXPECT_EQ(n.hidden_w[0][0],
              static_cast<float>(2 * 0x910a2d + 1 - (1 << 24)) * 0x1p-24f * static_cast<float>(1.0 / std::sqrt(3.0)));
    EXPECT_NEAR(n.hidden_w[0][0], 0.0768587f, 1e-6f);
    EXPECT_NEAR(n.hidden_w[1][2], 0.303564f, 1e-6f);
    EXPECT_NEAR(n.out_w[0][1], 0.0266357f, 1e-6f);
    EXPECT_NEAR(n.out_w[0][2], -0.247673f, 1e-6f);
    fill_start_weights(n, 1, 0.5f);
    EXPECT_NEAR(n.hidden_w[0][0], 0.0665615f, 1e-6f);
    free_start_weights(n);
}

}  // namespace
