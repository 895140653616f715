// One Drop frame (height step and refraction) in the integer mode of normal frames and the float
// mode of quality frames, at 1920 x 1080 and 3840 x 2160, on every core and on one thread, beside
// the plain frame copy every frame starts with; busy water, and drops spreading in still water.
// Counters are pixels per second.
#include <benchmark/benchmark.h>

#include "bench_scene.h"
#include "effect_bench_scene.h"
#include "effects/drop_eff.h"
#include "engine/random.h"
#include "platform/parallel_rows.h"

namespace {

constexpr int kFramesPerDrop = 40;  // keeps the field busy instead of letting it calm down

// A smooth picture.
void FillPattern(TDib& dib)
{
    bench_scene::FillPattern(dib, 1, 1);
}

void PlaceDrop(DropEff& drop, int w, int h)
{
    drop.Event = TEffEvent{};
    drop.Event.Kind = 'd';
    drop.Event.X = int16_t(drop.Random(w));
    drop.Event.Y = int16_t(drop.Random(h));
    drop.Event.Size = 66;
    DropEff::SetShape(drop.Event, int16_t(drop.Random(4)));
    DropEff::SetAmplitude(drop.Event, 444);
    drop.PlaceStep();
}

void RunDropFrames(benchmark::State& state, bool quality)
{
    const effect_bench::TFrameSize size = effect_bench::kSizes[state.range(0)];
    bench_scene::TScene scene(size.width, size.height, FillPattern);
    platform::TRowThreadLimit threads(effect_bench::ThreadsOf(state));
    scene.engine->ctx->random.Seed(7);
    DropEff drop(scene.engine.get(), nullptr, nullptr);
    if (quality)
        drop.SetQuality(true, 1, 0);
    drop.BeginRun(true);
    for (int i = 0; i < 6; ++i)
        PlaceDrop(drop, size.width, size.height);
    for (int i = 0; i < 20; ++i)
        drop.AnimateStep();  // let the rings spread before measuring

    int frame = 0;
    for (auto _ : state) {
        if (++frame % kFramesPerDrop == 0)
            PlaceDrop(drop, size.width, size.height);
        benchmark::DoNotOptimize(drop.AnimateStep());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(size.width) * size.height);
    drop.ReleaseBuffers();
}

// Drops falling one after another into still water, as a saver run starts: each timed frame
// steps and refracts only the columns near moving water. The run restarts from still water when
// the rings have spread for kSpreadFrames.
void RunSpreadingFrames(benchmark::State& state, bool quality)
{
    constexpr int kSpreadFrames = 120;
    constexpr int kFramesPerNewDrop = 10;
    const effect_bench::TFrameSize size = effect_bench::kSizes[state.range(0)];
    bench_scene::TScene scene(size.width, size.height, FillPattern);
    platform::TRowThreadLimit threads(effect_bench::ThreadsOf(state));
    scene.engine->ctx->random.Seed(7);
    DropEff drop(scene.engine.get(), nullptr, nullptr);
    if (quality)
        drop.SetQuality(true, 1, 0);
    int frame = 0;
    for (auto _ : state) {
        if (frame % kSpreadFrames == 0) {
            state.PauseTiming();
            drop.ReleaseBuffers();
            drop.BeginRun(true);
            state.ResumeTiming();
        }
        if (frame % kFramesPerNewDrop == 0)
            PlaceDrop(drop, size.width, size.height);
        ++frame;
        benchmark::DoNotOptimize(drop.AnimateStep());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(size.width) * size.height);
    drop.ReleaseBuffers();
}

void BM_DropFrameInteger(benchmark::State& state) { RunDropFrames(state, false); }
void BM_DropSpreadingInteger(benchmark::State& state) { RunSpreadingFrames(state, false); }
void BM_DropSpreadingFloat(benchmark::State& state) { RunSpreadingFrames(state, true); }
void BM_DropFrameFloat(benchmark::State& state) { RunDropFrames(state, true); }

void BM_FrameCopyBaseline(benchmark::State& state)
{
    const effect_bench::TFrameSize size = effect_bench::kSizes[state.range(0)];
    bench_scene::FrameCopyLoop(state, size.width, size.height, FillPattern);
}

BENCHMARK(BM_FrameCopyBaseline)->ArgName("4k")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DropFrameInteger)->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_DropFrameFloat)->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_DropSpreadingInteger)->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_DropSpreadingFloat)->Apply(effect_bench::SizesAndThreads);

}  // namespace
