// A scene for the effect benchmarks: an engine whose settings and data folders live in a private
// folder, with a canvas whose picture fills a frame of one of the measured sizes, and the plain
// frame copy that every effect frame starts with as the memory-bandwidth baseline.
#pragma once

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "sequons/engine_with_parts.h"
#include "engine/shared_ctx.h"
#include "platform/parallel_rows.h"

namespace effect_bench {

struct TFrameSize {
    int width;
    int height;
};
// Benchmarks index this array with their first argument, so the order is part of the interface:
// "4k" 0 must stay 1920 x 1080 and 1 must stay 3840 x 2160.
inline constexpr TFrameSize kSizes[] = {{1920, 1080}, {3840, 2160}};

// Writes three bytes per pixel, each cut to its low 8 bits: at x = 20, y = 0 the first is 260 -
// 256 = 4. The integer divisions keep the third constant over blocks 9 wide and 7 high.
inline void FillPattern(TDib& dib)
{
    for (int y = 0; y < dib.height; ++y) {
        uint8_t* row = dib.Row(y);
        for (int x = 0; x < dib.width; ++x) {
            row[3 * x + 0] = uint8_t(x * 13 + y * 3);
            row[3 * x + 1] = uint8_t(x * 7 + y * 11);
            row[3 * x + 2] = uint8_t((x / 9) * 29 + (y / 7) * 17 + 5);
        }
    }
}

class TScene {
public:
    explicit TScene(TFrameSize size) : width(size.width), height(size.height)
    {
        // The redirection has to precede the engine's construction, because QSettings::setPath
        // affects only settings objects created afterwards. It is process-wide and is not undone
        // when the scene ends; the next scene overwrites it.
        const QString base = folder.path();
        qputenv("XDG_DATA_HOME", (base + "/data-home").toUtf8());
        qputenv("XDG_DATA_DIRS", (base + "/data-common").toUtf8());
        for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            QSettings::setPath(format, QSettings::SystemScope, base + "/system");
            QSettings::setPath(format, QSettings::UserScope, base + "/user");
        }
        engine = std::make_unique<TEngineWithParts>(nullptr, 1);
        TCanvas& canvas = *engine->canvas;
        engine->ctx->frameWidth = width;
        engine->ctx->frameHeight = height;
        engine->ctx->effectsArea = 1;
        canvas.work = std::make_unique<TDib>();
        canvas.snapshot = std::make_unique<TDib>();
        canvas.work->Create(width, height, 0, 0);
        canvas.snapshot->Create(width, height, 0, 0);
        FillPattern(*canvas.snapshot);
        canvas.work->CopyFrom(*canvas.snapshot);
        // The picture covers the whole frame from the origin, so the end values equal the sizes,
        // one past the last column and row. The geometry is rebuilt only once these fields are
        // set.
        TCanvasGeom& g = canvas.Geom();
        g.picLeft = 0;
        g.picTop = 0;
        g.picWidth = width;
        g.picHeight = height;
        g.picEndX = width;
        g.picEndY = height;
        canvas.RebuildGeometry();
    }

    int width;
    int height;
    // Declared before the engine so that it is destroyed after it: the directory still exists
    // while the engine shuts down.
    QTemporaryDir folder;
    std::unique_ptr<TQuoEngine> engine;
};

// The arguments of every effect benchmark: the frame size (0: 1920 x 1080, 1: 3840 x 2160) and
// the threads (0: every core, 1: one).
inline void SizesAndThreads(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"4k", "serial"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
}

// Reads the second argument, so the benchmark must be registered with two, as SizesAndThreads
// does.
inline int32_t ThreadsOf(const benchmark::State& state)
{
    return state.range(1) ? 1 : platform::RowThreadCount();
}

inline void FinishCounters(benchmark::State& state, const TScene& scene)
{
    // The 64-bit product matters: at 8,294,400 pixels a frame, 259 iterations already exceed a
    // 32-bit int.
    state.SetItemsProcessed(state.iterations() * int64_t(scene.width) * scene.height);
}

inline void FrameCopyBaseline(benchmark::State& state)
{
    const TFrameSize size = kSizes[state.range(0)];
    TDib source;
    TDib target;
    source.Create(size.width, size.height, 0, 0);
    FillPattern(source);
    target.Create(size.width, size.height, 0, 0);
    for (auto _ : state) {
        target.CopyFrom(source);
        // Together with ClobberMemory this makes the copied pixels count as used, so the compiler
        // cannot drop the copy.
        benchmark::DoNotOptimize(target.pixels);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(size.width) * size.height);
}

}  // namespace effect_bench

// A macro, so that registration happens only in a source file that expands it, not in each one
// including this header. The caller supplies the closing semicolon.
#define EFFECT_BENCH_BASELINE() \
    BENCHMARK(effect_bench::FrameCopyBaseline)->ArgName("4k")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
