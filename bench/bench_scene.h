// The scene the benchmarks draw in: an engine whose settings and data folders live in a private
// folder, with a canvas whose work and snapshot pictures fill a frame, and the plain frame copy
// that the benchmarks measure against as the memory-bandwidth baseline.
#pragma once

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "sequons/engine_with_parts.h"
#include "engine/shared_ctx.h"
#include "page_in.h"

namespace bench_scene {

// A picture draws the snapshot of a scene.
using TFill = void (*)(TDib&);

// Two smooth ramps in the first two channels and, in the third, a ramp that steps once every
// cellW x cellH pixels (1 x 1: a smooth one).
inline void FillPattern(TDib& dib, int cellW, int cellH)
{
    for (int y = 0; y < dib.height; ++y) {
        uint8_t* row = dib.Row(y);
        for (int x = 0; x < dib.width; ++x) {
            row[3 * x + 0] = uint8_t(x * 13 + y * 3);
            row[3 * x + 1] = uint8_t(x * 7 + y * 11);
            row[3 * x + 2] = uint8_t((x / cellW) * 29 + (y / cellH) * 17 + 5);
        }
    }
}

class TScene {
public:
    TScene(int32_t w, int32_t h, TFill fill) : width(w), height(h)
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
        // The effects draw over the picture only; the tools do not look at this.
        engine->ctx->effectsArea = 1;
        canvas.work = std::make_unique<TDib>();
        canvas.snapshot = std::make_unique<TDib>();
        canvas.work->Create(w, h, 0, 0);
        canvas.snapshot->Create(w, h, 0, 0);
        fill(*canvas.snapshot);
        canvas.work->CopyFrom(*canvas.snapshot);
        TCanvasGeom& g = canvas.Geom();
        g.picLeft = 0;
        g.picTop = 0;
        g.picWidth = w;
        g.picHeight = h;
        g.picEndX = w;
        g.picEndY = h;
        canvas.RebuildGeometry();
    }

    int32_t width;
    int32_t height;
    QTemporaryDir folder;
    std::unique_ptr<TQuoEngine> engine;
};

// The frame copy of a w x h picture drawn by `fill`, once per iteration; counts pixels.
inline void FrameCopyLoop(benchmark::State& state, int32_t w, int32_t h, TFill fill)
{
    TDib source;
    TDib target;
    source.Create(w, h, 0, 0);
    fill(source);
    target.Create(w, h, 0, 0);
    bench_memory::PageIn(target);
    for (auto _ : state) {
        target.CopyFrom(source);
        benchmark::DoNotOptimize(target.pixels);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}

}  // namespace bench_scene
