// Speed of the figure kernels (Droste, Tint, Relief, Wipe, Mutate) through their tools on a
// 1920 x 1080 and a 3840 x 2160 frame, with one and nine samples per pixel, on one thread and on
// every core, beside a plain frame copy. Droste, Tint and Mutate draw the whole picture; Relief
// and Wipe a step along the frame's diagonal, an eighth of the frame's height wide on each side.
#include <benchmark/benchmark.h>

#include "tool_bench_run.h"
#include "tools/droste_tool.h"
#include "tools/mutate_tool.h"
#include "tools/relief_tool.h"
#include "tools/tint_tool.h"
#include "tools/wipe_tool.h"

namespace {

using tool_bench::BM_FrameCopy;
using tool_bench::KernelArgs;
using tool_bench::RunTool;

// The centred tools: the first step places the figure; the benchmark then redraws it.
template <class Tool>
void DrawFigure(Tool& tool, int32_t w, int32_t h, bool first)
{
    if (first)
        tool.StrokeTo(w / 2, h / 2);
    else
        tool.ApplyWarp();
}

void BM_Droste(benchmark::State& state)
{
    RunTool<DrosteTool>(
        state,
        [](DrosteTool& t, int32_t w, int32_t h) {
            t.prms.x = int16_t(w / 2);
            t.prms.y = int16_t(h / 2);
            t.prms.flagA = 1;
            t.prms.size = 300;
            t.prms.size3 = 45;
            t.prms.size2 = 1;
            t.prms.strength = 2;
            t.prms.variant = 1;
        },
        DrawFigure<DrosteTool>);
}

void BM_Tint(benchmark::State& state)
{
    RunTool<TintTool>(
        state,
        [](TintTool& t, int32_t w, int32_t h) {
            TToolPrms& p = t.prms;
            p.x = int16_t(w / 2);
            p.y = int16_t(h / 2);
            p.flagA = 1;
            p.size = 300;
            p.size2 = 30;
            p.strength = 20;
            p.variant = 1;
            p.option = 3;
            p.byteE = 40;
            p.byteF = 60;
            p.byteG = 80;
            p.valueH = 30;
            p.valueI = 120;
            p.valueJ = 240;
            p.valueK = 12;
            p.valueL = 17;
            p.valueM = 23;
        },
        DrawFigure<TintTool>);
}

void BM_Mutate(benchmark::State& state)
{
    RunTool<MutateTool>(
        state,
        [](MutateTool& t, int32_t w, int32_t h) {
            t.prms.x = int16_t(w / 2);
            t.prms.y = int16_t(h / 2);
            t.prms.flagA = 1;
            t.prms.size = 300;
            t.prms.size2 = 1;
            t.prms.strength = 1;
            t.prms.variant = 2;
        },
        DrawFigure<MutateTool>);
}

// The line tools: one step along the diagonal, drawn again and again.
template <class Tool>
void SetupDiagonal(Tool& t, int32_t w, int32_t h)
{
    t.prms.x = int16_t(w / 10);
    t.prms.y = int16_t(h / 10);
    t.prms.size = int16_t(h / 8);
    t.prms.size2 = 40;
    t.prms.size3 = 4;
    t.prms.strength = 4;
}

void BM_Relief(benchmark::State& state)
{
    RunTool<ReliefTool>(state, SetupDiagonal<ReliefTool>, [](ReliefTool& t, int32_t w, int32_t h, bool first) {
        if (first) {
            t.StrokeTo(w / 10, h / 10);
            t.StrokeTo(w * 9 / 10, h * 9 / 10);
        } else {
            t.ApplyWarp();
        }
    });
}

void BM_Wipe(benchmark::State& state)
{
    RunTool<WipeTool>(
        state,
        [](WipeTool& t, int32_t w, int32_t h) {
            SetupDiagonal(t, w, h);
            t.prms.strength = 1;  // soft edge
            t.prms.variant = 11;  // a sampled variant
        },
        [](WipeTool& t, int32_t w, int32_t h, bool first) {
            if (first) {
                t.StrokeTo(w / 10, h / 10);
                t.StrokeTo(w * 9 / 10, h * 9 / 10);
            } else {
                // A fresh stroke's coverage, or the wiped pixels would be skipped.
                std::fill(t.coverage.begin(), t.coverage.end(), uint8_t(0));
                t.ApplyWarp();
            }
        });
}

BENCHMARK(BM_Droste)->Apply(KernelArgs);
BENCHMARK(BM_Tint)->Apply(KernelArgs);
BENCHMARK(BM_Relief)->Apply(KernelArgs);
BENCHMARK(BM_Wipe)->Apply(KernelArgs);
BENCHMARK(BM_Mutate)->Apply(KernelArgs);
BENCHMARK(BM_FrameCopy)->ArgNames({"4k"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
