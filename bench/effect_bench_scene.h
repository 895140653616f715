// A scene for the effect benchmarks: an engine whose settings and data folders live in a private
// folder, with a canvas whose picture fills a frame of one of the measured sizes, and the plain
// frame copy that every effect frame starts with as the memory-bandwidth baseline.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_scene.h"
#include "platform/parallel_rows.h"

namespace effect_bench {

struct TFrameSize {
    int width;
    int height;
};
inline constexpr TFrameSize kSizes[] = {{1920, 1080}, {3840, 2160}};

inline void FillPattern(TDib& dib)
{
    bench_scene::FillPattern(dib, 9, 7);
}

class TScene : public bench_scene::TScene {
public:
    explicit TScene(TFrameSize size) : bench_scene::TScene(size.width, size.height, FillPattern) {}
};

// The arguments of every effect benchmark: the frame size (0: 1920 x 1080, 1: 3840 x 2160) and
// the threads (0: every core, 1: one).
inline void SizesAndThreads(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"4k", "serial"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
}

inline int32_t ThreadsOf(const benchmark::State& state)
{
    return state.range(1) ? 1 : platform::RowThreadCount();
}

inline void FinishCounters(benchmark::State& state, const TScene& scene)
{
    state.SetItemsProcessed(state.iterations() * int64_t(scene.width) * scene.height);
}

inline void FrameCopyBaseline(benchmark::State& state)
{
    const TFrameSize size = kSizes[state.range(0)];
    bench_scene::FrameCopyLoop(state, size.width, size.height, FillPattern);
}

}  // namespace effect_bench

#define EFFECT_BENCH_BASELINE() \
    BENCHMARK(effect_bench::FrameCopyBaseline)->ArgName("4k")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
