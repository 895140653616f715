// The halftone stretch between 1920 x 1080 and 3840 x 2160 in both directions, and a fit of a
// large photo into a frame at an uneven ratio. Counters are destination pixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/gdi.h"

namespace {

struct Picture {
    int32_t width, height, stride;
    std::vector<uint8_t> memory;

    Picture(int32_t w, int32_t h)
        : width(w), height(h), stride((w * 3 + 3) & ~3), memory(size_t(stride) * h)
    {
        for (int32_t k = 0; k < h; ++k)
            for (int32_t i = 0; i < w * 3; ++i)
                memory[size_t(k) * stride + i] = uint8_t(i * 7 + k * 13);
    }
    platform::GdiSurface Surface() { return {memory.data(), width, height, stride}; }
};

void Stretch(benchmark::State& state)
{
    Picture src(int32_t(state.range(0)), int32_t(state.range(1)));
    Picture dst(int32_t(state.range(2)), int32_t(state.range(3)));
    for (auto _ : state) {
        platform::GdiStretchBlt(dst.Surface(), 0, 0, dst.width, dst.height, src.Surface(), 0, 0,
                                src.width, src.height);
        benchmark::DoNotOptimize(dst.memory.data());
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] = benchmark::Counter(double(dst.width) * dst.height,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(Stretch)
    ->Args({1920, 1080, 3840, 2160})
    ->Args({3840, 2160, 1920, 1080})
    ->Args({6000, 4000, 1620, 1080})
    ->Unit(benchmark::kMillisecond);
