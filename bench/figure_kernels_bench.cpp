// Speed of the figure kernels (Droste, Tint, Relief, Wipe, Mutate) through their tools on a
// 1920 x 1080 and a 3840 x 2160 frame, with one and nine samples per pixel, on one thread and on
// every core, beside a plain frame copy. Droste, Tint and Mutate draw the whole picture; Relief
// and Wipe a step along the frame's diagonal, an eighth of the frame's height wide on each side.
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
#include "tools/droste_tool.h"
#include "tools/mutate_tool.h"
#include "tools/relief_tool.h"
#include "tools/tint_tool.h"
#include "tools/wipe_tool.h"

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

BENCHMARK(BM_Droste)->Apply(KernelArgs);
BENCHMARK(BM_Tint)->Apply(KernelArgs);
BENCHMARK(BM_Relief)->Apply(KernelArgs);
BENCHMARK(BM_Wipe)->Apply(KernelArgs);
BENCHMARK(BM_Mutate)->Apply(KernelArgs);
BENCHMARK(BM_FrameCopy)->ArgNames({"4k"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
