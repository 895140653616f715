// The sines of Twist's profile: the library-exact narrowed sine of t pi/2 for the distances t of a
// frame's pixels from the disc's centre (as the profile's variants 2 and 3 ask for them), in runs
// of 40 as Twist's quality quads ask, on one thread. `way` 0 takes them by the general sine of the
// sines-and-cosines form (`narrowed_math::SinAndCosNarrowedManyOn<false>`, a quarter turn taken off
// every angle), 1 by the series that covers a quarter turn alone
// (`narrowed_math::SinOfQuarterTurnNarrowedManyOn`); `path` as in narrowed_math_bench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/fast_trig.h"
#include "platform/math_consts.h"
#include "platform/narrowed_math.h"

namespace {

void BM_ProfileSines(benchmark::State& state)
{
    const int32_t width = int32_t(state.range(0)), height = int32_t(state.range(1));
    const auto path = fast_trig::TManyPath(state.range(2));
    const bool quarterTurn = state.range(3) != 0;
    constexpr int32_t kRun = 40;
    const int32_t runWidth = width / kRun * kRun;
    const float size = float(height) / 4.0f;
    std::vector<float> angles(size_t(runWidth) * size_t(height)), sines(angles.size());
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < runWidth; ++x) {
            const float d = std::hypot(float(x - runWidth / 2), float(y - height / 2));
            // Outside the disc Twist asks for a plain half (its turn is not used there).
            const float t = d >= 2.0f * size ? 0.5f : d <= size ? d / size : (2.0f * size - d) / size;
            angles[size_t(y) * size_t(runWidth) + size_t(x)] = t * kHalfPi;
        }
    for (auto _ : state) {
        for (size_t i = 0; i < angles.size(); i += kRun) {
            if (quarterTurn)
                narrowed_math::SinOfQuarterTurnNarrowedManyOn(path, angles.data() + i, sines.data() + i, kRun);
            else
                narrowed_math::SinAndCosNarrowedManyOn<false>(path, angles.data() + i, sines.data() + i, nullptr, kRun);
        }
        benchmark::DoNotOptimize(sines.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(angles.size()));
}

}  // namespace

BENCHMARK(BM_ProfileSines)
    ->ArgNames({"w", "h", "path", "way"})
    ->ArgsProduct({{1920}, {1080}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
