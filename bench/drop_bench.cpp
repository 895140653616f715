// One Drop frame (height step and refraction) at 1920 x 1080, in the integer mode of normal
// frames and the float mode of quality frames, beside the plain frame copy every frame starts
// with. Counters are pixels per second.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "effects/drop_eff.h"
#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "sequons/engine_with_parts.h"
#include "engine/random.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFramesPerDrop = 40;  // keeps the field busy instead of letting it calm down

void FillPattern(TDib& dib)
{
    for (int y = 0; y < dib.height; ++y) {
        uint8_t* row = dib.Row(y);
        for (int x = 0; x < dib.width; ++x) {
            row[3 * x + 0] = uint8_t(x * 13 + y * 3);
            row[3 * x + 1] = uint8_t(x * 7 + y * 11);
            row[3 * x + 2] = uint8_t(x * 29 + y * 17 + 5);
        }
    }
}

// An engine whose settings and data folders live in a private folder, with a canvas whose
// picture fills a full-HD frame.
class BenchScene {
public:
    BenchScene()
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
        engine->ctx->frameWidth = kWidth;
        engine->ctx->frameHeight = kHeight;
        engine->ctx->effectsArea = 1;
        canvas.work = std::make_unique<TDib>();
        canvas.snapshot = std::make_unique<TDib>();
        canvas.work->Create(kWidth, kHeight, 0, 0);
        canvas.snapshot->Create(kWidth, kHeight, 0, 0);
        FillPattern(*canvas.snapshot);
        canvas.work->CopyFrom(*canvas.snapshot);
        TCanvasGeom& g = canvas.Geom();
        g.picLeft = 0;
        g.picTop = 0;
        g.picWidth = kWidth;
        g.picHeight = kHeight;
        g.picEndX = kWidth;
        g.picEndY = kHeight;
        canvas.RebuildGeometry();
    }

    QTemporaryDir folder;
    std::unique_ptr<TQuoEngine> engine;
};

void PlaceDrop(DropEff& drop)
{
    drop.Event = TEffEvent{};
    drop.Event.Kind = 'd';
    drop.Event.X = int16_t(Random(kWidth));
    drop.Event.Y = int16_t(Random(kHeight));
    drop.Event.Size = 66;
    DropEff::SetShape(drop.Event, int16_t(Random(4)));
    DropEff::SetAmplitude(drop.Event, 444);
    drop.PlaceStep();
}

void RunDropFrames(benchmark::State& state, bool quality)
{
    BenchScene scene;
    SeedRandom(7);
    DropEff drop(scene.engine.get(), nullptr, nullptr);
    if (quality)
        drop.SetQuality(true, 1, 0);
    drop.BeginRun(true);
    for (int i = 0; i < 6; ++i)
        PlaceDrop(drop);
    for (int i = 0; i < 20; ++i)
        drop.AnimateStep();  // let the rings spread before measuring

    int frame = 0;
    for (auto _ : state) {
        if (++frame % kFramesPerDrop == 0)
            PlaceDrop(drop);
        benchmark::DoNotOptimize(drop.AnimateStep());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
    drop.ReleaseBuffers();
}

void BM_DropFrameInteger(benchmark::State& state) { RunDropFrames(state, false); }
void BM_DropFrameFloat(benchmark::State& state) { RunDropFrames(state, true); }

void BM_FrameCopyBaseline(benchmark::State& state)
{
    TDib source;
    TDib target;
    source.Create(kWidth, kHeight, 0, 0);
    FillPattern(source);
    target.Create(kWidth, kHeight, 0, 0);
    for (auto _ : state) {
        target.CopyFrom(source);
        benchmark::DoNotOptimize(target.pixels);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

BENCHMARK(BM_FrameCopyBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DropFrameInteger)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DropFrameFloat)->Unit(benchmark::kMillisecond);

}  // namespace
