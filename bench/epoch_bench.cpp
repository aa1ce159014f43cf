// Times one epoch: the loop-by-loop reference, the fast epoch, and as
// yardsticks OpenBLAS's cblas_sgemm on the epoch's products: the five one
// after the other (sgemm/), and each alone, repeated on the same operands
// (products/; their times summed in the table, the least time any epoch
// built on that BLAS could take). At 1 thread and at all threads. After the
// runs, a table of ratios.
//
// OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE choose OpenBLAS's kernels and cache
// sizes when the library loads; a yardstick must be OpenBLAS at its best, so
// run this with both removed (env -u OPENBLAS_CORETYPE -u
// OPENBLAS_L2_SIZE; bench/min_table.py does). The table's first line names
// the core OpenBLAS ran, and warns when either was set.
#include <benchmark/benchmark.h>

#include <cblas.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "epoch.h"
#include "fast_epoch.h"
#include "network.h"
#include "team_size.h"
#include "weight_rules.h"

namespace {

struct net_shape {
    int ninputs, nhidden, noutputs, npatterns;
};

const net_shape SHAPES[] = {
    {2, 2, 1, 4}, {64, 32, 10, 1797}, {64, 256, 10, 1797}, {128, 128, 10, 4096}, {1024, 512, 64, 8192},
};

std::string shape_name(const net_shape& s)
{
    return std::to_string(s.ninputs) + "-" + std::to_string(s.nhidden) + "-" + std::to_string(s.noutputs) + "x" +
           std::to_string(s.npatterns);
}

// 2 x the multiply-adds of the four products.
double flops_of(const net_shape& s)
{
    const double p = s.npatterns, i = s.ninputs, j = s.nhidden, k = s.noutputs;
    return 2.0 * p * (2.0 * i * j + 3.0 * j * k);
}

double connections_of(const net_shape& s)
{
    return static_cast<double>(s.nhidden) * (s.ninputs + 1) + static_cast<double>(s.noutputs) * (s.nhidden + 1);
}

// Weights scaled by fan-in and a small learning rate, so that the state
// stays in the normal range however many epochs the timing takes.
void make_network(network& n, const net_shape& s, weight_rule rule = RULE_BP)
{
    n = network{};
    n.rule = rule;
    n.ninputs = static_cast<int16_t>(s.ninputs);
    n.nhidden = static_cast<int16_t>(s.nhidden);
    n.noutputs = static_cast<int16_t>(s.noutputs);
    n.npatterns = static_cast<int16_t>(s.npatterns);
    n.eta = 1e-5f;
    n.alpha = 0.075f;
    alloc_network(n);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float hs = 2.0f / std::sqrt(static_cast<float>(s.ninputs)),
                os = 2.0f / std::sqrt(static_cast<float>(s.nhidden));
    std::uniform_real_distribution<float> hw(-hs, hs), ow(-os, os);
    for (int p = 0; p < s.npatterns; ++p) {
        for (int i = 0; i < s.ninputs; ++i)
            n.input[p][i] = unit(rng);
        for (int k = 0; k < s.noutputs; ++k)
            n.target[p][k] = unit(rng);
    }
    for (int j = 0; j < s.nhidden; ++j)
        for (int i = 0; i <= s.ninputs; ++i)
            n.hidden_w[j][i] = hw(rng);
    for (int k = 0; k < s.noutputs; ++k)
        for (int j = 0; j <= s.nhidden; ++j)
            n.out_w[k][j] = ow(rng);
}

int all_threads()
{
    return omp_get_num_procs();
}

// The thread counts to run: EPOCH_BENCH_THREADS="1,4,8" when set (on a
// busy machine, counts that fit the idle cores), else 1 and all.
std::vector<int> thread_counts()
{
    std::vector<int> counts;
    if (const char* list = std::getenv("EPOCH_BENCH_THREADS")) {
        for (const char* p = list; *p != '\0';) {
            char* end = nullptr;
            const long t = std::strtol(p, &end, 10);
            if (end == p)
                break;
            if (t >= 1 && t <= all_threads())
                counts.push_back(static_cast<int>(t));
            p = *end == ',' ? end + 1 : end;
        }
    }
    if (counts.empty())
        counts = {1, all_threads()};
    return counts;
}

void set_counters(benchmark::State& state, const net_shape& s)
{
    state.counters["s_per_epoch"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["GFLOPs"] = benchmark::Counter(flops_of(s) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["conn_per_s"] =
        benchmark::Counter(connections_of(s) * s.npatterns, benchmark::Counter::kIsIterationInvariantRate);
}

void bench_reference(benchmark::State& state, net_shape s)
{
    network n;
    make_network(n, s);
    for (auto _ : state) {
        run_epoch_reference(n);
        benchmark::DoNotOptimize(n.hidden_w[0][0]);
    }
    set_counters(state, s);
    free_network(n);
}

void bench_fast(benchmark::State& state, net_shape s, int threads)
{
    omp_set_num_threads(threads);
    network n;
    make_network(n, s);
    run_epoch_fast(n);  // grows the scratch and starts the threads
    for (auto _ : state) {
        run_epoch_fast(n);
        benchmark::DoNotOptimize(n.hidden_w[0][0]);
    }
    set_counters(state, s);
    state.SetLabel(fast_epoch_target_name());
    free_network(n);
}

// A rule's step over every weight alone (vector form, or the scalar
// reference), on the sums of a real epoch: its share of an epoch is this
// time over fast/<shape>/threads:1.
void bench_rule(benchmark::State& state, net_shape s, weight_rule rule, bool vector)
{
    network n;
    make_network(n, s, rule);
    run_epoch(n);
    for (auto _ : state) {
        if (vector)
            apply_rule(n);
        else
            apply_rule_reference(n);
        benchmark::DoNotOptimize(n.hidden_w[0][0]);
    }
    state.counters["s_per_step"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(vector ? rule_target_name() : "scalar");
    free_network(n);
}

// The four products (five sgemm calls) with the network's own matrices.
void bench_sgemm(benchmark::State& state, net_shape s, int threads)
{
    openblas_set_num_threads(threads);
    network n;
    make_network(n, s);
    const int p = s.npatterns, i = s.ninputs, j = s.nhidden, k = s.noutputs;
    const int lx = static_cast<int>(matrix_stride(i)), lh = static_cast<int>(matrix_stride(j)),
              lo = static_cast<int>(matrix_stride(k)), lw1 = static_cast<int>(matrix_stride(i + 1)),
              lw2 = static_cast<int>(matrix_stride(j + 1));
    std::vector<float> c1(static_cast<std::size_t>(p) * j), c2(static_cast<std::size_t>(p) * k),
        g2(static_cast<std::size_t>(k) * j), g1(static_cast<std::size_t>(j) * i);
    for (auto _ : state) {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, p, j, i, 1.0f, n.input[0], lx, n.hidden_w[0], lw1, 0.0f,
                    c1.data(), j);
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, p, k, j, 1.0f, n.hidden_act[0], lh, n.out_w[0], lw2, 0.0f,
                    c2.data(), k);
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, p, j, k, 1.0f, n.out_delta[0], lo, n.out_w[0], lw2, 0.0f,
                    c1.data(), j);
        cblas_sgemm(CblasRowMajor, CblasTrans, CblasNoTrans, k, j, p, 1.0f, n.out_delta[0], lo, n.hidden_act[0], lh,
                    0.0f, g2.data(), j);
        cblas_sgemm(CblasRowMajor, CblasTrans, CblasNoTrans, j, i, p, 1.0f, n.hidden_delta[0], lh, n.input[0], lx, 0.0f,
                    g1.data(), i);
        benchmark::DoNotOptimize(g1.data());
    }
    set_counters(state, s);
    free_network(n);
}

// The five products of an epoch as OpenBLAS computes them, with the bias
// columns: X1 = [input, 1], H1 = [hidden_act, 1].
const char* const PRODUCTS[] = {"X1_W1t", "H1_W2t", "dO_W2", "dOt_H1", "dHt_X1"};
constexpr int NPRODUCTS = 5;

// Row-major operands of one shape, random values in [-0.5, 0.5] (products'
// times do not depend on the values, as long as none is subnormal).
struct product_operands {
    int p = 0, i = 0, j = 0, k = 0;
    std::vector<float> x1, w1, h1, w2, d_o, d_h, out;
};

void make_operands(product_operands& m, const net_shape& s)
{
    m.p = s.npatterns, m.i = s.ninputs, m.j = s.nhidden, m.k = s.noutputs;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> v(-0.5f, 0.5f);
    auto fill = [&](std::vector<float>& a, std::size_t rows, std::size_t cols, bool ones_last) {
        a.resize(rows * cols);
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < cols; ++c)
                a[r * cols + c] = ones_last && c + 1 == cols ? 1.0f : v(rng);
    };
    const std::size_t p = m.p, i = m.i, j = m.j, k = m.k;
    fill(m.x1, p, i + 1, true);
    fill(m.w1, j, i + 1, false);
    fill(m.h1, p, j + 1, true);
    fill(m.w2, k, j + 1, false);
    fill(m.d_o, p, k, false);
    fill(m.d_h, p, j, false);
    m.out.assign(std::max({p * j, p * k, k * (j + 1), j * (i + 1)}), 0.0f);
}

void run_product(product_operands& m, int which)
{
    const int p = m.p, i = m.i, j = m.j, k = m.k;
    switch (which) {
    case 0:  // hidden net inputs, P x J over I + 1
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, p, j, i + 1, 1.0f, m.x1.data(), i + 1, m.w1.data(), i + 1,
                    0.0f, m.out.data(), j);
        break;
    case 1:  // output net inputs, P x K over J + 1
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, p, k, j + 1, 1.0f, m.h1.data(), j + 1, m.w2.data(), j + 1,
                    0.0f, m.out.data(), k);
        break;
    case 2:  // hidden error sums, P x J over K (the bias column of W2 is not needed)
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, p, j, k, 1.0f, m.d_o.data(), k, m.w2.data(), j + 1, 0.0f,
                    m.out.data(), j);
        break;
    case 3:  // output weight gradients with the bias sums, K x (J + 1) over P
        cblas_sgemm(CblasRowMajor, CblasTrans, CblasNoTrans, k, j + 1, p, 1.0f, m.d_o.data(), k, m.h1.data(), j + 1,
                    0.0f, m.out.data(), j + 1);
        break;
    default:  // hidden weight gradients with the bias sums, J x (I + 1) over P
        cblas_sgemm(CblasRowMajor, CblasTrans, CblasNoTrans, j, i + 1, p, 1.0f, m.d_h.data(), j, m.x1.data(), i + 1,
                    0.0f, m.out.data(), i + 1);
        break;
    }
}

// One product alone, repeated on the same operands.
void bench_product(benchmark::State& state, net_shape s, int which, int threads)
{
    openblas_set_num_threads(threads);
    product_operands m;
    make_operands(m, s);
    run_product(m, which);
    for (auto _ : state) {
        run_product(m, which);
        benchmark::DoNotOptimize(m.out.data());
    }
    state.counters["s_per_call"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Keeps each benchmark's least seconds per iteration over its repetitions
// for the ratio table.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                const double s = r.GetAdjustedRealTime() / 1e9 *
                                 (r.time_unit == benchmark::kMillisecond   ? 1e6
                                  : r.time_unit == benchmark::kMicrosecond ? 1e3
                                  : r.time_unit == benchmark::kSecond      ? 1e9
                                                                           : 1.0);
                const auto old = seconds.find(r.run_name.function_name);
                seconds[r.run_name.function_name] = old == seconds.end() ? s : std::min(s, old->second);
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // Each fast run times exactly its own thread count, not the count the
    // trainer's chooser would settle on.
    team.tuning = false;
    const int nall = all_threads();
    const std::vector<int> counts = thread_counts();
    for (const net_shape& s : SHAPES) {
        const std::string name = shape_name(s);
        benchmark::RegisterBenchmark(("reference/" + name).c_str(), bench_reference, s)->UseRealTime();
        for (const int t : counts)
            benchmark::RegisterBenchmark(("fast/" + name + "/threads:" + std::to_string(t)).c_str(), bench_fast, s, t)
                ->UseRealTime();
        for (const weight_rule rule : {RULE_ADAM, RULE_RPROP})
            for (const bool vector : {true, false})
                benchmark::RegisterBenchmark(
                    ("rule/" + name + "/" + (rule == RULE_ADAM ? "adam" : "rprop") + (vector ? "/vector" : "/scalar"))
                        .c_str(),
                    bench_rule, s, rule, vector)
                    ->UseRealTime();
    }
    // OpenBLAS's threads keep spinning for a while after each call, which
    // would take cores from the epochs: its runs come last.
    for (const net_shape& s : SHAPES)
        for (const int t : counts) {
            benchmark::RegisterBenchmark(("sgemm/" + shape_name(s) + "/threads:" + std::to_string(t)).c_str(),
                                         bench_sgemm, s, t)
                ->UseRealTime();
            for (int which = 0; which < NPRODUCTS; ++which)
                benchmark::RegisterBenchmark(
                    ("products/" + shape_name(s) + "/" + PRODUCTS[which] + "/threads:" + std::to_string(t)).c_str(),
                    bench_product, s, which, t)
                    ->UseRealTime();
        }
    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nOpenBLAS core: %s; fast epoch target: %s; all threads = %d\n", openblas_get_corename(),
                fast_epoch_target_name(), nall);
    for (const char* v : {"OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE"})
        if (const char* value = std::getenv(v))
            std::printf("warning: %s=%s is set: OpenBLAS may not run at its best\n", v, value);
    std::printf("%-22s %7s %11s %11s %11s %10s %10s %9s %9s %9s\n", "shape", "threads", "fast s", "products s",
                "sgemm s", "fast GF/s", "fast/ref", "fast/prod", "fast/sgem", "speedup");
    for (const net_shape& s : SHAPES) {
        const std::string name = shape_name(s);
        const auto ref = reporter.seconds.find("reference/" + name);
        double one_thread_fast = 0.0;
        for (const int t : counts) {
            const std::string suffix = "/threads:" + std::to_string(t);
            const auto fast = reporter.seconds.find("fast/" + name + suffix);
            const auto gemm = reporter.seconds.find("sgemm/" + name + suffix);
            if (fast == reporter.seconds.end())
                continue;
            // The products alone: the sum of the five, when all five ran.
            double products = 0.0;
            for (const char* which : PRODUCTS) {
                const auto one = reporter.seconds.find("products/" + name + "/" + which + suffix);
                products = one != reporter.seconds.end() && products >= 0.0 ? products + one->second : -1.0;
            }
            if (t == 1)
                one_thread_fast = fast->second;
            const double f = fast->second;
            const double g = gemm != reporter.seconds.end() ? gemm->second : 0.0;
            std::printf("%-22s %7d %11.3e %11.3e %11.3e %10.2f %10.2f %9.2f %9.2f %9.2f\n", name.c_str(), t, f,
                        products > 0.0 ? products : 0.0, g, flops_of(s) / f * 1e-9,
                        ref != reporter.seconds.end() ? ref->second / f : 0.0, products > 0.0 ? products / f : 0.0,
                        g / f, one_thread_fast > 0.0 ? one_thread_fast / f : 0.0);
        }
    }
    benchmark::Shutdown();
    return 0;
}
