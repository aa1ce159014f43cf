// The packed epoch against the loop-by-loop one: networks of mixed shapes,
// rules, errors and settings on shared patterns, each against a copy of
// itself trained alone, bit for bit, on every instruction-set target this
// machine runs, on one thread and on four.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <hwy/targets.h>
#include <omp.h>

#include "epoch.h"
#include "fast_epoch.h"
#include "network.h"
#include "pack_epoch.h"

namespace {

// Trains the same networks twice, alone through run_epoch_reference and together through
// run_pack_epoch, and compares their matrices after every epoch. make_member builds both copies of
// a network from the same seeds, so they start equal and a difference can only come from the
// training. compare_on_all_packs takes every case through this at one thread count, and the
// parameterized test calls it once per target after steering Highway there. The two tests at the
// end use the first case directly, one to change the pack from epoch to epoch, one to probe
// same_patterns. Each test frees its networks by hand.
struct member_case {
    int nhidden;
    weight_rule rule;
    output_error error;
    float eta, alpha;
};

// epochs comes last and has a default, so a case may leave it out and run 3 epochs; one_network
// sets 5.
struct pack_case {
    const char* name;
    int ninputs, noutputs;
    // used may be smaller than announced, even 0, but not larger, because the matrices are
    // allocated for announced rows.
    int announced, used;  // patterns allocated, patterns in use
    std::vector<member_case> members;
    int epochs = 3;
};

const std::vector<pack_case>& pack_cases()
{
    // Built once, on the first call, and kept until the program ends, so tests may hold references
    // into it. The last two tests take entry 0 by position: they need several members of different
    // shape there and at least one pattern in use.
    static const std::vector<pack_case> cases = {
        {"mixed_shapes_and_rules",
         37,
         5,
         150,
         150,
         {{1, RULE_BP, ERROR_SQUARED, 0.15f, 0.075f},
          {7, RULE_ADAM, ERROR_CROSS_ENTROPY, 0.01f, 0.9f},
          {16, RULE_RPROP, ERROR_SQUARED, 0.05f, 0.0f},
          {33, RULE_BP, ERROR_CROSS_ENTROPY, 0.4f, 0.5f},
          {64, RULE_RPROP, ERROR_CROSS_ENTROPY, 0.1f, 0.0f}}},
        // Digits-like: sixteen networks of one shape, wide enough for four
        // threads in every product that reads the patterns.
        {"sixteen_of_one_shape",
         64,
         10,
         400,
         400,
         {{32, RULE_BP, ERROR_SQUARED, 0.1f, 0.1f},
          {32, RULE_BP, ERROR_SQUARED, 0.2f, 0.1f},
          {32, RULE_BP, ERROR_SQUARED, 0.3f, 0.5f},
          {32, RULE_ADAM, ERROR_SQUARED, 0.01f, 0.9f},
          {32, RULE_ADAM, ERROR_CROSS_ENTROPY, 0.02f, 0.8f},
          {32, RULE_RPROP, ERROR_SQUARED, 0.1f, 0.0f},
          {32, RULE_RPROP, ERROR_CROSS_ENTROPY, 0.05f, 0.0f},
          {32, RULE_BP, ERROR_CROSS_ENTROPY, 0.1f, 0.0f},
          {32, RULE_BP, ERROR_SQUARED, 0.15f, 0.075f},
          {32, RULE_BP, ERROR_SQUARED, 0.25f, 0.2f},
          {32, RULE_ADAM, ERROR_SQUARED, 0.005f, 0.5f},
          {32, RULE_RPROP, ERROR_SQUARED, 0.2f, 0.0f},
          {32, RULE_BP, ERROR_CROSS_ENTROPY, 0.05f, 0.9f},
          {32, RULE_BP, ERROR_SQUARED, 0.5f, 0.0f},
          {32, RULE_ADAM, ERROR_CROSS_ENTROPY, 0.001f, 0.0f},
          {32, RULE_BP, ERROR_SQUARED, 0.01f, 0.99f}}},
        // Many outputs (several column panels of the output products), many
        // inputs, pattern counts that end in part of a tile.
        {"wide_outputs_and_inputs",
         257,
         41,
         53,
         53,
         {{3, RULE_BP, ERROR_SQUARED, 0.15f, 0.075f}, {50, RULE_ADAM, ERROR_SQUARED, 0.01f, 0.9f}}},
        {"short_pattern_file",
         12,
         4,
         50,
         37,
         {{20, RULE_BP, ERROR_SQUARED, 0.15f, 0.075f}, {9, RULE_RPROP, ERROR_CROSS_ENTROPY, 0.1f, 0.0f}}},
        {"no_patterns_read",
         12,
         4,
         50,
         0,
         {{20, RULE_BP, ERROR_SQUARED, 0.15f, 0.075f}, {9, RULE_ADAM, ERROR_SQUARED, 0.01f, 0.9f}}},
        {"one_network", 2, 1, 4, 4, {{2, RULE_BP, ERROR_SQUARED, 0.5f, 0.9f}}, 5},
        {"one_unit_each",
         1,
         1,
         7,
         7,
         {{1, RULE_BP, ERROR_SQUARED, 0.5f, 0.9f}, {1, RULE_RPROP, ERROR_SQUARED, 0.1f, 0.0f}}},
    };
    return cases;
}

// Draws row by row from the caller's generator and leaves it advanced, so the order of successive
// calls decides which values each matrix gets.
void fill_matrix(matrix m, int rows, int cols, std::mt19937& rng, float lo, float hi)
{
    std::uniform_real_distribution<float> dist(lo, hi);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m[r][c] = dist(rng);
}

// Member `index` of pc, with the pack's shared input and its own targets
// and weights.
void make_member(network& n, const pack_case& pc, int index)
{
    const member_case& mc = pc.members[static_cast<std::size_t>(index)];
    // Starts from an empty network, so n must not hold matrices from an earlier alloc_network. The
    // narrowing casts below require sizes and pattern counts that fit in int16_t.
    n = network{};
    n.rule = mc.rule;
    n.error = mc.error;
    n.ninputs = static_cast<int16_t>(pc.ninputs);
    n.nhidden = static_cast<int16_t>(mc.nhidden);
    n.noutputs = static_cast<int16_t>(pc.noutputs);
    // Allocation sees the announced count; the count in use replaces it right after. In
    // short_pattern_file the matrices are made for 50 patterns while the epochs work with 37.
    n.npatterns = static_cast<int16_t>(pc.announced);
    n.eta = mc.eta;
    n.alpha = mc.alpha;
    alloc_network(n);
    n.npatterns = static_cast<int16_t>(pc.used);
    // The same seed for every member gives the whole pack identical inputs, which same_patterns
    // checks before a pack is trained.
    std::mt19937 shared(7);
    fill_matrix(n.input, pc.announced, pc.ninputs, shared, 0.0f, 1.0f);
    // Seeded by index, so members differ from one another while the alone and packed copies of one
    // member agree. One generator runs through all five fills: reordering them changes every value
    // after the swap, for both copies alike.
    std::mt19937 rng(1000 + static_cast<unsigned>(index));
    fill_matrix(n.target, pc.announced, pc.noutputs, rng, 0.0f, 1.0f);
    fill_matrix(n.hidden_w, mc.nhidden, pc.ninputs + 1, rng, -1.0f, 1.0f);
    fill_matrix(n.out_w, pc.noutputs, mc.nhidden + 1, rng, -1.0f, 1.0f);
    // The dw matrices start away from zero, so code that treated them as empty at the first epoch
    // could be noticed at once.
    fill_matrix(n.hidden_dw, mc.nhidden, pc.ninputs + 1, rng, -0.01f, 0.01f);
    fill_matrix(n.out_dw, pc.noutputs, mc.nhidden + 1, rng, -0.01f, 0.01f);
}

// Compares bytes rather than values: 0.0 and -0.0 count as different, and NaNs are equal only with
// the same payload. Going row by row, it needs no particular layout between rows and never looks
// past cols.
bool same_bits(const matrix a, const matrix b, int rows, int cols)
{
    for (int r = 0; r < rows; ++r)
        if (std::memcmp(a[r], b[r], static_cast<std::size_t>(cols) * sizeof(float)) != 0)
            return false;
    return true;
}

// What the training reads after an epoch: the weights, the rule's state
// and the output activations (the packed epoch keeps its hidden
// activations and error terms to itself).
void expect_same_bits(const network& alone, const network& packed, const std::string& where)
{
    // The sizes are read from alone and used for both networks, so both must come from the same
    // case and index. The activations are compared over announced_patterns rows, not npatterns.
    const int np = alone.announced_patterns, ni = alone.ninputs, nh = alone.nhidden, no = alone.noutputs;
    struct item {
        const char* name;
        matrix a, b;
        int rows, cols;
    };
    const item items[] = {
        {"hidden_w", alone.hidden_w, packed.hidden_w, nh, ni + 1},
        {"hidden_dw", alone.hidden_dw, packed.hidden_dw, nh, ni + 1},
        {"out_w", alone.out_w, packed.out_w, no, nh + 1},
        {"out_dw", alone.out_dw, packed.out_dw, no, nh + 1},
        {"out_act", alone.out_act, packed.out_act, np, no},
        {"hidden_grad", alone.hidden_grad, packed.hidden_grad, nh, ni + 1},
        {"hidden_state", alone.hidden_state, packed.hidden_state, nh, ni + 1},
        {"out_grad", alone.out_grad, packed.out_grad, no, nh + 1},
        {"out_state", alone.out_state, packed.out_state, no, nh + 1},
    };
    for (const item& it : items) {
        // A matrix that alone does not have is skipped. Only alone's pointer is tested, which
        // relies on both copies having been allocated with the same rule and shape.
        if (it.a != nullptr) {
            EXPECT_TRUE(same_bits(it.a, it.b, it.rows, it.cols)) << where << ": " << it.name << " differs";
        }
    }
}

// target only labels the failure messages; the caller must already have made it the active one. A
// failed ASSERT leaves this function alone, and the caller goes on to its next target.
void compare_on_all_packs(int threads, const std::string& target)
{
    omp_set_num_threads(threads);
    for (const pack_case& pc : pack_cases()) {
        const int count = static_cast<int>(pc.members.size());
        // Sized in full before any address is taken: nets points into packed, and growing the
        // vector later would leave those pointers dangling.
        std::vector<network> alone(static_cast<std::size_t>(count)), packed(static_cast<std::size_t>(count));
        std::vector<network*> nets;
        for (int m = 0; m < count; ++m) {
            make_member(alone[static_cast<std::size_t>(m)], pc, m);
            make_member(packed[static_cast<std::size_t>(m)], pc, m);
            nets.push_back(&packed[static_cast<std::size_t>(m)]);
        }
        // A pack is trained on one shared set of patterns, so each member is checked against the
        // first before run_pack_epoch sees them.
        for (int m = 1; m < count; ++m)
            ASSERT_TRUE(same_patterns(packed[0], packed[static_cast<std::size_t>(m)]));
        // Both sides carry their weights and state on from epoch to epoch, so one early difference
        // would spread. Comparing after each epoch makes the first failure message name the epoch
        // where it began.
        for (int e = 0; e < pc.epochs; ++e) {
            for (network& n : alone)
                run_epoch_reference(n);
            run_pack_epoch(nets.data(), count);
            for (int m = 0; m < count; ++m)
                expect_same_bits(alone[static_cast<std::size_t>(m)], packed[static_cast<std::size_t>(m)],
                                 std::string(pc.name) + " network " + std::to_string(m) + " on " + target + ", " +
                                     std::to_string(threads) + " threads, epoch " + std::to_string(e + 1));
        }
        for (int m = 0; m < count; ++m) {
            free_network(alone[static_cast<std::size_t>(m)]);
            free_network(packed[static_cast<std::size_t>(m)]);
        }
    }
}

std::vector<int64_t> runnable_targets()
{
    std::vector<int64_t> out;
    const int64_t mask = fast_epoch_compiled_targets() & hwy::SupportedTargets();
    // bits & -bits isolates the lowest set bit and bits & (bits - 1) clears it, giving one entry
    // per target. A mask of 20 (binary 10100) yields 4, leaves 16, yields 16 and ends at 0.
    for (int64_t bits = mask; bits != 0; bits &= bits - 1)
        out.push_back(bits & -bits);
    return out;
}

class pack_epoch_bits : public ::testing::TestWithParam<int> {};

TEST_P(pack_epoch_bits, each_network_as_alone_on_every_target)
{
    const std::vector<int64_t> targets = runnable_targets();
    // With no targets the loop below would compare nothing and the test would still pass.
    ASSERT_FALSE(targets.empty());
    for (const int64_t t : targets) {
        // Limits Highway's dynamic dispatch to this one target. The next line confirms that the
        // pack epoch really follows, since otherwise results would be reported under the wrong
        // name.
        hwy::SetSupportedTargetsForTest(t);
        ASSERT_STREQ(pack_epoch_target_name(), hwy::TargetName(t));
        compare_on_all_packs(GetParam(), hwy::TargetName(t));
    }
    // The restriction is process-wide; 0 lifts it so that later tests see the processor's own
    // targets again.
    hwy::SetSupportedTargetsForTest(0);
    free_pack_epoch_scratch();
}

INSTANTIATE_TEST_SUITE_P(threads, pack_epoch_bits, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "_threads";
                         });

// A pack that loses a member goes on with the others, and a network's
// epochs may alternate between packs of different makeup (as when members
// leave at their goals): every network keeps its own bits.
TEST(pack_epoch, members_leave_and_packs_change)
{
    omp_set_num_threads(2);
    const pack_case& pc = pack_cases()[0];
    const int count = static_cast<int>(pc.members.size());
    std::vector<network> alone(static_cast<std::size_t>(count)), packed(static_cast<std::size_t>(count));
    for (int m = 0; m < count; ++m) {
        make_member(alone[static_cast<std::size_t>(m)], pc, m);
        make_member(packed[static_cast<std::size_t>(m)], pc, m);
    }
    // With the five members of the first case, epoch 0 trains all of them, epoch 1 trains 4, 3, 2,
    // 1 in that order, and epoch 4 trains the last one alone. Network m therefore gets m + 1
    // epochs, and the pack is never empty.
    for (int e = 0; e < count; ++e) {
        // Epoch e: members e.. together, in reverse order every other epoch.
        std::vector<network*> nets;
        for (int m = e; m < count; ++m)
            nets.push_back(&packed[static_cast<std::size_t>(m)]);
        if (e % 2 == 1)
            std::reverse(nets.begin(), nets.end());
        run_pack_epoch(nets.data(), static_cast<int>(nets.size()));
        // Only the members trained in this epoch advance their reference copy, which keeps both
        // copies at the same number of epochs.
        for (int m = e; m < count; ++m) {
            run_epoch_reference(alone[static_cast<std::size_t>(m)]);
            expect_same_bits(alone[static_cast<std::size_t>(m)], packed[static_cast<std::size_t>(m)],
                             "network " + std::to_string(m) + ", epoch " + std::to_string(e + 1));
        }
    }
    for (int m = 0; m < count; ++m) {
        free_network(alone[static_cast<std::size_t>(m)]);
        free_network(packed[static_cast<std::size_t>(m)]);
    }
    free_pack_epoch_scratch();
}

TEST(pack_epoch, same_patterns_tells_packs_apart)
{
    const pack_case& pc = pack_cases()[0];
    // Members 0 and 1 differ in shape, rule, targets and weights, so the first check also shows
    // that none of these count as patterns.
    network a, b;
    make_member(a, pc, 0);
    make_member(b, pc, 1);
    EXPECT_TRUE(same_patterns(a, b));
    // Changes the very last input of the last pattern in use, which a comparison stopping one row
    // or one column short would miss.
    b.input[pc.used - 1][pc.ninputs - 1] = -b.input[pc.used - 1][pc.ninputs - 1];
    EXPECT_FALSE(same_patterns(a, b));
    // Puts the input back first, so that the next check can fail only through the pattern count,
    // 149 against 150.
    b.input[pc.used - 1][pc.ninputs - 1] = a.input[pc.used - 1][pc.ninputs - 1];
    b.npatterns = static_cast<int16_t>(b.npatterns - 1);
    EXPECT_FALSE(same_patterns(a, b));
    free_network(a);
    free_network(b);
}

}  // namespace
