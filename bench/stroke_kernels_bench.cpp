// Speed of one drawn step of the stroke tools (Stylus, Comb, Smear, Slash, Contort, Rumple,
// Whisk) on 1920 x 1080 and 3840 x 2160 frames, one and nine samples per pixel, against a plain
// frame copy. Each step moves the pen 24 pixels along a zigzag; the stroke starts again every
// 64 steps so that its buffers stay small.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <memory>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "sequons/engine_with_parts.h"
#include "tools/comb_tool.h"
#include "tools/contort_tool.h"
#include "tools/rumple_tool.h"
#include "tools/slash_tool.h"
#include "tools/smear_tool.h"
#include "tools/stylus_tool.h"
#include "tools/whisk_tool.h"

namespace {

// Times single StrokeTo calls of several drawing tools on a synthetic canvas, with a memcpy of a
// whole frame as the yardstick. A registered benchmark passes its settings as a callback to one
// shared template, which builds the canvas and the tool, then drives the pen. The callback runs
// again at each stroke start, between the release of the old buffers and PrepareStroke. The
// process-wide Qt setup is made once, before the first engine, and is shared by all later
// canvases.
constexpr int32_t kSizes[2][2] = {{1920, 1080}, {3840, 2160}};
constexpr int kStrokeSteps = 64;
constexpr int32_t kStep = 24;

// Settings and the Sequon library of the run live in a folder of their own.
struct Home {
    // Declared before app, so it is destroyed after it: the folder outlives the application
    // object.
    QTemporaryDir dir;
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so both are
    // members declared ahead of app, not locals of the constructor.
    int argc = 1;
    char name[6] = "bench";
    char* argv[1] = {name};
    std::unique_ptr<QCoreApplication> app;
    Home()
    {
        // The paths are redirected before the application and any engine exist; QSettings::setPath
        // has no effect on QSettings objects already created.
        qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
        qputenv("XDG_DATA_DIRS", (dir.path() + "/common").toUtf8());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path() + "/user");
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, dir.path() + "/system");
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
};

struct Canvas {
    std::unique_ptr<TQuoEngine> engine;
    int32_t width, height;

    Canvas(int32_t w, int32_t h) : width(w), height(h)
    {
        // A function-local static, because each benchmark run builds a new Canvas but a process
        // may hold only one QCoreApplication. It must come before the engine is made.
        static Home home;
        engine = std::make_unique<TEngineWithParts>(nullptr, 1);
        TCanvas& c = *engine->canvas;
        c.work = std::make_unique<TDib>();
        c.work->Create(w, h, 0, 0);
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = c.work->Row(y);
            for (int32_t x = 0; x < w; ++x) {
                // The sums wrap modulo 256: at x = 40, y = 0 the first byte is 280 - 256 = 24.
                row[x * 3] = uint8_t(x * 7 + y);
                row[x * 3 + 1] = uint8_t((x ^ y) * 3);
                row[x * 3 + 2] = uint8_t(y * 5);
            }
        }
        c.snapshot = std::make_unique<TDib>();
        // Copied after the fill, so work and snapshot start out identical.
        c.snapshot->CopyFrom(*c.work);
        TCanvasGeom& g = c.Geom();
        g.picLeft = g.picTop = 0;
        g.picWidth = w;
        g.picHeight = h;
        g.picEndX = w;
        g.picEndY = h;
        engine->ctx->frameWidth = w;
        engine->ctx->frameHeight = h;
        // Comes last, once the picture rectangle and the frame size are set.
        c.RebuildGeometry();
    }
};

template <class Tool>
void RunSteps(benchmark::State& state, const std::function<void(Tool&)>& setup)
{
    const int32_t w = kSizes[state.range(0)][0], h = kSizes[state.range(0)][1];
    Canvas canvas(w, h);
    auto tool = std::make_unique<Tool>(canvas.engine.get(), nullptr, nullptr, Tool::kTypeCode);
    const int32_t cx = w / 2, cy = h / 2;
    int step = 0;
    // Begins a stroke at its left end, 768 pixels left of the centre: x = 192 on the small frame,
    // 1152 on the large, both within int16_t. The canvas is not refilled, so its contents carry
    // over from stroke to stroke.
    auto start = [&] {
        tool->ReleaseBuffers();
        tool->prms.x = int16_t(cx - kStep * kStrokeSteps / 2);
        tool->prms.y = int16_t(cy);
        setup(*tool);
        tool->PrepareStroke();
        // Written after PrepareStroke, so the benchmark argument is the last value set before the
        // first step.
        tool->quality = uint8_t(state.range(1));
        step = 0;
    };
    start();
    for (auto _ : state) {
        // Restarting happens with the clock paused, so releasing buffers and preparing the stroke
        // stay out of the step time.
        if (step == kStrokeSteps) {
            state.PauseTiming();
            start();
            state.ResumeTiming();
        }
        ++step;
        const int32_t x = cx - kStep * kStrokeSteps / 2 + step * kStep;
        // A triangle wave with a period of eight steps: steps 1 to 4 give offsets 8, 16, 24, 32,
        // steps 5 to 8 give 24, 16, 8, 0.
        const int32_t y = cy + ((step / 4) % 2 == 0 ? (step % 4) * 8 : (4 - step % 4) * 8);
        tool->StrokeTo(x, y);
        benchmark::ClobberMemory();
    }
}

void BM_Stylus(benchmark::State& state)
{
    RunSteps<StylusTool>(state, [](StylusTool& t) {
        t.prms.size = 60;
        t.prms.size2 = 40;
    });
}

void BM_Comb(benchmark::State& state)
{
    RunSteps<CombTool>(state, [](CombTool& t) {
        t.prms.size = 10;
        t.prms.size2 = 40;
        t.prms.size3 = 7;
        t.prms.strength = 16;
    });
}

void BM_Smear(benchmark::State& state)
{
    RunSteps<SmearTool>(state, [](SmearTool& t) {
        t.prms.size = 60;
        t.prms.size2 = 8;
        t.prms.strength = 1;
    });
}

void BM_Slash(benchmark::State& state)
{
    RunSteps<SlashTool>(state, [](SlashTool& t) {
        t.prms.size = 20;
        t.prms.size2 = 100;
        t.prms.size3 = 100;
        t.prms.variant = 2;
        t.prms.strength = 1;
    });
}

void BM_Contort(benchmark::State& state)
{
    RunSteps<ContortTool>(state, [&](ContortTool& t) {
        t.prms.size = 60;
        t.prms.size2 = 60;
        t.prms.strength = 50;
        // The third argument picks the variant here, whereas BM_Rumple puts it into size3.
        t.prms.variant = int16_t(state.range(2));
    });
}

void BM_Rumple(benchmark::State& state)
{
    RunSteps<RumpleTool>(state, [&](RumpleTool& t) {
        t.prms.size = 60;
        t.prms.size2 = 6;
        t.prms.strength = 4;
        t.prms.size3 = int16_t(state.range(2));
    });
}

void BM_Whisk(benchmark::State& state)
{
    RunSteps<WhiskTool>(state, [](WhiskTool& t) {
        t.prms.size = 100;
        t.prms.size3 = 80;
        t.prms.strength = 6;
        t.prms.variant = 1;
    });
}

void BM_FrameCopy(benchmark::State& state)
{
    const int32_t w = kSizes[state.range(0)][0], h = kSizes[state.range(0)][1];
    TDib src, dst;
    src.Create(w, h, 0, 0);
    dst.Create(w, h, 0, 0);
    // Writes the source once before timing, so its memory is already touched when the copies
    // begin.
    std::memset(src.pixels, 77, size_t(src.ByteSize()));
    for (auto _ : state) {
        std::memcpy(dst.pixels, src.pixels, size_t(src.ByteSize()));
        benchmark::ClobberMemory();
    }
}

// Arguments: frame (0 1920 x 1080, 1 3840 x 2160), quality (0 one sample, 1 nine).
void StepArgs(benchmark::internal::Benchmark* b)
{
    // The order must match the use of range(0) as index into kSizes and range(1) as quality.
    b->ArgNames({"frame", "quality"});
    for (int f : {0, 1})
        for (int q : {0, 1})
            b->Args({f, q});
    b->Unit(benchmark::kMillisecond);
}

// The same with the variant or renderer as third argument.
template <int... Kinds>
void KindArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"frame", "quality", "kind"});
    for (int f : {0, 1})
        for (int q : {0, 1})
            for (int k : {Kinds...})
                b->Args({f, q, k});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Stylus)->Apply(StepArgs);
BENCHMARK(BM_Comb)->Apply(StepArgs);
BENCHMARK(BM_Smear)->Apply(StepArgs);
BENCHMARK(BM_Slash)->Apply(StepArgs);
// Four kinds by two frames by two qualities make 16 runs.
BENCHMARK(BM_Contort)->Apply(KindArgs<0, 1, 2, 3>);
BENCHMARK(BM_Rumple)->Apply(KindArgs<0, 1>);
BENCHMARK(BM_Whisk)->Apply(StepArgs);
BENCHMARK(BM_FrameCopy)->ArgName("frame")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
