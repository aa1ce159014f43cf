// Every float bit pattern through the vector logistic of every target this
// processor runs, against logistic(), bit for bit; and the same sweep shows
// that a vector exp off by more than the rounding test allows is caught.
// Release build only: it takes seconds with all threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <hwy/targets.h>
#include <omp.h>

#include "epoch_arithmetic.h"
#include "logistic_targets.h"

namespace {

constexpr uint64_t CHUNK = 1 << 16;

TEST(vector_logistic, every_float_on_every_target)
{
    const std::vector<logistic_target> targets = runnable_logistic_targets();
    ASSERT_FALSE(targets.empty());
    const std::size_t nt = targets.size();
    std::vector<long long> wrong(nt), fallbacks(nt);
    long long faulty_wrong = 0, by_rule = 0;
#pragma omp parallel
    {
        std::vector<uint32_t> in(CHUNK), ref(CHUNK), out(CHUNK);
        std::vector<long long> my_wrong(nt), my_fallbacks(nt);
        long long my_faulty_wrong = 0, my_by_rule = 0;
#pragma omp for schedule(dynamic, 16)
        for (long long c = 0; c < static_cast<long long>((1ULL << 32) / CHUNK); ++c) {
            for (uint64_t q = 0; q < CHUNK; ++q)
                in[q] = static_cast<uint32_t>(c * CHUNK + q);
            const float* x = reinterpret_cast<const float*>(in.data());
            for (uint64_t q = 0; q < CHUNK; ++q) {
                my_by_rule += std::isnan(x[q]);
                const float y = logistic(x[q]);
                std::memcpy(&ref[q], &y, sizeof y);
            }
            for (std::size_t t = 0; t < nt; ++t) {
                my_fallbacks[t] += targets[t].good(x, reinterpret_cast<float*>(out.data()), CHUNK);
                for (uint64_t q = 0; q < CHUNK; ++q)
                    my_wrong[t] += out[q] != ref[q];
            }
            // The fault changes nothing where logistic() computes by rule
            // (NaNs fill whole chunks).
            if (std::isnan(x[0]) && std::isnan(x[CHUNK - 1]))
                continue;
            targets[0].faulty(x, reinterpret_cast<float*>(out.data()), CHUNK);
            for (uint64_t q = 0; q < CHUNK; ++q)
                my_faulty_wrong += out[q] != ref[q];
        }
#pragma omp critical
        {
            for (std::size_t t = 0; t < nt; ++t) {
                wrong[t] += my_wrong[t];
                fallbacks[t] += my_fallbacks[t];
            }
            faulty_wrong += my_faulty_wrong;
            by_rule += my_by_rule;
        }
    }
    for (std::size_t t = 0; t < nt; ++t) {
        std::printf("%s: %lld wrong; logistic() computed %lld NaNs, and %lld by the rounding test\n",
                    hwy::TargetName(targets[t].target), wrong[t], by_rule, fallbacks[t] - by_rule);
        EXPECT_EQ(wrong[t], 0) << hwy::TargetName(targets[t].target);
        // Rare: a few in a million of all floats.
        EXPECT_LT(fallbacks[t] - by_rule, 16384) << hwy::TargetName(targets[t].target);
    }
    std::printf("%s with the exp scaled by 1 + 2^-38: %lld wrong\n", hwy::TargetName(targets[0].target), faulty_wrong);
    EXPECT_GT(faulty_wrong, 0);
}

}  // namespace
