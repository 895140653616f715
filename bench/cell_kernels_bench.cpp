// Speed of the cell tools (Mosaic, Lift, Mesh) through their tools on a 1920 x 1080 and a
// 3840 x 2160 frame, with one and nine samples per pixel, on one thread and on every core, beside
// a plain frame copy. Mosaic and Lift cover the whole picture; Mesh draws a web of a quarter of
// the frame's height round the centre, or one band step along the diagonal; BM_MeshWeb draws the
// irregular web with the line width and density of the saver's usual webs.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "tool_bench_run.h"
#include "tools/lift_tool.h"
#include "tools/mesh_tool.h"
#include "tools/mosaic_tool.h"

namespace {

using tool_bench::BM_FrameCopy;
using tool_bench::KernelArgs;
using tool_bench::RunTool;

// The centred tools: the first step places the figure; the benchmark then redraws it.
void BM_Mosaic(benchmark::State& state)
{
    RunTool<MosaicTool>(
        state,
        [](MosaicTool& t, int32_t w, int32_t h) {
            TToolPrms& p = t.prms;
            p.x = int16_t(w / 2);
            p.y = int16_t(h / 2);
            p.flagA = 1;
            p.size2 = 4;
            p.strength = 24;
            p.variant = 6;
            p.SetAt<int16_t>(18, 40);
            p.SetAt<uint8_t>(24, 1);
            p.SetAt<uint8_t>(25, 1);
            p.valueH = 2;
            p.option = 45;
            p.colour = 0xE0F0FF;
        },
        [](MosaicTool& t, int32_t w, int32_t h, bool first) {
            if (first)
                t.StrokeTo(w / 2, h / 2);
            else
                t.ApplyWarp();
        });
}

template <int16_t Variant>
void BM_Lift(benchmark::State& state)
{
    RunTool<LiftTool>(
        state,
        [](LiftTool& t, int32_t w, int32_t h) {
            TToolPrms& p = t.prms;
            p.x = int16_t(w / 2);
            p.y = int16_t(h / 2);
            p.flagA = 1;
            p.size2 = 60;
            p.strength = 24;
            p.variant = Variant;
        },
        [](LiftTool& t, int32_t w, int32_t h, bool first) {
            if (first) {
                t.lastX = w / 2;
                t.lastY = h / 2;
                t.StrokeTo(w / 2, h / 2);
            } else {
                t.DrawLift();
            }
        });
}

template <int16_t Mode, int16_t LineWidth = 4, int16_t Density = 3>
void BM_Mesh(benchmark::State& state)
{
    RunTool<MeshTool>(
        state,
        [](MeshTool& t, int32_t w, int32_t h) {
            TToolPrms& p = t.prms;
            p.x = int16_t(w / 2);
            p.y = int16_t(h / 2);
            p.size = int16_t(h / 8);
            p.size2 = Mode;
            p.size3 = LineWidth;
            p.strength = Density;
            p.colour = 0x2040FF;
            p.byteD = 255;
        },
        [](MeshTool& t, int32_t w, int32_t h, bool first) {
            if (first) {
                if (Mode < 2) {
                    t.StrokeTo(w / 2, h / 2 + h / 4);  // the web grows to a quarter of the height
                } else {
                    t.lastX = w / 10;
                    t.lastY = h / 10;
                    t.StrokeTo(w * 9 / 10, h * 9 / 10);
                }
            } else {
                t.ApplyWarp();
            }
        });
}

BENCHMARK(BM_Mosaic)->Apply(KernelArgs);
BENCHMARK_TEMPLATE(BM_Lift, 0)->Apply(KernelArgs);
BENCHMARK_TEMPLATE(BM_Lift, 1)->Apply(KernelArgs);
BENCHMARK_TEMPLATE(BM_Lift, 2)->Apply(KernelArgs);
BENCHMARK_TEMPLATE(BM_Lift, 3)->Apply(KernelArgs);
BENCHMARK_TEMPLATE(BM_Lift, 4)->Apply(KernelArgs);
BENCHMARK_TEMPLATE(BM_Mesh, 0)->Apply(KernelArgs);
BENCHMARK_TEMPLATE(BM_Mesh, 1)->Apply(KernelArgs);
BENCHMARK_TEMPLATE(BM_Mesh, 2)->Apply(KernelArgs);
BENCHMARK_TEMPLATE(BM_Mesh, 3)->Apply(KernelArgs);
BENCHMARK_TEMPLATE(BM_Mesh, 4)->Apply(KernelArgs);
BENCHMARK_TEMPLATE(BM_Mesh, 1, 5, 7)->Name("BM_MeshWeb")->Apply(KernelArgs);
BENCHMARK(BM_FrameCopy)->ArgNames({"4k"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
