// The vector logistic: its cost per value against logistic(), and how often
// its rounding test sends a value to logistic() (the fallback rate), on
// random net inputs and on the net inputs of training the digits example.
//
//     logistic_bench [DIGITS_DIR]    (default: the source tree's examples/digits)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "epoch.h"
#include "epoch_arithmetic.h"
#include "fast_epoch.h"
#include "logistic_block.h"
#include "network.h"
#include "pattern_file.h"
#include "weight_file.h"

namespace {

double seconds_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Least time per value over several rounds of calls on blocks of `block`
// values.
double ns_per_value(const std::vector<float>& in, int block, bool vector_code)
{
    std::vector<float> out(in.size());
    const logistic_block_function f = vector_logistic();
    double best = 1e30;
    for (int round = 0; round < 200; ++round) {
        const double t0 = seconds_now();
        for (std::size_t q = 0; q + block <= in.size(); q += block) {
            if (vector_code)
                f(in.data() + q, out.data() + q, block);
            else
                for (int i = 0; i < block; ++i)
                    out[q + i] = logistic(in[q + i]);
        }
        best = std::min(best, seconds_now() - t0);
    }
    volatile float sink = out[in.size() / 2];
    (void)sink;
    return best / static_cast<double>(in.size() / block * block) * 1e9;
}

void random_rates()
{
    std::mt19937 rng(1);
    const long count = 1L << 24;
    std::vector<float> in(count), out(count);
    const logistic_block_function f = vector_logistic();
    for (const float sigma : {1.0f, 4.0f, 16.0f, 64.0f}) {
        std::normal_distribution<float> d(0.0f, sigma);
        for (float& x : in)
            x = d(rng);
        const long fallbacks = f(in.data(), out.data(), count);
        std::printf("normal(0, %g): %ld of %ld computed by logistic() (%.3g)\n", sigma, fallbacks, count,
                    static_cast<double>(fallbacks) / count);
    }
    in.resize(1 << 14);
    std::printf("cost per value, normal(0, 64) inputs: logistic() %.2f ns; vector: %.2f ns (blocks of 4096), %.2f ns "
                "(blocks of 32), %.2f ns (blocks of 10)\n",
                ns_per_value(in, 4096, false), ns_per_value(in, 4096, true), ns_per_value(in, 32, true),
                ns_per_value(in, 10, true));
}

bool open_digits(const std::string& dir, network& n)
{
    n = network{};
    n.npatterns = 1797, n.ninputs = 64, n.nhidden = 32, n.noutputs = 10;
    n.eta = 0.002f, n.alpha = 0.5f;
    alloc_network(n);
    std::FILE* p = std::fopen((dir + "/digits.pat").c_str(), "r");
    std::FILE* w = std::fopen((dir + "/start.wts").c_str(), "r");
    if (p == nullptr || w == nullptr) {
        std::fprintf(stderr, "logistic_bench: can't read %s/digits.pat and start.wts\n", dir.c_str());
        return false;
    }
    n.npatterns = static_cast<int16_t>(read_pattern_file(p, n));
    read_weight_file(w, n);
    std::fclose(p);
    std::fclose(w);
    return true;
}

// Trains the 64-32-10 network on all 1,797 digits (digits.pat; eta 0.002,
// alpha 0.5, 2000 epochs) and puts the net inputs of every epoch through the
// vector logistic.
void digits_rate(const std::string& dir)
{
    network n;
    if (!open_digits(dir, n))
        return;
    const logistic_block_function f = vector_logistic();
    std::vector<float> net(static_cast<std::size_t>(n.nhidden > n.noutputs ? n.nhidden : n.noutputs));
    std::vector<float> out(net.size());
    long values = 0, fallbacks = 0;
    for (int epoch = 0; epoch < 2000; ++epoch) {
        // The net inputs this epoch computes: the sums in the reference's order.
        for (int p = 0; p < n.npatterns; ++p) {
            for (int j = 0; j < n.nhidden; ++j) {
                float s = n.hidden_w[j][n.ninputs];
                for (int i = 0; i < n.ninputs; ++i)
                    s = std::fma(n.hidden_w[j][i], n.input[p][i], s);
                net[j] = s;
            }
            fallbacks += f(net.data(), out.data(), n.nhidden);
            for (int k = 0; k < n.noutputs; ++k) {
                float s = n.out_w[k][n.nhidden];
                for (int j = 0; j < n.nhidden; ++j)
                    s = std::fma(n.out_w[k][j], out[j], s);
                net[k] = s;
            }
            fallbacks += f(net.data(), out.data(), n.noutputs);
            values += n.nhidden + n.noutputs;
        }
        run_epoch(n);
    }
    std::printf("digits, 2000 epochs: %ld of %ld net inputs computed by logistic() (%.3g)\n", fallbacks, values,
                static_cast<double>(fallbacks) / values);
    free_network(n);
}

}  // namespace

int main(int argc, char** argv)
{
    std::printf("target: %s\n", fast_epoch_target_name());
    random_rates();
    digits_rate(argc > 1 ? argv[1] : DIGITS_DIR);
    return 0;
}
