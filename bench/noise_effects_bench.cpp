// One frame of Mirage, Cloud and Blaze at 1920 x 1080 and 3840 x 2160 beside the frame copy, the
// same Cloud frame rendered again (fresh, and after 60 frames of fading), and the shape build of
// one cloud and one flame event (its fractal octaves and envelope). Counters are pixels per second.
#include "effect_bench_scene.h"
#include "effects/blaze_eff.h"
#include "effects/cloud_eff.h"
#include "effects/mirage_eff.h"
#include "effects/quo_eff.h"

namespace {

// A drifting mirage event of the benches.
TMirageEvent BenchMirage(char kind, int x, int y, int side, int width, int bandHeight, int seed)
{
    TMirageEvent e{};
    e.kind = kind;
    e.x = int16_t(x);
    e.y = int16_t(y);
    e.side = int16_t(side);
    e.width = int16_t(width);
    e.bandHeight = float(bandHeight);
    e.scale = 44.0f;
    e.amplitude = 30;
    e.squeeze = 1.0f;
    e.modeCode = 111.0f;
    e.driftX = 3;
    e.driftY = 2;
    e.seed = int16_t(seed);
    return e;
}

void PlaceMirage(MirageEff& m, const TMirageEvent& e)
{
    StoreEvent(m.Event, e);
    m.PlaceStep();
}

void PlaceMirages(MirageEff& m, int w, int h, int count = 4)
{
    for (int i = 0; i < count; ++i) {
        TMirageEvent e = BenchMirage(i == 0 ? 'd' : 'p', w * (i + 1) / 5, h / 3 + i * h / 8, i % 2, w / 4, h / 4, 17 * i);
        e.wholeWidth = i == 0 ? 1 : 0;
        PlaceMirage(m, e);
    }
}

// Three local mirages half the frame wide with bands a third of its height: their middles, which
// their edges leave alone, are most of what they draw.
void BM_MirageLocalLarge(benchmark::State& state)
{
    effect_bench::TScene scene(effect_bench::kSizes[state.range(0)]);
    platform::TRowThreadLimit threads(effect_bench::ThreadsOf(state));
    MirageEff m(scene.engine.get(), nullptr, nullptr);
    m.BeginRun(true);
    for (int i = 0; i < 3; ++i)
        PlaceMirage(m, BenchMirage('d', scene.width * (i + 1) / 4, scene.height * (i + 1) / 4, i % 2, scene.width / 2,
                                   scene.height / 3, 23 * i));
    for (auto _ : state)
        benchmark::DoNotOptimize(m.AnimateStep());
    effect_bench::FinishCounters(state, scene);
    m.ReleaseBuffers();
}

template <class Eff>
void PlaceFlames(Eff& eff, int w, int h, int shapes)
{
    for (int i = 0; i < 4; ++i) {
        TCloudEvent e = EventAs<TCloudEvent>(eff.Event);
        e.kind = 'd';
        e.fullWidth = 0;
        e.x = int16_t(w * (i + 1) / 5);
        e.y = int16_t(h / 2);
        e.width = int16_t(w / 3);
        e.height = int16_t(h / 2);
        e.shape = int16_t(i % shapes);
        e.density = 30;
        e.strength0 = 22;
        e.spin = 4;
        e.drift = 6;
        e.octaves = 6;
        e.seed = int16_t(31 * i);
        e.colour1 = 0xEEEEEE;
        e.colour2 = 0x444444;
        StoreEvent(eff.Event, e);
        eff.PlaceStep();
    }
}

// Mirages: `count` of them (the first whole-width, the others local), with sub-samples at `quality`.
template <int Count, uint8_t Quality>
void BM_MirageFrame(benchmark::State& state)
{
    effect_bench::TScene scene(effect_bench::kSizes[state.range(0)]);
    platform::TRowThreadLimit threads(effect_bench::ThreadsOf(state));
    MirageEff m(scene.engine.get(), nullptr, nullptr);
    m.BeginRun(true);
    PlaceMirages(m, scene.width, scene.height, Count);
    m.CurQuality = Quality;
    for (auto _ : state)
        benchmark::DoNotOptimize(m.AnimateStep());
    effect_bench::FinishCounters(state, scene);
    m.ReleaseBuffers();
}

template <class Eff, int Shapes>
void BM_NoiseFrame(benchmark::State& state)
{
    effect_bench::TScene scene(effect_bench::kSizes[state.range(0)]);
    platform::TRowThreadLimit threads(effect_bench::ThreadsOf(state));
    Eff eff(scene.engine.get(), nullptr, nullptr);
    eff.BeginRun(true);
    PlaceFlames(eff, scene.width, scene.height, Shapes);
    for (auto _ : state)
        benchmark::DoNotOptimize(eff.AnimateStep());
    effect_bench::FinishCounters(state, scene);
    eff.ReleaseBuffers();
}

// The same frame of the four events each iteration, after `Settle` frames in which they fade, so
// that runs of different lengths measure the same work.
template <class Eff, int Shapes, int Settle>
void BM_NoiseRender(benchmark::State& state)
{
    effect_bench::TScene scene(effect_bench::kSizes[state.range(0)]);
    platform::TRowThreadLimit threads(effect_bench::ThreadsOf(state));
    Eff eff(scene.engine.get(), nullptr, nullptr);
    eff.BeginRun(true);
    PlaceFlames(eff, scene.width, scene.height, Shapes);
    for (int i = 0; i < Settle; ++i)
        eff.AnimateStep();
    for (auto _ : state)
        eff.RenderFrame();
    effect_bench::FinishCounters(state, scene);
    eff.ReleaseBuffers();
}

// One event's shape: a third of the frame wide, half of it high.
template <class Eff, int Shape>
void BM_ShapeBuild(benchmark::State& state)
{
    effect_bench::TScene scene(effect_bench::kSizes[state.range(0)]);
    platform::TRowThreadLimit threads(effect_bench::ThreadsOf(state));
    Eff eff(scene.engine.get(), nullptr, nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        eff.ReleaseBuffers();
        eff.BeginRun(true);
        TCloudEvent e = EventAs<TCloudEvent>(eff.Event);
        e.kind = 'd';
        e.fullWidth = 0;
        e.x = int16_t(scene.width / 2);
        e.y = int16_t(scene.height / 2);
        e.width = int16_t(scene.width / 3);
        e.height = int16_t(scene.height / 2);
        e.shape = Shape;
        e.density = 30;
        e.strength0 = 22;
        e.octaves = 6;
        StoreEvent(eff.Event, e);
        state.ResumeTiming();
        eff.PlaceStep();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(scene.width / 3) * (scene.height / 2));
    eff.ReleaseBuffers();
}

EFFECT_BENCH_BASELINE();
BENCHMARK(BM_MirageFrame<4, 0>)->Name("BM_MirageFrame")->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_MirageFrame<4, 1>)->Name("BM_MirageFrameQuality")->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_MirageFrame<1, 0>)->Name("BM_MirageWholeWidth")->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_MirageLocalLarge)->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_NoiseFrame<CloudEff, 3>)->Name("BM_CloudFrame")->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_NoiseRender<CloudEff, 3, 0>)->Name("BM_CloudRender")->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_NoiseRender<CloudEff, 3, 60>)->Name("BM_CloudRenderFaded")->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_NoiseFrame<BlazeEff, 5>)->Name("BM_BlazeFrame")->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_ShapeBuild<CloudEff, 2>)->Name("BM_CloudShapeBuild")->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_ShapeBuild<BlazeEff, 4>)->Name("BM_BlazeShapeBuild")->Apply(effect_bench::SizesAndThreads);

}  // namespace
