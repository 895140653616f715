// One frame of Burst, Plop and Crater, Burst's noise pass alone, and the polar angles of a
// frame's pixels, at 1920 x 1080 and 3840 x 2160 beside the frame copy. Counters are pixels per
// second.
#include <vector>

#include "effect_bench_scene.h"
#include "effects/displaced_sampler.h"
#include "effects/burst_eff.h"
#include "effects/crater_eff.h"
#include "effects/plop_eff.h"
#include "effects/quo_eff.h"

namespace {

// Both Burst benchmarks call this after BeginRun, so they work on the same six bursts. At 1920 x
// 1080 the centres lie at x = 274, 548 and so on to 1645, alternating between y = 360 and y = 720.
void PlaceBursts(BurstEff& burst, int w, int h)
{
    for (int i = 0; i < 6; ++i) {
        TBurstEvent e{};
        e.kind = 'd';
        e.x = int16_t(w * (i + 1) / 7);
        e.y = int16_t(h * ((i % 2) + 1) / 3);
        e.width = int16_t(w / 3);
        e.height = int16_t(h / 3);
        e.shape = int16_t(i % 4);
        e.density = 55;
        e.spin = 4;
        e.drift = 4;
        e.seed = int16_t(40 * i);
        e.octaves = 6;
        // Row and colour mode both follow the parity of i: bursts 0, 2 and 4 take mode 0 in the
        // upper row, bursts 1, 3 and 5 mode 4 in the lower one.
        e.colourMode = uint8_t(i % 2 ? 4 : 0);
        e.colour1 = 0x3060F0;
        e.colour2 = 0xF06030;
        // PlaceStep takes no arguments, so the event has to be in the effect's one Event member
        // first; the next pass overwrites it.
        StoreEvent(burst.Event, e);
        burst.PlaceStep();
    }
}

void BM_BurstFrame(benchmark::State& state)
{
    effect_bench::TScene scene(effect_bench::kSizes[state.range(0)]);
    // A named local, so that the limit lasts through placing and timing; a temporary would end
    // with this statement.
    platform::TRowThreadLimit threads(effect_bench::ThreadsOf(state));
    BurstEff burst(scene.engine.get(), nullptr, nullptr);
    burst.BeginRun(true);
    PlaceBursts(burst, scene.width, scene.height);
    for (auto _ : state)
        benchmark::DoNotOptimize(burst.AnimateStep());
    effect_bench::FinishCounters(state, scene);
    burst.ReleaseBuffers();
}

// Calls RenderNoise directly on each placed shape and never AnimateStep, so the bursts do not go
// through a frame step between iterations.
void BM_BurstRenderNoise(benchmark::State& state)
{
    effect_bench::TScene scene(effect_bench::kSizes[state.range(0)]);
    platform::TRowThreadLimit threads(effect_bench::ThreadsOf(state));
    BurstEff burst(scene.engine.get(), nullptr, nullptr);
    burst.BeginRun(true);
    PlaceBursts(burst, scene.width, scene.height);
    for (auto _ : state) {
        for (int32_t i = 0; i < burst.ShapeCount; ++i)
            burst.RenderNoise(burst.Shapes[size_t(i)]);
    }
    effect_bench::FinishCounters(state, scene);
    burst.ReleaseBuffers();
}

void BM_PlopFrame(benchmark::State& state)
{
    effect_bench::TScene scene(effect_bench::kSizes[state.range(0)]);
    platform::TRowThreadLimit threads(effect_bench::ThreadsOf(state));
    PlopEff plop(scene.engine.get(), nullptr, nullptr);
    plop.BeginRun(true);
    // Twelve plops on a grid of four columns and three rows: i % 4 picks the column, i / 4 the
    // row. At 1920 x 1080, i = 5 lands at x = 768, y = 540.
    for (int i = 0; i < 12; ++i) {
        TPlopEvent e{};
        e.kind = 'd';
        e.x = int16_t(scene.width * (i % 4 + 1) / 5);
        e.y = int16_t(scene.height * (i / 4 + 1) / 4);
        e.width = int16_t(scene.width / 12);
        e.height = int16_t(scene.height / 14);
        e.shape = int16_t(i % 6);
        e.density = 11;
        e.strengthPercent = 40;
        e.growth = 7;
        e.drift = 4;
        e.seed = int16_t(20 * i);
        e.colourMode = 4;
        // Since 3 divides 6, a shape keeps the same gradient mode both times it comes up: shapes 1
        // and 4 are drawn only with mode 1.
        e.gradientMode = uint8_t(i % 3);
        e.colour1 = 0x2050C0;
        e.colour2 = 0xE0C040;
        StoreEvent(plop.Event, e);
        plop.PlaceStep();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(plop.AnimateStep());
    effect_bench::FinishCounters(state, scene);
    plop.ReleaseBuffers();
}

// A Crater frame: every crater is stamped anew (its stamp is the frame's heavy part) and its
// rocks fly.
void BM_CraterFrame(benchmark::State& state)
{
    effect_bench::TScene scene(effect_bench::kSizes[state.range(0)]);
    platform::TRowThreadLimit threads(effect_bench::ThreadsOf(state));
    CraterEff crater(scene.engine.get(), nullptr, nullptr);
    crater.BeginRun(true);
    for (int i = 0; i < 8; ++i) {
        TCraterEvent e{};
        e.kind = 'd';
        e.x = int16_t(scene.width * (i % 4 + 1) / 5);
        e.y = int16_t(scene.height * (i / 4 + 1) / 3);
        e.size = int16_t(scene.height / 10);
        e.shape = int16_t(i % 4);
        e.bumps = 11;
        e.strength100 = 22;
        e.life10 = 20;
        // The seed is a byte: the last one here is 210, and from i = 9 on (270) it would wrap to
        // 14.
        e.seed = uint8_t(30 * i);
        e.bowlTurn = 40;
        e.rimTurn = 90;
        e.innerMode = uint8_t(i % 6);
        e.rimMode = uint8_t(i % 6);
        e.fillMode = 1;
        e.ejecta = 1;
        StoreEvent(crater.Event, e);
        crater.PlaceStep();
    }
    for (auto _ : state) {
        // Has to come before every AnimateStep, inside the timed loop, or only the first iteration
        // would be sure to start with the flags cleared.
        for (int32_t i = 0; i < crater.ShapeCount; ++i)
            crater.Shapes[size_t(i)].stamped = 0;
        crater.AnimateStep();
    }
    effect_bench::FinishCounters(state, scene);
    crater.ReleaseBuffers();
}

// The polar angle of every pixel of a frame about its centre, a row at a time, on one thread:
// one at a time through the library's atan2 (`lanes:0`, as Burst and Plop took them before), or
// in batches with the library's bits on the widest lanes the processor has (`lanes:1`).
void BM_PolarAngles(benchmark::State& state)
{
    const effect_bench::TFrameSize size = effect_bench::kSizes[state.range(0)];
    const bool lanes = state.range(1) != 0;
    std::vector<float> dx(size_t(size.width)), dy(size_t(size.width)), angle(size_t(size.width));
    // Offsets of pixel centres from the middle: for a width of 1920 they run from -959.5 to 959.5.
    // Both widths are even, so no offset is zero and atan2 never meets the point (0, 0).
    for (int32_t i = 0; i < size.width; ++i)
        dx[size_t(i)] = float(i) + 0.5f - float(size.width / 2);
    for (auto _ : state) {
        for (int32_t y = 0; y < size.height; ++y) {
            // Positive above the centre: for a height of 1080, row 0 gives 539.5 and row 1079
            // gives -539.5.
            const float rowDy = float(size.height / 2) - float(y) - 0.5f;
            // Only the batch call reads this array, but both variants fill it, so both times
            // include the cost.
            std::fill(dy.begin(), dy.end(), rowDy);
            if (!lanes) {
                for (int32_t i = 0; i < size.width; ++i)
                    angle[size_t(i)] = displaced::PolarAngle(dx[size_t(i)], rowDy);
            } else {
                // Takes dy before dx, as atan2 does, while PolarAngle above takes dx first.
                platform::Atan2ToFloatMany(dy.data(), dx.data(), angle.data(), size.width);
            }
            benchmark::DoNotOptimize(angle.data());
        }
    }
    // The product is 64-bit from the start: at 8294400 pixels a frame, 32 bits would overflow at
    // 259 iterations.
    state.SetItemsProcessed(state.iterations() * int64_t(size.width) * size.height);
}

EFFECT_BENCH_BASELINE();
BENCHMARK(BM_BurstFrame)->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_BurstRenderNoise)->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_PlopFrame)->Apply(effect_bench::SizesAndThreads);
BENCHMARK(BM_CraterFrame)->Apply(effect_bench::SizesAndThreads);
// The second argument is the lanes switch, not a thread setting, so SizesAndThreads does not fit
// here; the product gives four runs.
BENCHMARK(BM_PolarAngles)
    ->ArgNames({"4k", "lanes"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
