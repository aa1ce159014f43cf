// The fast epoch against the loop-by-loop one: same state in, same bits out,
// for several epochs, on shapes around every blocking size, on every
// instruction-set target this machine runs, on one thread and on several.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <hwy/targets.h>
#include <omp.h>

#include "epoch.h"
#include "fast_epoch.h"
#include "network.h"
#include "team_size.h"
#include "weight_rules.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr long MAX_WORK = 1L << 24;  // patterns x connections; keeps the sanitizer build quick
#else
constexpr long MAX_WORK = 1L << 25;
#endif

struct shape_case {
    const char* name;
    int ninputs, nhidden, noutputs;
    int announced, used;  // patterns allocated, patterns in use
    float eta = 0.15f, alpha = 0.075f;
    float weight_scale = 1.0f;  // weights uniform in +-scale
    float target_lo = 0.0f, target_hi = 1.0f;
    int epochs = 3;
};

const shape_case CASES[] = {
    {"all_one", 1, 1, 1, 1, 1},
    {"all_one_many_patterns", 1, 1, 1, 3000, 3000},
    {"tiny_xor", 2, 2, 1, 4, 4},
    {"odd_primes", 7, 13, 5, 31, 31},
    {"primes_fast_path", 17, 23, 11, 211, 211},
    {"tile_rows_below", 16, 16, 16, 95, 95},
    {"tile_rows_at", 16, 16, 16, 96, 96},
    {"tile_rows_above", 16, 16, 16, 97, 97},
    {"register_tile_edges", 15, 17, 6, 7, 5},
    {"register_tile_at", 16, 32, 16, 6, 6},
    {"register_tile_above", 17, 33, 17, 13, 13},
    {"tile_columns_below", 127, 127, 3, 40, 40},
    {"tile_columns_at", 128, 128, 3, 40, 40},
    {"tile_columns_above", 129, 129, 3, 40, 40},
    {"chunk_inputs_below", 255, 9, 2, 20, 20},
    {"chunk_inputs_at", 256, 9, 2, 20, 20},
    {"chunk_inputs_above", 257, 9, 2, 20, 20},
    {"chunk_hidden_above", 3, 257, 4, 20, 20},
    {"chunk_outputs_above", 3, 5, 257, 20, 20},
    {"chunk_patterns_below", 5, 7, 3, 255, 255},
    {"chunk_patterns_at", 5, 7, 3, 256, 256},
    {"chunk_patterns_above", 5, 7, 3, 257, 257},
    {"two_chunks_patterns", 9, 10, 2, 513, 513},
    {"short_pattern_file", 12, 20, 4, 50, 37},
    {"no_patterns_read", 12, 20, 4, 50, 0},
    {"eta_zero", 19, 21, 3, 64, 64, 0.0f, 0.5f},
    {"alpha_zero", 19, 21, 3, 64, 64, 0.3f, 0.0f},
    {"targets_outside_range", 11, 14, 6, 70, 70, 0.2f, 0.1f, 1.0f, -3.0f, 4.0f},
    {"saturated_units", 24, 30, 8, 60, 60, 0.1f, 0.1f, 800.0f},
    {"threaded_phase_one", 96, 64, 10, 500, 500},
    {"threaded_both_phases", 200, 150, 40, 300, 300},
    // Pattern blocks of 96 rows, one thread each: exactly two, and four
    // with a fifth that ends in a part of a register tile.
    {"pattern_blocks_exact", 64, 64, 8, 192, 192},
    {"pattern_blocks_ragged", 64, 48, 9, 389, 389},
    // Enough weights that the threads pack them between themselves.
    {"weights_packed_by_team", 320, 200, 8, 120, 120},
    // The narrow tiles (one vector of outputs; 16 x 16 on AVX-512, 8 x 8
    // elsewhere): all outputs in one, hidden units in panels of 16, 16 and
    // 8, patterns not a whole number of panels.
    {"narrow_tiles_full", 20, 40, 16, 100, 100},
    // One output more: wide tiles for the output net inputs, two column
    // panels (16 + 1) of the output gradients; inputs and bias in three
    // whole A panels of 6, the hidden weights' changes in groups of 16 + 2.
    {"narrow_gradient_two_panels", 17, 20, 17, 83, 83},
    // The bias row alone in the input's last A panel; half a wide tile of
    // hidden units, one narrow gradient panel of them.
    {"bias_row_own_panel", 24, 16, 8, 50, 50},
    // Inputs and bias exactly one group of hidden weight changes.
    {"change_group_edges", 15, 33, 2, 40, 40},
};

void fill_matrix(matrix m, int rows, int cols, std::mt19937& rng, float lo, float hi)
{
    std::uniform_real_distribution<float> dist(lo, hi);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m[r][c] = dist(rng);
}

// The rule and the error every case runs with.
struct rule_case {
    weight_rule rule;
    output_error error;
    const char* name;
};

void make_network(network& n, const shape_case& sc, const rule_case& rc, unsigned seed)
{
    n = network{};
    n.rule = rc.rule;
    n.error = rc.error;
    n.ninputs = static_cast<int16_t>(sc.ninputs);
    n.nhidden = static_cast<int16_t>(sc.nhidden);
    n.noutputs = static_cast<int16_t>(sc.noutputs);
    n.npatterns = static_cast<int16_t>(sc.announced);
    n.eta = sc.eta;
    n.alpha = sc.alpha;
    alloc_network(n);
    n.npatterns = static_cast<int16_t>(sc.used);
    std::mt19937 rng(seed);
    fill_matrix(n.input, sc.announced, sc.ninputs, rng, 0.0f, 1.0f);
    fill_matrix(n.target, sc.announced, sc.noutputs, rng, sc.target_lo, sc.target_hi);
    fill_matrix(n.hidden_w, sc.nhidden, sc.ninputs + 1, rng, -sc.weight_scale, sc.weight_scale);
    fill_matrix(n.out_w, sc.noutputs, sc.nhidden + 1, rng, -sc.weight_scale, sc.weight_scale);
    // Nonzero previous changes, so that momentum takes part from the first epoch.
    fill_matrix(n.hidden_dw, sc.nhidden, sc.ninputs + 1, rng, -0.01f, 0.01f);
    fill_matrix(n.out_dw, sc.noutputs, sc.nhidden + 1, rng, -0.01f, 0.01f);
    // Adam's second moments and iRprop-'s steps: not negative, some of the
    // steps still 0 (not yet taken).
    if (n.rule != RULE_BP) {
        fill_matrix(n.hidden_state, sc.nhidden, sc.ninputs + 1, rng, 0.0f, 1e-4f);
        fill_matrix(n.out_state, sc.noutputs, sc.nhidden + 1, rng, 0.0f, 1e-4f);
        n.hidden_state[0][0] = 0.0f;
        n.out_state[0][0] = 0.0f;
    }
}

// Index of the first element whose bits differ, or -1.
long first_difference(const matrix a, const matrix b, int rows, int cols)
{
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (std::memcmp(&a[r][c], &b[r][c], sizeof(float)) != 0)
                return static_cast<long>(r) * cols + c;
    return -1;
}

void expect_same_bits(const network& ref, const network& fast, const std::string& where)
{
    const int np = ref.announced_patterns, ni = ref.ninputs, nh = ref.nhidden, no = ref.noutputs;
    struct item {
        const char* name;
        matrix a, b;
        int rows, cols;
    };
    const item items[] = {
        {"hidden_w", ref.hidden_w, fast.hidden_w, nh, ni + 1},
        {"hidden_dw", ref.hidden_dw, fast.hidden_dw, nh, ni + 1},
        {"out_w", ref.out_w, fast.out_w, no, nh + 1},
        {"out_dw", ref.out_dw, fast.out_dw, no, nh + 1},
        {"hidden_act", ref.hidden_act, fast.hidden_act, np, nh},
        {"out_act", ref.out_act, fast.out_act, np, no},
        {"hidden_delta", ref.hidden_delta, fast.hidden_delta, np, nh},
        {"out_delta", ref.out_delta, fast.out_delta, np, no},
        {"hidden_grad", ref.hidden_grad, fast.hidden_grad, nh, ni + 1},
        {"hidden_state", ref.hidden_state, fast.hidden_state, nh, ni + 1},
        {"out_grad", ref.out_grad, fast.out_grad, no, nh + 1},
        {"out_state", ref.out_state, fast.out_state, no, nh + 1},
    };
    for (const item& it : items) {
        if (it.a == nullptr)
            continue;
        const long at = first_difference(it.a, it.b, it.rows, it.cols);
        EXPECT_EQ(at, -1) << where << ": " << it.name << " differs first at row " << at / it.cols << " column "
                          << at % it.cols << ": " << it.a[at / it.cols][at % it.cols] << " vs "
                          << it.b[at / it.cols][at % it.cols];
    }
}

long work_of(const shape_case& sc)
{
    return static_cast<long>(sc.used) *
           (static_cast<long>(sc.nhidden) * (sc.ninputs + 1) + static_cast<long>(sc.noutputs) * (sc.nhidden + 1));
}

void compare_on_all_cases(int threads, const rule_case& rc, const std::string& target)
{
    // Exactly this many threads, whatever the epochs' times would choose.
    team.tuning = false;
    omp_set_num_threads(threads);
    for (const shape_case& sc : CASES) {
        if (work_of(sc) > MAX_WORK)
            continue;
        network ref, fast;
        make_network(ref, sc, rc, 12345);
        make_network(fast, sc, rc, 12345);
        for (int e = 0; e < sc.epochs; ++e) {
            run_epoch_reference(ref);
            run_epoch(fast);
            expect_same_bits(ref, fast,
                             std::string(sc.name) + " with " + rc.name + " on " + target + ", " +
                                 std::to_string(threads) + " threads, epoch " + std::to_string(e + 1));
        }
        free_network(ref);
        free_network(fast);
    }
}

// Every compiled target that this processor can run, best first.
std::vector<int64_t> runnable_targets()
{
    std::vector<int64_t> out;
    const int64_t mask = fast_epoch_compiled_targets() & hwy::SupportedTargets();
    for (int64_t bits = mask; bits != 0; bits &= bits - 1)
        out.push_back(bits & -bits);
    return out;
}

const rule_case RULE_CASES[] = {
    {RULE_BP, ERROR_SQUARED, "bp_mse"},       {RULE_BP, ERROR_CROSS_ENTROPY, "bp_ce"},
    {RULE_ADAM, ERROR_SQUARED, "adam_mse"},   {RULE_ADAM, ERROR_CROSS_ENTROPY, "adam_ce"},
    {RULE_RPROP, ERROR_SQUARED, "rprop_mse"}, {RULE_RPROP, ERROR_CROSS_ENTROPY, "rprop_ce"},
};

void PrintTo(const rule_case& rc, std::ostream* os)
{
    *os << rc.name;
}

class fast_epoch_bits : public ::testing::TestWithParam<std::tuple<int, rule_case>> {};

TEST_P(fast_epoch_bits, same_as_reference_on_every_target)
{
    const std::vector<int64_t> targets = runnable_targets();
    ASSERT_FALSE(targets.empty());
    std::string names;
    for (const int64_t t : targets)
        names += std::string(names.empty() ? "" : " ") + hwy::TargetName(t);
    RecordProperty("targets", names);
    std::printf("targets run: %s\n", names.c_str());
    for (const int64_t t : targets) {
        hwy::SetSupportedTargetsForTest(t);
        ASSERT_STREQ(fast_epoch_target_name(), hwy::TargetName(t));
        ASSERT_STREQ(rule_target_name(), hwy::TargetName(t));
        compare_on_all_cases(std::get<0>(GetParam()), std::get<1>(GetParam()), hwy::TargetName(t));
    }
    hwy::SetSupportedTargetsForTest(0);
    free_fast_epoch_scratch();
}

INSTANTIATE_TEST_SUITE_P(threads, fast_epoch_bits,
                         ::testing::Combine(::testing::Values(1, 4), ::testing::ValuesIn(RULE_CASES)),
                         [](const ::testing::TestParamInfo<std::tuple<int, rule_case>>& info) {
                             return std::string(std::get<1>(info.param).name) + "_" +
                                    std::to_string(std::get<0>(info.param)) + "_threads";
                         });

// The fast epoch keeps a packed copy of a network's input from its first
// epoch on: two networks of one shape taking turns, and one network going
// on under another target, must each still see their own input.
TEST(fast_epoch, packed_input_belongs_to_its_network)
{
    team.tuning = false;
    omp_set_num_threads(2);
    const shape_case sc = {"turns", 40, 37, 5, 203, 203};
    network ref[2], fast[2];
    for (int k = 0; k < 2; ++k) {
        make_network(ref[k], sc, RULE_CASES[0], 100 + k);
        make_network(fast[k], sc, RULE_CASES[0], 100 + k);
    }
    const std::vector<int64_t> targets = runnable_targets();
    for (std::size_t e = 0; e < 2 * targets.size(); ++e) {
        hwy::SetSupportedTargetsForTest(targets[e / 2]);
        for (int k = 0; k < 2; ++k) {
            run_epoch_reference(ref[k]);
            run_epoch(fast[k]);
            expect_same_bits(ref[k], fast[k],
                             "network " + std::to_string(k) + ", epoch " + std::to_string(e + 1) + " on " +
                                 hwy::TargetName(targets[e / 2]));
        }
    }
    hwy::SetSupportedTargetsForTest(0);
    for (int k = 0; k < 2; ++k) {
        free_network(ref[k]);
        free_network(fast[k]);
    }
    free_fast_epoch_scratch();
}

TEST(fast_epoch, saturated_case_really_saturates)
{
    // Guards the table: the saturated case must reach activations of
    // exactly 0 and 1, or it tests nothing special.
    const shape_case* sc = nullptr;
    for (const shape_case& c : CASES)
        if (std::string(c.name) == "saturated_units")
            sc = &c;
    ASSERT_NE(sc, nullptr);
    network n;
    make_network(n, *sc, RULE_CASES[0], 12345);
    run_epoch(n);
    int zeros = 0, ones = 0;
    for (int p = 0; p < n.npatterns; ++p)
        for (int j = 0; j < n.nhidden; ++j) {
            zeros += n.hidden_act[p][j] == 0.0f;
            ones += n.hidden_act[p][j] == 1.0f;
        }
    EXPECT_GT(zeros, 0);
    EXPECT_GT(ones, 0);
    free_network(n);
}

}  // namespace
