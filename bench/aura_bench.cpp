// One Aura frame (snapshot restore and eight halos of every shape; one large halo of each shape
// in the frame's middle) at 1920 x 1080 and 3840 x 2160, beside the frame copy. Counters are
// pixels per second.
#include <algorithm>

#include "effect_bench_scene.h"
#include "effects/aura_eff.h"
#include "effects/quo_eff.h"

namespace {

void BM_AuraFrame(benchmark::State& state)
{
    effect_bench::TScene scene(effect_bench::kSizes[state.range(0)]);
    platform::TRowThreadLimit threads(effect_bench::ThreadsOf(state));
    AuraEff aura(scene.engine.get(), nullptr, nullptr);
    aura.BeginRun(true);
    const int w = scene.width;
    const int h = scene.height;
    for (int i = 0; i < 8; ++i) {
        TAuraEvent e{};
        e.kind = 'd';
        e.x = int16_t(w * (i + 1) / 9);
        e.y = int16_t(h * ((i % 3) + 1) / 4);
        e.shape = int16_t(i % 4);
        e.radius = int16_t(h / 5);
        e.amplitude = 90;
        e.colourMode = int16_t(i % 6);
        e.specIndex0 = float(40 * i);
        e.specStep0 = 2.0f;
        e.colourStep0 = 3.0f;
        e.band = 1;
        e.bandCount = 8;
        StoreEvent(aura.Event, e);
        aura.PlaceStep();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(aura.AnimateStep());
    effect_bench::FinishCounters(state, scene);
    aura.ReleaseBuffers();
}

// One halo filling the frame's middle, as the still pattern places it, of the shape range(2)
// (0 disc, 1 ring, 2 and 3 flowers of 12 and 24 petals).
void BM_AuraStillHalo(benchmark::State& state)
{
    effect_bench::TScene scene(effect_bench::kSizes[state.range(0)]);
    platform::TRowThreadLimit threads(effect_bench::ThreadsOf(state));
    AuraEff aura(scene.engine.get(), nullptr, nullptr);
    aura.BeginRun(true);
    const int16_t shape = int16_t(state.range(2));
    float radius = float(std::min(scene.width, scene.height) / 2 - 1);
    if (shape >= 2)
        radius /= shape == 2 ? 1.16f : 1.2f;
    TAuraEvent e{};
    e.kind = 'd';
    e.x = int16_t(scene.width / 2);
    e.y = int16_t(scene.height / 2);
    e.shape = shape;
    e.radius = int16_t(radius);
    e.amplitude = 90;
    e.colourMode = 2;
    e.specIndex0 = 40.0f;
    e.specStep0 = 2.0f;
    e.colourStep0 = 3.0f;
    e.spin = 0.02f;
    e.band = 1;
    e.bandCount = 12;
    StoreEvent(aura.Event, e);
    aura.PlaceStep();
    for (auto _ : state)
        benchmark::DoNotOptimize(aura.AnimateStep());
    effect_bench::FinishCounters(state, scene);
    aura.ReleaseBuffers();
}

EFFECT_BENCH_BASELINE();
BENCHMARK(BM_AuraFrame)->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_AuraStillHalo)
    ->ArgNames({"4k", "serial", "shape"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
