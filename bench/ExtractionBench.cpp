// Speed of the synchronous fit against the board's sample rate, and how much
// of the information in the samples the averaged vector keeps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "workpiece/Extraction.h"

namespace {

using workpiece::ExtractionParams;
using workpiece::SignalExtraction;

// Sets of one sample per channel that the board delivers per second.
constexpr double kBoardRate = 18175.0;

std::vector<std::int32_t> noisyRevolution(int channels, int perRev, double amplitude, double phase,
                                          double sigma, std::mt19937& rng) {
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<std::int32_t> block;
    block.reserve(static_cast<std::size_t>(channels * perRev));
    for (int j = 0; j < perRev; ++j) {
        const double phi = 2.0 * std::numbers::pi * j / perRev;
        for (int i = 0; i < channels; ++i)
            block.push_back(static_cast<std::int32_t>(
                std::lround(amplitude * std::sin(phi - phase - i) + 100.0 * i + noise(rng))));
    }
    return block;
}

// processRevolutions on whole revolutions: args channels, samples per
// revolution (1090 is 1000 min^-1), constant term, resonator filter. A
// session is restarted every 13 revolutions as the measurer does with the
// default 12 accumulating revolutions. "sets/s" are time steps of all
// channels; "xBoard" is how many times faster than the board delivers them.
void processRevolutions(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    const int perRev = static_cast<int>(state.range(1));
    ExtractionParams params;
    params.channels = channels;
    params.constantTerm = state.range(2) != 0;
    params.resonantFilter = state.range(3) != 0;
    params.speed = kBoardRate * 60.0 / perRev;
    params.sessionCount = 5;

    std::mt19937 rng(1);
    std::vector<std::vector<std::int32_t>> revolutions;
    for (int k = 0; k < 16; ++k)
        revolutions.push_back(noisyRevolution(channels, perRev, 2000.0, 0.5, 30.0, rng));

    SignalExtraction ex;
    ex.initExtraction(params);
    std::vector<std::int32_t> block;
    std::int64_t revs = 0;
    for (auto _ : state) {
        if (revs % 13 == 0)
            for (int i = 0; i < channels; ++i)
                ex.resetChannel(i, 10, i);
        block = revolutions[static_cast<std::size_t>(revs % 16)];
        benchmark::DoNotOptimize(ex.processRevolutions(block, revs % 13 < 12));
        ++revs;
    }
    const double sets = static_cast<double>(revs) * perRev;
    state.SetItemsProcessed(static_cast<std::int64_t>(sets));
    state.counters["sets/s"] = benchmark::Counter(sets, benchmark::Counter::kIsRate);
    state.counters["xBoard"] = benchmark::Counter(sets / kBoardRate, benchmark::Counter::kIsRate);
}
BENCHMARK(processRevolutions)
    ->ArgNames({"channels", "perRev", "constant", "filter"})
    ->Args({4, 1090, 1, 0})
    ->Args({4, 1090, 0, 0})
    ->Args({4, 363, 1, 0})
    ->Args({1, 1090, 1, 0})
    ->Args({4, 1090, 1, 1});

// Statistical efficiency of the averaged vector. Many measurements of one
// channel, each of `sessions` sessions of 12 accumulating revolutions and then
// revolutions until a set is stored, as the measurer runs them, on a sine of
// known frequency in white noise (sigma, plus 1/12 for the rounding to the
// board's integers). The least-squares bound for a sinusoid of known frequency
// over the N samples a measurement used is var(amplitude) = 2 sigma^2 / N.
// "efficiency" = that bound / the measured variance of the averaged
// amplitude (1 is the best possible); "efficiencySd" is the standard error
// of that estimate from the number of runs, sqrt(2 / (runs - 1)).
void averagedVectorEfficiency(benchmark::State& state) {
    const int sessions = static_cast<int>(state.range(0));
    const double sigma = static_cast<double>(state.range(1));
    const int perRev = 363;  // 3000 min^-1
    const int runs = 1000;
    const double amplitude = 1000.0;

    ExtractionParams params;
    params.channels = 1;
    params.sessionCount = sessions;
    params.constantTerm = true;

    double measuredVar = 0, boundVar = 0, bias = 0;
    for (auto _ : state) {
        std::mt19937 rng(7);
        std::vector<double> amplitudes;
        double samples = 0;
        SignalExtraction ex;
        for (int run = 0; run < runs; ++run) {
            ex.initExtraction(params);
            std::int64_t used = 0;
            for (int s = 0; s < sessions; ++s) {
                ex.resetChannel(0, 1, 0);
                bool stored = false;
                for (int rev = 0; !stored && rev < 100; ++rev) {
                    std::vector<std::int32_t> block =
                        noisyRevolution(1, perRev, amplitude, 1.0, sigma, rng);
                    stored = ex.processRevolutions(block, rev < 12);
                    used += perRev;
                }
            }
            amplitudes.push_back(ex.getAveraged()[0].amplitude);
            samples += static_cast<double>(used);
        }
        double mean = 0;
        for (double a : amplitudes)
            mean += a;
        mean /= runs;
        double var = 0;
        for (double a : amplitudes)
            var += (a - mean) * (a - mean);
        measuredVar = var / (runs - 1);
        boundVar = 2.0 * (sigma * sigma + 1.0 / 12.0) / (samples / runs);
        bias = mean - amplitude;
    }
    state.counters["measuredVar"] = measuredVar;
    state.counters["minimumVar"] = boundVar;
    state.counters["efficiency"] = boundVar / measuredVar;
    state.counters["efficiencySd"] = std::sqrt(2.0 / (runs - 1));
    state.counters["bias"] = bias;
}
BENCHMARK(averagedVectorEfficiency)
    ->ArgNames({"sessions", "sigma"})
    ->Args({5, 50})
    ->Args({10, 200})
    ->Args({3, 1000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
