// One frame of each displacement effect (Wave, Bubble, Vortex, Melt, Flow) at 1920 x 1080 and
// 3840 x 2160, on all cores and on one, beside the plain frame copy every frame starts with.
// Counters are pixels per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "bench_scene.h"
#include "effects/bubble_eff.h"
#include "effects/displaced_sampler.h"
#include "effects/flow_eff.h"
#include "effects/melt_eff.h"
#include "effects/vortex_eff.h"
#include "effects/wave_eff.h"
#include "engine/random.h"
#include "platform/parallel_rows.h"

namespace {

// A smooth picture.
void FillPattern(TDib& dib)
{
    bench_scene::FillPattern(dib, 1, 1);
}

// Places `drops` events of kind "d" and `others` of kind "p" with random parameters, lets them
// move for `settle` frames, then measures one frame of the render per iteration (with the
// adaptive sub-samples of quality frames when `quality` is set; `colourOn` 0 or 1 overrides the
// class's colour flag).
template <class Eff>
void RunEffectFrames(benchmark::State& state, int drops, int others, int settle, uint8_t quality = 0,
                     int colourOn = -1)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const bool oneThread = state.range(2) != 0;
    bench_scene::TScene scene(width, height, FillPattern);
    scene.engine->ctx->random.Seed(7);
    std::unique_ptr<platform::TRowThreadLimit> limit;
    if (oneThread)
        limit = std::make_unique<platform::TRowThreadLimit>(1);
    Eff effect(scene.engine.get(), nullptr, nullptr);
    effect.BeginRun(true);
    if (colourOn >= 0)
        effect.Prms.ColourOn = uint8_t(colourOn);
    for (int i = 0; i < drops + others; ++i) {
        const char kind = i < drops ? 'd' : 'p';
        effect.Event.Kind = kind;
        effect.SetParams(kind, true);
        effect.PickPosition(1, 1, true, false);
        effect.PlaceStep();
    }
    for (int i = 0; i < settle; ++i)
        effect.AnimateStep();
    effect.CurQuality = quality;
    for (auto _ : state)
        effect.RenderFrame();
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
    effect.ReleaseBuffers();
}

void BM_FrameCopyBaseline(benchmark::State& state)
{
    bench_scene::FrameCopyLoop(state, int32_t(state.range(0)), int32_t(state.range(1)), FillPattern);
}

void BM_WaveFrame(benchmark::State& state) { RunEffectFrames<WaveEff>(state, 3, 3, 10); }
// A burst of plane packets and no drop: each row sums only the packets whose band reaches it.
void BM_WaveFramePackets(benchmark::State& state) { RunEffectFrames<WaveEff>(state, 0, 8, 10); }
// Drops alone, the saver's usual mix: every front moves every pixel of every row.
void BM_WaveFrameDrops(benchmark::State& state) { RunEffectFrames<WaveEff>(state, 6, 0, 10); }
void BM_WaveFrameDropsQuality(benchmark::State& state) { RunEffectFrames<WaveEff>(state, 6, 0, 10, 1); }
void BM_BubbleFrame(benchmark::State& state) { RunEffectFrames<BubbleEff>(state, 6, 12, 10); }
void BM_BubbleFrameQuality(benchmark::State& state) { RunEffectFrames<BubbleEff>(state, 6, 12, 10, 1); }
void BM_VortexFrame(benchmark::State& state) { RunEffectFrames<VortexEff>(state, 3, 3, 10); }
void BM_VortexFrameQuality(benchmark::State& state) { RunEffectFrames<VortexEff>(state, 3, 3, 10, 1); }
void BM_MeltFrame(benchmark::State& state) { RunEffectFrames<MeltEff>(state, 6, 6, 40); }
void BM_MeltFrameQuality(benchmark::State& state) { RunEffectFrames<MeltEff>(state, 6, 6, 40, 1); }
void BM_FlowFrame(benchmark::State& state) { RunEffectFrames<FlowEff>(state, 3, 3, 10); }
// Flow with its colour term on, and a burst of channels alone (plus quality frames).
void BM_FlowFrameColour(benchmark::State& state) { RunEffectFrames<FlowEff>(state, 3, 3, 10, 0, 1); }
void BM_FlowFrameChannels(benchmark::State& state) { RunEffectFrames<FlowEff>(state, 0, 8, 10, 0, 0); }
void BM_FlowFrameQuality(benchmark::State& state) { RunEffectFrames<FlowEff>(state, 3, 3, 10, 1, 0); }

// The run sampler's plain blend alone, on one thread: every pixel of the frame read from a few
// pixels away (a smooth shift, so that all groups lie well inside the picture) and written, four
// pixels at a time (`vector:0`, RenderFourInterior) or a vector of the widest lanes the processor
// has at a time (`vector:1`, RenderInteriorGroups, as plain runs take them), without a
// displacement to compute.
void BM_DisplacedPlainBlend(benchmark::State& state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const bool vector = state.range(2) != 0;
    if (vector && displaced::InteriorGroupWidth() == 0) {
        state.SkipWithError("the four-lane path takes every group on this processor");
        return;
    }
    TDib source, work;
    source.Create(width, height, 0, 0);
    FillPattern(source);
    work.CopyFrom(source);
    TSampleArea area;
    area.lastCol = width - 1;
    area.lastRow = height - 1;
    const displaced::TInteriorLanes lanes(source, area);
    constexpr int32_t kRun = displaced::kRunLength;
    float dx[kRun], dy[kRun];
    for (int32_t j = 0; j < kRun; ++j) {
        dx[j] = 2.25f + 0.5f * std::sin(0.3f * float(j));
        dy[j] = -1.75f + 0.5f * std::cos(0.2f * float(j));
    }
    displaced::TNoTint tint;
    for (auto _ : state) {
        for (int32_t y = 8; y < height - 8; ++y) {
            uint8_t* out = work.Row(y);
            float px[kRun];
            for (int32_t x0 = 8; x0 + kRun <= width - 8; x0 += kRun) {
                for (int32_t j = 0; j < kRun; ++j)
                    px[j] = float(x0 + j);
                const uint64_t done = vector ? displaced::RenderInteriorGroups(lanes, out, x0, px, float(y), dx, dy, kRun) : 0;
                for (int32_t j = 0; j < kRun; j += 4)
                    if (!((done >> j) & 1))
                        displaced::RenderFourInterior(lanes, out, 1.0f, px + j, float(y), dx + j, dy + j, x0 + j, tint);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}

// Frame width, height, one thread (1) or all cores (0).
void Sizes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"w", "h", "one"});
    for (const auto& size : {std::pair{1920, 1080}, std::pair{3840, 2160}})
        for (int one : {0, 1})
            b->Args({size.first, size.second, one});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void CopySizes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"w", "h"})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_FrameCopyBaseline)->Apply(CopySizes);
BENCHMARK(BM_DisplacedPlainBlend)
    ->ArgNames({"w", "h", "vector"})
    ->ArgsProduct({{1920}, {1080}, {0, 1}})
    ->ArgsProduct({{3840}, {2160}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveFrame)->Apply(Sizes);
BENCHMARK(BM_WaveFramePackets)->Apply(Sizes);
BENCHMARK(BM_WaveFrameDrops)->Apply(Sizes);
BENCHMARK(BM_WaveFrameDropsQuality)->Apply(Sizes);
BENCHMARK(BM_BubbleFrame)->Apply(Sizes);
BENCHMARK(BM_BubbleFrameQuality)->Apply(Sizes);
BENCHMARK(BM_VortexFrame)->Apply(Sizes);
BENCHMARK(BM_VortexFrameQuality)->Apply(Sizes);
BENCHMARK(BM_MeltFrame)->Apply(Sizes);
BENCHMARK(BM_MeltFrameQuality)->Apply(Sizes);
BENCHMARK(BM_FlowFrame)->Apply(Sizes);
BENCHMARK(BM_FlowFrameColour)->Apply(Sizes);
BENCHMARK(BM_FlowFrameChannels)->Apply(Sizes);
BENCHMARK(BM_FlowFrameQuality)->Apply(Sizes);

}  // namespace
