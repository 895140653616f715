// Speed of the cell tools (Mosaic, Lift, Mesh) through their tools on a 1920 x 1080 and a
// 3840 x 2160 frame, with one and nine samples per pixel, on one thread and on every core, beside
// a plain frame copy. Mosaic and Lift cover the whole picture; Mesh draws a web of a quarter of
// the frame's height round the centre, or one band step along the diagonal.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "sequons/engine_with_parts.h"
#include "platform/parallel_rows.h"
#include "tools/lift_tool.h"
#include "tools/mesh_tool.h"
#include "tools/mosaic_tool.h"

namespace {

void FillPattern(TDib& dib)
{
    for (int y = 0; y < dib.height; ++y) {
        uint8_t* row = dib.Row(y);
        for (int x = 0; x < dib.width; ++x) {
            row[3 * x + 0] = uint8_t(x * 13 + y * 3);
            row[3 * x + 1] = uint8_t((x ^ y) * 7);
            row[3 * x + 2] = uint8_t(x * 29 + y * 17 + 5);
        }
    }
}

// An engine whose settings live in a private folder, with a canvas whose picture fills the frame.
class BenchScene {
public:
    BenchScene(int32_t w, int32_t h) : width(w), height(h)
    {
        const QString base = folder.path();
        qputenv("XDG_DATA_HOME", (base + "/data-home").toUtf8());
        qputenv("XDG_DATA_DIRS", (base + "/data-common").toUtf8());
        for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            QSettings::setPath(format, QSettings::SystemScope, base + "/system");
            QSettings::setPath(format, QSettings::UserScope, base + "/user");
        }
        engine = std::make_unique<TEngineWithParts>(nullptr, 1);
        TCanvas& canvas = *engine->canvas;
        engine->ctx->frameWidth = w;
        engine->ctx->frameHeight = h;
        canvas.work = std::make_unique<TDib>();
        canvas.snapshot = std::make_unique<TDib>();
        canvas.original = std::make_unique<TDib>();
        canvas.work->Create(w, h, 0, 0);
        canvas.snapshot->Create(w, h, 0, 0);
        FillPattern(*canvas.snapshot);
        canvas.work->CopyFrom(*canvas.snapshot);
        canvas.original->CopyFrom(*canvas.snapshot);
        canvas.original->Row(0)[0] ^= 1;
        TCanvasGeom& g = canvas.Geom();
        g.picLeft = 0;
        g.picTop = 0;
        g.picWidth = w;
        g.picHeight = h;
        g.picEndX = w;
        g.picEndY = h;
        canvas.RebuildGeometry();
    }

    int32_t width, height;
    QTemporaryDir folder;
    std::unique_ptr<TQuoEngine> engine;
};

// Arguments: frame (0 1920 x 1080, 1 3840 x 2160), quality (0 one sample, 1 nine with the adaptive
// stop), threads (1 one, 0 every core). The scene lives for one benchmark run: an engine must not
// outlive the program's main.
struct TRun {
    BenchScene scene;
    bool quality;
    int32_t threads;

    explicit TRun(const benchmark::State& state)
        : scene(state.range(0) != 0 ? 3840 : 1920, state.range(0) != 0 ? 2160 : 1080),
          quality(state.range(1) != 0),
          threads(int32_t(state.range(2)))
    {}
};

template <class Tool, class Setup, class Draw>
void RunTool(benchmark::State& state, Setup setup, Draw draw)
{
    TRun run(state);
    BenchScene& s = run.scene;
    s.engine->canvas->work->CopyFrom(*s.engine->canvas->snapshot);
    Tool tool(s.engine.get(), nullptr, nullptr, Tool::kTypeCode);
    setup(tool, s.width, s.height);
    tool.quality = run.quality ? 1 : 0;
    tool.PrepareStroke();
    std::unique_ptr<platform::TRowThreadLimit> limit;
    if (run.threads > 0)
        limit = std::make_unique<platform::TRowThreadLimit>(run.threads);
    draw(tool, s.width, s.height, true);
    for (auto _ : state) {
        draw(tool, s.width, s.height, false);
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] =
        benchmark::Counter(double(state.iterations()) * s.width * s.height, benchmark::Counter::kIsRate);
}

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

template <int16_t Mode>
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
            p.size3 = 4;
            p.strength = 3;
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

void BM_FrameCopy(benchmark::State& state)
{
    BenchScene s(state.range(0) != 0 ? 3840 : 1920, state.range(0) != 0 ? 2160 : 1080);
    TDib& work = *s.engine->canvas->work;
    const TDib& snap = *s.engine->canvas->snapshot;
    for (auto _ : state) {
        std::memcpy(work.pixels, snap.pixels, size_t(snap.ByteSize()));
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] =
        benchmark::Counter(double(state.iterations()) * s.width * s.height, benchmark::Counter::kIsRate);
}

void KernelArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"4k", "quality", "threads"});
    for (int large : {0, 1})
        for (int q : {0, 1})
            for (int threads : {1, 0})
                b->Args({large, q, threads});
    b->Unit(benchmark::kMillisecond);
    b->UseRealTime();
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
BENCHMARK(BM_FrameCopy)->ArgNames({"4k"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
