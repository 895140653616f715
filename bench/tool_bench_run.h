// The run of the cell and figure tools' benchmarks: a frame of 1920 x 1080 or 3840 x 2160, one or
// nine samples per pixel, one thread or every core, beside a plain frame copy.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "bench_scene.h"
#include "platform/parallel_rows.h"

namespace tool_bench {

// Smooth ramps in the first and third channels, a crossed pattern in the second.
inline void FillPattern(TDib& dib)
{
    for (int y = 0; y < dib.height; ++y) {
        uint8_t* row = dib.Row(y);
        for (int x = 0; x < dib.width; ++x) {
            row[3 * x + 0] = uint8_t(x * 13 + y * 3);
            row[3 * x + 1] = uint8_t((x ^ y) * 7);
            row[3 * x + 2] = uint8_t(x * 29 + y * 17 + 5);
        }
    }
}

// The shared scene, with an original picture one byte apart from the snapshot for the tools that
// read it.
class BenchScene : public bench_scene::TScene {
public:
    BenchScene(int32_t w, int32_t h) : bench_scene::TScene(w, h, FillPattern)
    {
        TCanvas& canvas = *engine->canvas;
        canvas.original = std::make_unique<TDib>();
        canvas.original->CopyFrom(*canvas.snapshot);
        canvas.original->Row(0)[0] ^= 1;
    }
};

// Arguments: frame (0 1920 x 1080, 1 3840 x 2160), quality (0 one sample, 1 nine with the adaptive
// stop), threads (1 one, 0 every core). The scene lives for one benchmark run: an engine must not
// outlive the program's main.
struct TRun {
    BenchScene scene;
    bool quality;
    int32_t threads;

    explicit TRun(const benchmark::State& state)
        : scene(state.range(0) != 0 ? 3840 : 1920, state.range(0) != 0 ? 2160 : 1080),
          quality(state.range(1) != 0),
          threads(int32_t(state.range(2)))
    {}
};

template <class Tool, class Setup, class Draw>
void RunTool(benchmark::State& state, Setup setup, Draw draw)
{
    TRun run(state);
    BenchScene& s = run.scene;
    s.engine->canvas->work->CopyFrom(*s.engine->canvas->snapshot);
    Tool tool(s.engine.get(), nullptr, nullptr, Tool::kTypeCode);
    setup(tool, s.width, s.height);
    tool.quality = run.quality ? 1 : 0;
    tool.PrepareStroke();
    std::unique_ptr<platform::TRowThreadLimit> limit;
    if (run.threads > 0)
        limit = std::make_unique<platform::TRowThreadLimit>(run.threads);
    draw(tool, s.width, s.height, true);
    for (auto _ : state) {
        draw(tool, s.width, s.height, false);
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] =
        benchmark::Counter(double(state.iterations()) * s.width * s.height, benchmark::Counter::kIsRate);
}

inline void BM_FrameCopy(benchmark::State& state)
{
    BenchScene s(state.range(0) != 0 ? 3840 : 1920, state.range(0) != 0 ? 2160 : 1080);
    TDib& work = *s.engine->canvas->work;
    const TDib& snap = *s.engine->canvas->snapshot;
    for (auto _ : state) {
        std::memcpy(work.pixels, snap.pixels, size_t(snap.ByteSize()));
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] =
        benchmark::Counter(double(state.iterations()) * s.width * s.height, benchmark::Counter::kIsRate);
}

inline void KernelArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"4k", "quality", "threads"});
    for (int large : {0, 1})
        for (int q : {0, 1})
            for (int threads : {1, 0})
                b->Args({large, q, threads});
    b->Unit(benchmark::kMillisecond);
    b->UseRealTime();
}

}  // namespace tool_bench
