// One Frost frame (the brightness field and its slope displacement) in the integer mode of normal
// frames and the float mode of quality frames, at 1920 x 1080 and 3840 x 2160, beside the frame
// copy. Counters are pixels per second.
#include "effect_bench_scene.h"
#include "effects/quo_eff.h"
#include "effects/frost_eff.h"

namespace {

void PlacePatch(FrostEff& frost, int x, int y, bool whole, int radius, int filter, int step)
{
    TFrostEvent e{};
    e.kind = whole ? 'd' : 'p';
    e.wholePicture = whole ? 1 : 0;
    e.x = int16_t(x);
    e.y = int16_t(y);
    e.radius = int16_t(radius);
    e.amplitude = 60;
    e.filter = int16_t(filter);
    e.step = int16_t(step);
    StoreEvent(frost.Event, e);
    frost.PlaceStep();
}

// `whole`: a whole-picture event beside the patches; else the patches alone, which leave most of
// the frame as the snapshot has it.
void RunFrost(benchmark::State& state, bool fine, bool whole, bool colour = true)
{
    effect_bench::TScene scene(effect_bench::kSizes[state.range(0)]);
    platform::TRowThreadLimit threads(effect_bench::ThreadsOf(state));
    FrostEff frost(scene.engine.get(), nullptr, nullptr);
    if (fine)
        frost.SetQuality(true, 1, 0);
    frost.BeginRun(true);
    frost.Factor = 1.0f;  // events keep their strength: every timed frame draws as much
    frost.Prms.ColourOn = colour ? 1 : 0;
    const int w = scene.width;
    const int h = scene.height;
    if (whole)
        PlacePatch(frost, w / 2, h / 2, true, 88, 0, 50);
    for (int i = 0; i < 8; ++i)
        PlacePatch(frost, w * (i + 1) / 9, h * ((i % 3) + 1) / 4, false, 66, i % 7, 3 + i);
    for (auto _ : state)
        benchmark::DoNotOptimize(frost.AnimateStep());
    effect_bench::FinishCounters(state, scene);
    frost.ReleaseBuffers();
}

void BM_FrostFrameInteger(benchmark::State& state) { RunFrost(state, false, true); }
void BM_FrostFrameFine(benchmark::State& state) { RunFrost(state, true, true); }
void BM_FrostFrameIntegerUntinted(benchmark::State& state) { RunFrost(state, false, true, false); }
void BM_FrostPatchesInteger(benchmark::State& state) { RunFrost(state, false, false); }
void BM_FrostPatchesFine(benchmark::State& state) { RunFrost(state, true, false); }

EFFECT_BENCH_BASELINE();
BENCHMARK(BM_FrostFrameInteger)->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_FrostFrameFine)->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_FrostFrameIntegerUntinted)->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_FrostPatchesInteger)->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_FrostPatchesFine)->Apply(effect_bench::SizesAndThreads);

}  // namespace
