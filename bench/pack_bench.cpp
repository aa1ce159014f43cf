// Times the packed epoch of N networks on one pattern set against N epochs
// of one of them alone (the fast epoch, its input packed once, as in a
// sweep's job): what N jobs of a sweep cost as one pack and as N processes
// one after the other. Shapes as the digits sweep's: 64 inputs, 10 outputs,
// 1,797 patterns, 32 hidden units each (and a pack of the sweep's three
// hidden sizes). At one thread unless PACK_BENCH_THREADS says otherwise
// (a comma-separated list).
#include <benchmark/benchmark.h>

#include <omp.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "epoch.h"
#include "fast_epoch.h"
#include "network.h"
#include "pack_epoch.h"
#include "team_size.h"

namespace {

constexpr int NI = 64, NO = 10, NP = 1797;

void fill(matrix m, int rows, int cols, std::mt19937& rng, float lo, float hi)
{
    std::uniform_real_distribution<float> dist(lo, hi);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m[r][c] = dist(rng);
}

network make(int nh, unsigned seed)
{
    network n;
    n.npatterns = NP, n.ninputs = NI, n.nhidden = static_cast<int16_t>(nh), n.noutputs = NO;
    n.eta = 0.001f, n.alpha = 0.5f;
    alloc_network(n);
    std::mt19937 shared(1);
    fill(n.input, NP, NI, shared, 0.0f, 1.0f);
    std::mt19937 rng(seed);
    fill(n.target, NP, NO, rng, 0.0f, 1.0f);
    fill(n.hidden_w, nh, NI + 1, rng, -0.1f, 0.1f);
    fill(n.out_w, NO, nh + 1, rng, -0.1f, 0.1f);
    return n;
}

std::vector<int> thread_counts()
{
    std::vector<int> out;
    const char* env = std::getenv("PACK_BENCH_THREADS");
    std::string s = env != nullptr ? env : "1";
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t comma = s.find(',', at);
        out.push_back(std::stoi(s.substr(at, comma - at)));
        at = comma == std::string::npos ? s.size() : comma + 1;
    }
    return out;
}

// count epochs of one network of nh hidden units, alone.
void alone(benchmark::State& state, int nh, int count, int threads)
{
    omp_set_num_threads(threads);
    team.tuning = false;
    network n = make(nh, 7);
    run_epoch(n);  // its input packed, as after a job's first epoch
    for (auto _ : state) {
        for (int e = 0; e < count; ++e)
            run_epoch(n);
        benchmark::DoNotOptimize(n.out_w[0][0]);
    }
    state.counters["networks"] = count;
    free_network(n);
    free_fast_epoch_scratch();
}

// One packed epoch of networks of the given hidden sizes.
void packed(benchmark::State& state, std::vector<int> hidden, int threads)
{
    omp_set_num_threads(threads);
    std::vector<network> nets;
    for (std::size_t m = 0; m < hidden.size(); ++m)
        nets.push_back(make(hidden[m], 100 + static_cast<unsigned>(m)));
    std::vector<network*> ptrs;
    for (network& n : nets)
        ptrs.push_back(&n);
    run_pack_epoch(ptrs.data(), static_cast<int>(ptrs.size()));
    for (auto _ : state) {
        run_pack_epoch(ptrs.data(), static_cast<int>(ptrs.size()));
        benchmark::DoNotOptimize(nets[0].out_w[0][0]);
    }
    state.counters["networks"] = static_cast<double>(hidden.size());
    for (network& n : nets)
        free_network(n);
    free_pack_epoch_scratch();
}

void register_all()
{
    for (const int t : thread_counts()) {
        const std::string at = "/threads:" + std::to_string(t);
        benchmark::RegisterBenchmark(("alone/64-32-10x1797/epochs:16" + at).c_str(),
                                     [t](benchmark::State& s) { alone(s, 32, 16, t); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("packed/64-32-10x1797/networks:16" + at).c_str(),
                                     [t](benchmark::State& s) { packed(s, std::vector<int>(16, 32), t); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("alone/64-32-10x1797/epochs:1" + at).c_str(),
                                     [t](benchmark::State& s) { alone(s, 32, 1, t); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        // The digits sweep's hidden sizes, three networks of each.
        benchmark::RegisterBenchmark(("packed/64-{16,32,64}-10x1797/networks:9" + at).c_str(),
                                     [t](benchmark::State& s) {
                                         packed(s, {16, 16, 16, 32, 32, 32, 64, 64, 64}, t);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("alone/64-{16,32,64}-10x1797/epochs:3+3+3" + at).c_str(),
                                     [t](benchmark::State& s) {
                                         omp_set_num_threads(t);
                                         team.tuning = false;
                                         network n[3] = {make(16, 1), make(32, 2), make(64, 3)};
                                         for (network& x : n)
                                             run_epoch(x);
                                         for (auto _ : s) {
                                             // Each network its three epochs in a row: the input
                                             // packed once per three, near a job's once per run.
                                             for (network& x : n)
                                                 for (int e = 0; e < 3; ++e)
                                                     run_epoch(x);
                                             benchmark::DoNotOptimize(n[0].out_w[0][0]);
                                         }
                                         s.counters["networks"] = 9;
                                         for (network& x : n)
                                             free_network(x);
                                         free_fast_epoch_scratch();
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
