// One Beam frame (snapshot restore, two lines, two rays and two short beams; or four wide lines
// whose colours are looked up per spectrum entry) at 1920 x 1080 and 3840 x 2160, beside the
// frame copy. Counters are pixels per second.
#include <vector>

#include "effect_bench_scene.h"
#include "effects/beam_eff.h"
#include "effects/quo_eff.h"

namespace {

// A beam event of the benches, with the brightness bands on.
TBeamEvent BenchBeam(int x, int y, float angle, float lengthKind, int radius, int16_t mode, int16_t shape, int i)
{
    TBeamEvent e{};
    e.kind = 'd';
    e.x = int16_t(x);
    e.y = int16_t(y);
    e.angle = angle;
    e.lengthKind = lengthKind;
    e.radius = int16_t(radius);
    e.amplitude = 90;
    e.colourMode = mode;
    e.shape = shape;
    e.specIndex0 = int16_t(50 * i);
    e.specStep0 = 1.0f;
    e.colourStep0 = -2.0f;
    e.band = 1;
    e.bandCount = 8;
    return e;
}

// Places the events and times the frames that follow.
void TimeBeamFrames(benchmark::State& state, effect_bench::TScene& scene, const std::vector<TBeamEvent>& events)
{
    platform::TRowThreadLimit threads(effect_bench::ThreadsOf(state));
    BeamEff beam(scene.engine.get(), nullptr, nullptr);
    beam.BeginRun(true);
    for (const TBeamEvent& e : events) {
        StoreEvent(beam.Event, e);
        beam.PlaceStep();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(beam.AnimateStep());
    effect_bench::FinishCounters(state, scene);
    beam.ReleaseBuffers();
}

void BM_BeamFrame(benchmark::State& state)
{
    effect_bench::TScene scene(effect_bench::kSizes[state.range(0)]);
    const int w = scene.width;
    const int h = scene.height;
    std::vector<TBeamEvent> events;
    for (int i = 0; i < 6; ++i)
        events.push_back(BenchBeam(w * (i + 1) / 7, h / 4, 3.3f + 0.25f * float(i), float(i / 2), h / 12, int16_t(i),
                                   int16_t(i % 4), i));
    TimeBeamFrames(state, scene, events);
}

// Four lines a sixth of the frame high across it, in the colour modes that do not read the
// picture (tinted, spectral, pink, inverting), with brightness bands.
void BM_BeamLines(benchmark::State& state)
{
    effect_bench::TScene scene(effect_bench::kSizes[state.range(0)]);
    const int16_t modes[4] = {0, 1, 2, 6};
    std::vector<TBeamEvent> events;
    for (int i = 0; i < 4; ++i)
        events.push_back(BenchBeam(scene.width * (i + 1) / 5, scene.height / 2, 0.2f + 0.6f * float(i), 0.0f,
                                   scene.height / 12, modes[i], int16_t(i), i));
    TimeBeamFrames(state, scene, events);
}

EFFECT_BENCH_BASELINE();
BENCHMARK(BM_BeamFrame)->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_BeamLines)->Apply(effect_bench::SizesAndThreads);

}  // namespace
