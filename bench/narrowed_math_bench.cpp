// The library-exact narrowed cosines many at once (`narrowed_math::CosNarrowedMany`), one per
// pixel of a 1920 x 1080 and a 3840 x 2160 frame, one at a time (path 0) and on the processor's
// widest lanes (any other path), on one thread, beside the plain frame copy. Wave's drops take one
// such cosine per front and sample. The same for sines and cosines together, and for exponentials
// and logarithms. Counters are values per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/fast_trig.h"
#include "platform/narrowed_math.h"

namespace {

void BM_FrameCopyBaseline(benchmark::State& state)
{
    const size_t bytes = size_t(state.range(0)) * size_t(state.range(1)) * 3;
    std::vector<uint8_t> from(bytes, 7), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

// Angles as a wave front gives them along a row: a wave number times a slowly turning distance,
// within a few hundred radians.
void BM_NarrowedCosines(benchmark::State& state)
{
    const auto path = fast_trig::TManyPath(state.range(2));
    const int64_t count = state.range(0) * state.range(1);
    constexpr int32_t kRow = 64;  // the sampler's run length
    const size_t n = size_t(count);
    std::vector<float> angles(n), out(n);
    for (int64_t i = 0; i < count; ++i)
        angles[size_t(i)] = 0.2094395f * float(i % 3840) * 0.37f - float(i / 3840 % 500);
    for (auto _ : state) {
        for (int64_t i = 0; i < count; i += kRow)
            narrowed_math::SinOrCosNarrowedManyOn<true>(path, angles.data() + i, out.data() + i,
                                                         int32_t(std::min<int64_t>(kRow, count - i)));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The sines and cosines of the same angles together (`narrowed_math::SinAndCosNarrowedManyOn`), in
// runs of 64 as Vortex's swirls take them.
void BM_NarrowedSinesAndCosines(benchmark::State& state)
{
    const auto path = fast_trig::TManyPath(state.range(2));
    const int64_t count = state.range(0) * state.range(1);
    constexpr int32_t kRow = 64;
    const size_t n = size_t(count);
    std::vector<float> angles(n), sines(n), cosines(n);
    for (int64_t i = 0; i < count; ++i)
        angles[size_t(i)] = 0.2094395f * float(i % 3840) * 0.37f - float(i / 3840 % 500);
    for (auto _ : state) {
        for (int64_t i = 0; i < count; i += kRow)
            narrowed_math::SinAndCosNarrowedManyOn(path, angles.data() + i, sines.data() + i, cosines.data() + i,
                                                   int32_t(std::min<int64_t>(kRow, count - i)));
        benchmark::DoNotOptimize(sines.data());
        benchmark::DoNotOptimize(cosines.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The exponentials (Log: the logarithms) of arguments as Droste's spiral gives them, in runs of a
// row's samples (`narrowed_math::ExpOrLogNarrowedManyOn`).
template <bool Log>
void BM_NarrowedExpOrLog(benchmark::State& state)
{
    const auto path = fast_trig::TManyPath(state.range(2));
    const int64_t count = state.range(0) * state.range(1);
    constexpr int32_t kRow = 600;  // a figure's row
    const size_t n = size_t(count);
    std::vector<float> args(n), out(n);
    for (int64_t i = 0; i < count; ++i) {
        const float x = float(i % 3840) - 1920.0f, y = float(i / 3840 % 2160) - 1080.0f;
        args[size_t(i)] = Log ? (x * x + y * y) * 1.0e-5f + 1.0e-7f : x * 0.0021f - y * 0.0017f;
    }
    for (auto _ : state) {
        for (int64_t i = 0; i < count; i += kRow)
            narrowed_math::ExpOrLogNarrowedManyOn<Log>(path, args.data() + i, out.data() + i,
                                                       int32_t(std::min<int64_t>(kRow, count - i)));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void CopySizes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"w", "h"})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
}

// path: 0 one at a time, 1 the widest lanes.
void PathSizes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"w", "h", "path"})->Unit(benchmark::kMillisecond);
    for (const auto& size : {std::pair{1920, 1080}, std::pair{3840, 2160}})
        for (int path = 0; path <= 1; ++path)
            b->Args({size.first, size.second, path});
}

}  // namespace

BENCHMARK(BM_FrameCopyBaseline)->Apply(CopySizes);
BENCHMARK(BM_NarrowedCosines)->Apply(PathSizes);
BENCHMARK(BM_NarrowedSinesAndCosines)->Apply(PathSizes);
BENCHMARK_TEMPLATE(BM_NarrowedExpOrLog, false)->Name("BM_NarrowedExponentials")->Apply(PathSizes);
BENCHMARK_TEMPLATE(BM_NarrowedExpOrLog, true)->Name("BM_NarrowedLogarithms")->Apply(PathSizes);
