// One Quake frame (field of the bumps and slope displacement) in the integer mode of normal frames
// and the float mode of quality frames, at 1920 x 1080 and 3840 x 2160, beside the frame copy.
// Counters are pixels per second.
#include "effect_bench_scene.h"
#include "effects/quo_eff.h"
#include "effects/quake_eff.h"

namespace {

void PlaceBump(QuakeEff& quake, int x, int y, int shape, int width, int height, bool local)
{
    TQuakeEvent e{};
    e.kind = 'd';
    e.x = int16_t(x);
    e.y = int16_t(y);
    e.shape = int16_t(shape);
    e.width = int16_t(width);
    e.drawnHeight = float(height);
    e.amplitude = 800;
    e.phaseSpeed = 30.0f;
    e.localFlag = local ? 1.0f : 0.0f;
    StoreEvent(quake.Event, e);
    quake.PlaceStep();
}

// `waves`: whole-picture waves beside the local bumps; else the local bumps alone, which leave
// most of the frame as the snapshot has it. `saverSized`: the waves alone, as wide and tall as
// the saver draws them whatever the frame size, so that many rows share one row pattern.
void RunQuake(benchmark::State& state, bool fine, bool waves, bool saverSized = false)
{
    effect_bench::TScene scene(effect_bench::kSizes[state.range(0)]);
    platform::TRowThreadLimit threads(effect_bench::ThreadsOf(state));
    QuakeEff quake(scene.engine.get(), nullptr, nullptr);
    if (fine)
        quake.SetQuality(true, 1, 0);
    quake.BeginRun(true);
    quake.Factor = 1.0f;  // events keep their strength: every timed frame draws as much
    const int w = scene.width;
    const int h = scene.height;
    // Whole-picture waves of the three shapes and two local bumps, as the presets lay them.
    if (saverSized) {
        PlaceBump(quake, w / 4, h / 4, 0, 350, 300, false);
        PlaceBump(quake, w / 2, h / 2, 1, 480, 420, false);
        PlaceBump(quake, w / 3, h / 2, 2, 290, 500, false);
    } else if (waves) {
        PlaceBump(quake, w / 4, h / 4, 0, w / 2, h / 2, false);
        PlaceBump(quake, w / 2, h / 2, 1, 60, 50, false);
        PlaceBump(quake, w / 3, h / 2, 2, w / 4, h / 4, false);
    }
    if (!saverSized) {
        PlaceBump(quake, w / 5, h / 3, 1, 400, 300, true);
        PlaceBump(quake, w * 3 / 4, h * 2 / 3, 2, 300, 300, true);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(quake.AnimateStep());
    effect_bench::FinishCounters(state, scene);
    quake.ReleaseBuffers();
}

void BM_QuakeFrameInteger(benchmark::State& state) { RunQuake(state, false, true); }
void BM_QuakeFrameFine(benchmark::State& state) { RunQuake(state, true, true); }
void BM_QuakeLocalInteger(benchmark::State& state) { RunQuake(state, false, false); }
void BM_QuakeLocalFine(benchmark::State& state) { RunQuake(state, true, false); }
void BM_QuakeSaverWavesInteger(benchmark::State& state) { RunQuake(state, false, true, true); }

EFFECT_BENCH_BASELINE();
BENCHMARK(BM_QuakeFrameInteger)->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_QuakeFrameFine)->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_QuakeLocalInteger)->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_QuakeLocalFine)->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_QuakeSaverWavesInteger)->Apply(effect_bench::SizesAndThreads);

}  // namespace
