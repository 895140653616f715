// One Bolt frame (snapshot restore and eight branching bolts) plainly and with the adaptive
// sub-sampling of quality frames, at 1920 x 1080 and 3840 x 2160, beside the frame copy. Counters
// are pixels per second.
#include "effect_bench_scene.h"
#include "effects/bolt_eff.h"
#include "effects/quo_eff.h"

namespace {

void RunBolt(benchmark::State& state, uint8_t quality)
{
    effect_bench::TScene scene(effect_bench::kSizes[state.range(0)]);
    platform::TRowThreadLimit threads(effect_bench::ThreadsOf(state));
    BoltEff bolt(scene.engine.get(), nullptr, nullptr);
    bolt.BeginRun(true);
    const int w = scene.width;
    const int h = scene.height;
    for (int i = 0; i < 8; ++i) {
        TBoltEvent e{};
        e.kind = 'd';
        e.x = int16_t(w * (i + 1) / 9);
        e.y = int16_t(h - 60);
        e.shape = int16_t(i % 5);
        e.thickness = int16_t(8 + i);
        e.depth = int16_t(2 + i % 3);
        e.colourMode = int16_t(i % 7);
        e.direction = 1.2f + 0.1f * float(i);
        e.digitPhase = 0.7f * float(i);
        e.digitStep = float(2 + i) * 0.017453292f;
        e.maxLength = float(w);
        e.specStep = 2.0f;
        e.colourStepParam = 4.0f;
        e.band = 1;
        StoreEvent(bolt.Event, e);
        bolt.PlaceStep();
    }
    bolt.CurQuality = quality;
    for (auto _ : state)
        benchmark::DoNotOptimize(bolt.AnimateStep());
    effect_bench::FinishCounters(state, scene);
    bolt.ReleaseBuffers();
}

void BM_BoltFrame(benchmark::State& state) { RunBolt(state, 0); }
void BM_BoltFrameQuality(benchmark::State& state) { RunBolt(state, 1); }

EFFECT_BENCH_BASELINE();
BENCHMARK(BM_BoltFrame)->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_BoltFrameQuality)->Apply(effect_bench::SizesAndThreads);

}  // namespace
