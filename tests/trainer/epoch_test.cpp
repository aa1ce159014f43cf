#include <gtest/gtest.h>

#include <cmath>

#include "epoch.h"
#include "epoch_arithmetic.h"
#include "test_network.h"
#include "training_loop.h"

namespace {

double sigmoid(double x)
{
    return 1.0 / (std::exp(-x) + 1.0);
}

// The hand-worked epochs below hold for the loop-by-loop reference and for
// the epoch the trainer runs alike.
struct epoch_function {
    const char* name;
    void (*run)(network&);
};

const epoch_function EPOCHS[] = {
    {"reference", run_epoch_reference},
    {"trainer", run_epoch},
};

class epoch : public ::testing::TestWithParam<epoch_function> {
protected:
    void run_epoch(network& n) { GetParam().run(n); }
};

}  // namespace

TEST(logistic, values_and_extremes)
{
    EXPECT_EQ(logistic(0.0f), 0.5f);
    EXPECT_EQ(logistic(-800.0f), 0.0f);  // e^800 overflows the double range
    EXPECT_EQ(logistic(-745.0f), 0.0f);
    EXPECT_EQ(logistic(710.0f), 1.0f);  // e^-710 underflows to 0
    EXPECT_EQ(logistic(20.0f), 1.0f);   // rounds to 1 in single precision
    EXPECT_EQ(logistic(1.0f), static_cast<float>(sigmoid(1.0)));
    EXPECT_EQ(logistic(-3.5f), static_cast<float>(sigmoid(-3.5)));
}

// 1-1-1 network, one pattern (input 1, target 1), all weights 0: every
// activation is 0.5, and the numbers can be followed by hand.
TEST_P(epoch, first_epoch_by_hand)
{
    network n = make_network(1, 1, 1, 1, 0.5f, 0.9f);
    n.input[0][0] = 1.0f;
    n.target[0][0] = 1.0f;
    run_epoch(n);

    EXPECT_EQ(n.hidden_act[0][0], 0.5f);
    EXPECT_EQ(n.out_act[0][0], 0.5f);
    EXPECT_EQ(n.out_delta[0][0], 0.125f);   // (1 - 0.5) * 0.5 * 0.5
    EXPECT_EQ(n.hidden_delta[0][0], 0.0f);  // out_w was 0: no error flows back
    // No momentum share in the first epoch: change = eta * S.
    EXPECT_EQ(n.out_w[0][1], 0.0625f);  // bias: S = 0.125
    EXPECT_EQ(n.out_dw[0][1], 0.0625f);
    EXPECT_EQ(n.out_w[0][0], 0.03125f);  // S = 0.125 * 0.5
    EXPECT_EQ(n.hidden_w[0][0], 0.0f);
    EXPECT_EQ(n.hidden_w[0][1], 0.0f);
    free_network(n);
}

TEST_P(epoch, second_epoch_adds_momentum)
{
    const float eta = 0.5f, alpha = 0.9f;
    network n = make_network(1, 1, 1, 1, eta, alpha);
    n.input[0][0] = 1.0f;
    n.target[0][0] = 1.0f;
    run_epoch(n);
    run_epoch(n);

    // Worked out step by step in double, each stored value rounded to float.
    const float h = 0.5f;
    const float net = std::fma(0.03125f, h, 0.0625f);
    const float o = static_cast<float>(sigmoid(net));
    EXPECT_EQ(n.out_act[0][0], o);
    const float od = static_cast<float>((1.0 - o) * o * (1.0 - o));
    EXPECT_EQ(n.out_delta[0][0], od);
    const float s = std::fma(od, 0.03125f, 0.0f);
    const float hd = static_cast<float>(0.5 * s * 0.5);
    EXPECT_EQ(n.hidden_delta[0][0], hd);

    const float c_bias = static_cast<float>(0.0625 * alpha + static_cast<double>(eta) * od);
    EXPECT_EQ(n.out_dw[0][1], c_bias);
    EXPECT_EQ(n.out_w[0][1], 0.0625f + c_bias);
    const float c_w = static_cast<float>(0.03125 * alpha + static_cast<double>(eta) * std::fma(od, h, 0.0f));
    EXPECT_EQ(n.out_w[0][0], 0.03125f + c_w);
    const float c_hidden = static_cast<float>(0.0 * alpha + static_cast<double>(eta) * std::fma(hd, 1.0f, 0.0f));
    EXPECT_EQ(n.hidden_w[0][0], c_hidden);
    EXPECT_EQ(n.hidden_w[0][1], static_cast<float>(static_cast<double>(eta) * hd));
    free_network(n);
}

TEST_P(epoch, error_terms_for_target_above_and_below)
{
    network n = make_network(2, 1, 1, 1, 0.0f, 0.0f);
    n.target[0][0] = 1.0f;
    n.target[1][0] = 0.0f;
    run_epoch(n);
    EXPECT_EQ(n.out_delta[0][0], 0.125f);
    EXPECT_EQ(n.out_delta[1][0], -0.125f);
    // eta and alpha 0: nothing moves.
    EXPECT_EQ(n.out_w[0][0], 0.0f);
    EXPECT_EQ(n.out_w[0][1], 0.0f);
    free_network(n);
}

TEST_P(epoch, saturated_output_stops_the_error)
{
    network n = make_network(1, 1, 1, 1, 1.0f, 0.0f);
    n.out_w[0][1] = 100.0f;  // output rounds to exactly 1
    n.out_w[0][0] = 1.0f;
    n.target[0][0] = 0.0f;
    run_epoch(n);
    EXPECT_EQ(n.out_act[0][0], 1.0f);
    EXPECT_EQ(n.out_delta[0][0], 0.0f);
    EXPECT_EQ(n.hidden_delta[0][0], 0.0f);
    free_network(n);
}

TEST_P(epoch, target_outside_range_used_unchanged)
{
    network n = make_network(1, 1, 1, 1, 0.0f, 0.0f);
    n.target[0][0] = 3.0f;
    run_epoch(n);
    EXPECT_EQ(n.out_delta[0][0], static_cast<float>((3.0 - 0.5) * 0.5 * 0.5));
    free_network(n);
}

TEST_P(epoch, without_patterns_weights_move_by_momentum_only)
{
    network n = make_network(2, 1, 1, 1, 0.5f, 0.5f);
    n.npatterns = 0;
    n.out_dw[0][0] = 0.25f;
    n.hidden_dw[0][1] = -1.0f;
    run_epoch(n);
    EXPECT_EQ(n.out_w[0][0], 0.125f);
    EXPECT_EQ(n.out_dw[0][0], 0.125f);
    EXPECT_EQ(n.hidden_w[0][1], -0.5f);
    EXPECT_EQ(n.out_w[0][1], 0.0f);
    free_network(n);
}

INSTANTIATE_TEST_SUITE_P(both, epoch, ::testing::ValuesIn(EPOCHS),
                         [](const ::testing::TestParamInfo<epoch_function>& info) { return info.param.name; });

TEST(mean_squared_error, over_patterns_and_outputs)
{
    network n = make_network(2, 1, 1, 2, 0.0f, 0.0f);
    n.target[0][0] = 1.0f;
    n.target[0][1] = 0.5f;
    n.target[1][0] = 0.0f;
    n.target[1][1] = 1.0f;
    n.out_act[1][1] = 0.5f;
    // (1 + 0.25 + 0 + 0.25) / 4
    EXPECT_EQ(mean_squared_error(n), 0.375f);
    n.npatterns = 0;
    EXPECT_EQ(mean_squared_error(n), 0.0f);
    free_network(n);
}
