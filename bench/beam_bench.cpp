// One Beam frame (snapshot restore, two lines, two rays and two short beams; or four wide lines
// whose colours are looked up per spectrum entry) at 1920 x 1080 and 3840 x 2160, beside the
// frame copy. Counters are pixels per second.
#include "effect_bench_scene.h"
#include "effects/beam_eff.h"
#include "effects/quo_eff.h"

namespace {

void BM_BeamFrame(benchmark::State& state)
{
    effect_bench::TScene scene(effect_bench::kSizes[state.range(0)]);
    platform::TRowThreadLimit threads(effect_bench::ThreadsOf(state));
    BeamEff beam(scene.engine.get(), nullptr, nullptr);
    beam.BeginRun(true);
    const int w = scene.width;
    const int h = scene.height;
    for (int i = 0; i < 6; ++i) {
        TBeamEvent e{};
        e.kind = 'd';
        e.x = int16_t(w * (i + 1) / 7);
        e.y = int16_t(h / 4);
        e.angle = 3.3f + 0.25f * float(i);
        e.lengthKind = float(i / 2);
        e.radius = int16_t(h / 12);
        e.amplitude = 90;
        e.colourMode = int16_t(i);
        e.shape = int16_t(i % 4);
        e.specIndex0 = int16_t(50 * i);
        e.specStep0 = 1.0f;
        e.colourStep0 = -2.0f;
        e.band = 1;
        e.bandCount = 8;
        StoreEvent(beam.Event, e);
        beam.PlaceStep();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(beam.AnimateStep());
    effect_bench::FinishCounters(state, scene);
    beam.ReleaseBuffers();
}

// Four lines a sixth of the frame high across it, in the colour modes that do not read the
// picture (tinted, spectral, pink, inverting), with brightness bands.
void BM_BeamLines(benchmark::State& state)
{
    effect_bench::TScene scene(effect_bench::kSizes[state.range(0)]);
    platform::TRowThreadLimit threads(effect_bench::ThreadsOf(state));
    BeamEff beam(scene.engine.get(), nullptr, nullptr);
    beam.BeginRun(true);
    const int16_t modes[4] = {0, 1, 2, 6};
    for (int i = 0; i < 4; ++i) {
        TBeamEvent e{};
        e.kind = 'd';
        e.x = int16_t(scene.width * (i + 1) / 5);
        e.y = int16_t(scene.height / 2);
        e.angle = 0.2f + 0.6f * float(i);
        e.lengthKind = 0.0f;
        e.radius = int16_t(scene.height / 12);
        e.amplitude = 90;
        e.colourMode = modes[i];
        e.shape = int16_t(i);
        e.specIndex0 = int16_t(50 * i);
        e.specStep0 = 1.0f;
        e.colourStep0 = -2.0f;
        e.band = 1;
        e.bandCount = 8;
        StoreEvent(beam.Event, e);
        beam.PlaceStep();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(beam.AnimateStep());
    effect_bench::FinishCounters(state, scene);
    beam.ReleaseBuffers();
}

EFFECT_BENCH_BASELINE();
BENCHMARK(BM_BeamFrame)->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_BeamLines)->Apply(effect_bench::SizesAndThreads);

}  // namespace
