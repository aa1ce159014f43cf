// Times one epoch: the loop-by-loop reference, the fast epoch, and as a
// yardstick OpenBLAS sgemm on the same four products, at 1 thread and at
// all threads. After the runs, a table of ratios.
#include <benchmark/benchmark.h>

#include <cblas.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "epoch.h"
#include "fast_epoch.h"
#include "team_size.h"
#include "network.h"

namespace {

struct net_shape {
    int ninputs, nhidden, noutputs, npatterns;
};

const net_shape SHAPES[] = {
    {2, 2, 1, 4},
    {64, 32, 10, 1797},
    {128, 128, 10, 4096},
    {1024, 512, 64, 8192},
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
void make_network(network& n, const net_shape& s)
{
    n = network{};
    n.ninputs = static_cast<int16_t>(s.ninputs);
    n.nhidden = static_cast<int16_t>(s.nhidden);
    n.noutputs = static_cast<int16_t>(s.noutputs);
    n.npatterns = static_cast<int16_t>(s.npatterns);
    n.eta = 1e-5f;
    n.alpha = 0.075f;
    alloc_network(n);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float hs = 2.0f / std::sqrt(static_cast<float>(s.ninputs)), os = 2.0f / std::sqrt(static_cast<float>(s.nhidden));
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
    state.counters["s_per_epoch"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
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
    run_epoch_fast(n); // grows the scratch and starts the threads
    for (auto _ : state) {
        run_epoch_fast(n);
        benchmark::DoNotOptimize(n.hidden_w[0][0]);
    }
    set_counters(state, s);
    state.SetLabel(fast_epoch_target_name());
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
        cblas_sgemm(CblasRowMajor, CblasTrans, CblasNoTrans, j, i, p, 1.0f, n.hidden_delta[0], lh, n.input[0], lx,
                    0.0f, g1.data(), i);
        benchmark::DoNotOptimize(g1.data());
    }
    set_counters(state, s);
    free_network(n);
}

// Keeps each run's seconds per iteration for the ratio table.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                seconds[r.run_name.function_name] = r.GetAdjustedRealTime() / 1e9 *
                                              (r.time_unit == benchmark::kMillisecond   ? 1e6
                                               : r.time_unit == benchmark::kMicrosecond ? 1e3
                                               : r.time_unit == benchmark::kSecond      ? 1e9
                                                                                        : 1.0);
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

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
    }
    // OpenBLAS's threads keep spinning for a while after each call, which
    // would take cores from the epochs: its runs come last.
    for (const net_shape& s : SHAPES)
        for (const int t : counts)
            benchmark::RegisterBenchmark(("sgemm/" + shape_name(s) + "/threads:" + std::to_string(t)).c_str(),
                                         bench_sgemm, s, t)
                ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nOpenBLAS core: %s; fast epoch target: %s; all threads = %d\n", openblas_get_corename(),
                fast_epoch_target_name(), nall);
    std::printf("%-22s %7s %12s %12s %12s %9s %9s %9s %9s\n", "shape", "threads", "fast s", "fast GF/s",
                "sgemm GF/s", "fast/ref", "fast/sgem", "conn/s", "speedup");
    for (const net_shape& s : SHAPES) {
        const std::string name = shape_name(s);
        const auto ref = reporter.seconds.find("reference/" + name);
        double one_thread_fast = 0.0;
        for (const int t : counts) {
            const std::string suffix = "/" + name + "/threads:" + std::to_string(t);
            const auto fast = reporter.seconds.find("fast" + suffix);
            const auto gemm = reporter.seconds.find("sgemm" + suffix);
            if (fast == reporter.seconds.end())
                continue;
            if (t == 1)
                one_thread_fast = fast->second;
            const double f = fast->second;
            std::printf("%-22s %7d %12.3e %12.2f %12.2f %9.2f %9.2f %9.3g %9.2f\n", name.c_str(), t, f,
                        flops_of(s) / f * 1e-9,
                        gemm != reporter.seconds.end() ? flops_of(s) / gemm->second * 1e-9 : 0.0,
                        ref != reporter.seconds.end() ? ref->second / f : 0.0,
                        gemm != reporter.seconds.end() ? gemm->second / f : 0.0, connections_of(s) * s.npatterns / f,
                        one_thread_fast > 0.0 ? one_thread_fast / f : 0.0);
        }
    }
    benchmark::Shutdown();
    return 0;
}
