// One Drop frame (height step and refraction) at 1920 x 1080, in the integer mode of normal
// frames and the float mode of quality frames, beside the plain frame copy every frame starts
// with. Counters are pixels per second.
#include <benchmark/benchmark.h>

#include "bench_scene.h"
#include "effects/drop_eff.h"
#include "engine/random.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFramesPerDrop = 40;  // keeps the field busy instead of letting it calm down

// A smooth picture.
void FillPattern(TDib& dib)
{
    bench_scene::FillPattern(dib, 1, 1);
}

void PlaceDrop(DropEff& drop)
{
    drop.Event = TEffEvent{};
    drop.Event.Kind = 'd';
    drop.Event.X = int16_t(drop.Random(kWidth));
    drop.Event.Y = int16_t(drop.Random(kHeight));
    drop.Event.Size = 66;
    DropEff::SetShape(drop.Event, int16_t(drop.Random(4)));
    DropEff::SetAmplitude(drop.Event, 444);
    drop.PlaceStep();
}

void RunDropFrames(benchmark::State& state, bool quality)
{
    bench_scene::TScene scene(kWidth, kHeight, FillPattern);
    scene.engine->ctx->random.Seed(7);
    DropEff drop(scene.engine.get(), nullptr, nullptr);
    if (quality)
        drop.SetQuality(true, 1, 0);
    drop.BeginRun(true);
    for (int i = 0; i < 6; ++i)
        PlaceDrop(drop);
    for (int i = 0; i < 20; ++i)
        drop.AnimateStep();  // let the rings spread before measuring

    int frame = 0;
    for (auto _ : state) {
        if (++frame % kFramesPerDrop == 0)
            PlaceDrop(drop);
        benchmark::DoNotOptimize(drop.AnimateStep());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
    drop.ReleaseBuffers();
}

void BM_DropFrameInteger(benchmark::State& state) { RunDropFrames(state, false); }
void BM_DropFrameFloat(benchmark::State& state) { RunDropFrames(state, true); }

void BM_FrameCopyBaseline(benchmark::State& state)
{
    bench_scene::FrameCopyLoop(state, kWidth, kHeight, FillPattern);
}

BENCHMARK(BM_FrameCopyBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DropFrameInteger)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DropFrameFloat)->Unit(benchmark::kMillisecond);

}  // namespace
