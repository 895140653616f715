// Speed of Mutate's drag steps on a 1920 x 1080 and a 3840 x 2160 frame, one sample per pixel, on
// one thread and on every core, beside a plain frame copy. Each timed step changes what an
// automatic drag changes: the centre of a square figure, or the angle or the second shift of the
// whole picture, back and forth so that every step differs from the one before.
#include <benchmark/benchmark.h>

#include "tool_bench_run.h"
#include "tools/mutate_tool.h"

namespace {

using tool_bench::BenchScene;

// Arguments: frame (0 1920 x 1080, 1 3840 x 2160), variant, threads (1 one, 0 every core).
void StepArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"4k", "variant", "threads"});
    for (int large : {0, 1})
        for (int variant : {0, 2, 3, 4, 5})
            for (int threads : {1, 0})
                b->Args({large, variant, threads});
    b->Unit(benchmark::kMillisecond);
    b->UseRealTime();
}

enum class TDragChange { Centre, Angle, Shift };

void RunDrag(benchmark::State& state, TDragChange change)
{
    const bool large = state.range(0) != 0;
    BenchScene s(large ? 3840 : 1920, large ? 2160 : 1080);
    s.engine->canvas->work->CopyFrom(*s.engine->canvas->snapshot);
    MutateTool tool(s.engine.get(), nullptr, nullptr, MutateTool::kTypeCode);
    TToolPrms& p = tool.prms;
    p.x = int16_t(s.width / 2);
    p.y = int16_t(s.height / 2);
    p.flagA = change == TDragChange::Centre ? 0 : 1;  // whole picture
    p.size = int16_t(s.height * 5 / 18);  // the saver's square: 300 px at 1080p, 600 at 4K
    p.size2 = 1;
    p.strength = 1;
    p.variant = int16_t(state.range(1));
    tool.quality = 0;
    tool.PrepareStroke();
    std::unique_ptr<platform::TRowThreadLimit> limit;
    if (state.range(2) > 0)
        limit = std::make_unique<platform::TRowThreadLimit>(int32_t(state.range(2)));
    tool.StrokeTo(s.width / 2, s.height / 2);
    int32_t sign = 1;
    for (auto _ : state) {
        switch (change) {
        case TDragChange::Centre:
            tool.centreX += 3 * sign;
            tool.centreY -= 2 * sign;
            tool.centreXD = double(tool.centreX);
            tool.centreYD = double(tool.centreY);
            break;
        case TDragChange::Angle: tool.angle = int16_t(tool.angle + sign); break;
        case TDragChange::Shift: tool.q2 = tool.q2 == 0.0 ? 0.03 : 0.0; break;
        }
        sign = -sign;
        tool.ApplyWarp();
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] =
        benchmark::Counter(double(state.iterations()) * s.width * s.height, benchmark::Counter::kIsRate);
}

void BM_MutateCentreStep(benchmark::State& state) { RunDrag(state, TDragChange::Centre); }
void BM_MutateAngleStep(benchmark::State& state) { RunDrag(state, TDragChange::Angle); }
void BM_MutateShiftStep(benchmark::State& state) { RunDrag(state, TDragChange::Shift); }

BENCHMARK(BM_MutateCentreStep)->Apply(StepArgs);
BENCHMARK(BM_MutateAngleStep)->Apply(StepArgs);
BENCHMARK(BM_MutateShiftStep)->Apply(StepArgs);
BENCHMARK(tool_bench::BM_FrameCopy)->ArgNames({"4k"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
