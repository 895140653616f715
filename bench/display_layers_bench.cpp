// Speed of the display layers at full-screen sizes: the complex-function map (computing the
// kept positions, and resampling from them with one, five and nine samples; the bytes it keeps
// per pixel), the tile builder
// (straight and rotated), the mask composition and handing a frame to the window (the old flipped
// draw beside the 32-bit copy) and the map computed in steps across frames, at 1920 x 1080 and
// 3840 x 2160, beside a plain frame copy.
// Rows run on every core: times are wall-clock.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/img_mask.h"
#include "engine/shared_ctx.h"
#include "platform/narrowed_four.h"
#include "platform/parallel_rows.h"
#include "saver/complex_map.h"
#include "saver/map_reuse.h"
#include "saver/masks.h"
#include "saver/present.h"
#include "saver/tiles.h"
#include "page_in.h"
#include "remap_baseline.h"

namespace {

// A canvas whose picture fills a w x h frame, with a busy pattern in the work image.
struct Scene {
    TSharedCtx ctx;
    std::unique_ptr<TCanvas> canvas;

    Scene(int32_t w, int32_t h)
    {
        ctx.frameWidth = w;
        ctx.frameHeight = h;
        ctx.quoOpts[28] = 2;  // nine samples where the map asks for them
        canvas = std::make_unique<TCanvas>(1, &ctx, nullptr);
        canvas->mapCacheOn = 1;
        canvas->work = std::make_unique<TDib>();
        canvas->work->Create(w, h, 0, 0);
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = canvas->work->Row(y);
            for (int32_t x = 0; x < w; ++x) {
                row[x * 3] = uint8_t(x * 7 + y);
                row[x * 3 + 1] = uint8_t((x ^ y) * 3);
                row[x * 3 + 2] = uint8_t(y * 5);
            }
        }
        canvas->source = std::make_unique<TDib>();
        canvas->source->Create(w, h, 0, 0);
        TCanvasGeom& g = canvas->Geom();
        g.srcWidth = w;
        g.srcHeight = h;
        g.picLeft = 0;
        g.picTop = 0;
        g.picWidth = w;
        g.picHeight = h;
        g.picEndX = w;
        g.picEndY = h;
        g.mapSamplingLevel = 2;
        canvas->RebuildGeometry();
    }
};

void SetSizeLabel(benchmark::State& state)
{
    state.SetLabel(std::to_string(state.range(0)) + "x" + std::to_string(state.range(1)));
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

// What the map keeps: bytes per pixel, the share of pixels whose other samples the resample
// computes from the function (their neighbours do not give them), of those whose record mends
// the one hundredth by which their neighbours miss, and of those that take nine samples (where
// the resample asks for nine).
void SetKeptCounters(benchmark::State& state, const TCanvas& canvas)
{
    const int64_t pixels = state.range(0) * state.range(1);
    const size_t bytes = canvas.mapRecords.size();
    int64_t computed = 0;
    int64_t centres = 0;
    int64_t mended = 0;
    int64_t nine = 0;
    const uint8_t* records = canvas.mapRecords.data();
    for (int64_t i = 0; i < pixels && records; ++i) {
        uint64_t bits = 0;
        std::memcpy(&bits, records + i * 8, 8);
        const complex_map::kept_map::TRecord record = complex_map::kept_map::Unpack(bits);
        computed += record.computed ? 1 : 0;
        centres += record.centreComputed ? 1 : 0;
        mended += record.mendAt >= 0 ? 1 : 0;
        nine += record.nine ? 1 : 0;
    }
    state.counters["kept_bytes_per_px"] = double(bytes) / double(pixels);
    state.counters["computed_px_pct"] = 100.0 * double(computed) / double(pixels);
    state.counters["centre_computed_px_pct"] = 100.0 * double(centres) / double(pixels);
    state.counters["mended_px_pct"] = 100.0 * double(mended) / double(pixels);
    state.counters["nine_px_pct"] = 100.0 * double(nine) / double(pixels);
}

// The CPU time of every thread of the process so far, in milliseconds.
double ProcessCpuMs() { return 1000.0 * double(std::clock()) / double(CLOCKS_PER_SEC); }

void BM_MapCompute(benchmark::State& state)
{
    Scene scene(int32_t(state.range(0)), int32_t(state.range(1)));
    scene.canvas->Geom().mapCode = int16_t(state.range(2));
    BuildComplexMap(*scene.canvas, scene.canvas->work.get(), nullptr);  // makes the buffers
    const double cpuStart = ProcessCpuMs();
    for (auto _ : state) {
        scene.canvas->mapCodeBuilt = -1;  // forces the positions to be computed anew
        BuildComplexMap(*scene.canvas, scene.canvas->work.get(), nullptr);
    }
    state.counters["cpu_all_threads_ms"] = (ProcessCpuMs() - cpuStart) / double(state.iterations());
    SetSizeLabel(state);
}

// The sines and hyperbolic functions a sin z^2 map takes per sample, for one sample per pixel of
// the frame, on one thread: from the library one value at a time (`lanes:0`) or four at a time in
// lanes with the library's floats (`lanes:1`). Arguments: width, height, lanes.
void BM_MapSinesAndHyperbolics(benchmark::State& state)
{
    const int32_t w = int32_t(state.range(0));
    const int32_t h = int32_t(state.range(1));
    const bool lanes = state.range(2) != 0;
    // z over the map's window at the function's scale: a = r^2 - s^2, b = 2 r s.
    std::vector<float> a, b;
    a.reserve(size_t(w) * size_t(h));
    b.reserve(size_t(w) * size_t(h));
    const float m = float(std::min(w, h));
    for (int32_t y = 0; y < h; ++y) {
        const float s = (2.0f * float(h) / m - float(y) * 4.0f / m) * 0.5f;
        for (int32_t x = 0; x < w; ++x) {
            const float r = (float(x) * 4.0f / m - 2.0f * float(w) / m) * 0.5f;
            a.push_back(r * r - s * s);
            b.push_back(2.0f * r * s);
        }
    }
    float sum = 0.0f;
    for (auto _ : state) {
        for (size_t i = 0; i + 4 <= a.size(); i += 4) {
            float sinA[4], cosA[4], sinhB[4], coshB[4];
            if (lanes) {
                narrowed_math::SinCosAndSinhCoshNarrowedFour(&a[i], &b[i], sinA, cosA, sinhB, coshB);
            } else {
                for (size_t k = 0; k < 4; ++k) {
                    narrowed_math::SinCosLibrary(a[i + k], sinA[k], cosA[k]);
                    narrowed_math::SinhCoshLibrary(b[i + k], sinhB[k], coshB[k]);
                }
            }
            sum += sinA[0] * coshB[1] + cosA[2] * sinhB[3];
        }
        benchmark::DoNotOptimize(sum);
    }
    SetSizeLabel(state);
}

// Arguments: width, height, map code, threads (0: every core).
void BM_MapComputeCodes(benchmark::State& state)
{
    const int32_t threads = int32_t(state.range(3));
    platform::TRowThreadLimit limit(threads > 0 ? threads : platform::RowThreadCount());
    BM_MapCompute(state);
}

// The map computed over frames as the frame loop does it, half a 100 ms frame interval per step:
// the whole build's wall-clock time, the CPU time of all threads, and the longest step (what one
// frame waits at most).
void BM_MapStepped(benchmark::State& state)
{
    Scene scene(int32_t(state.range(0)), int32_t(state.range(1)));
    TCanvas& canvas = *scene.canvas;
    canvas.Geom().mapCode = int16_t(state.range(2));
    BuildComplexMap(canvas, canvas.work.get(), nullptr);  // makes the buffers
    double longestStep = 0.0;
    int64_t steps = 0;
    const double cpuStart = ProcessCpuMs();
    for (auto _ : state) {
        canvas.mapCodeBuilt = -1;  // forces the positions to be computed anew
        TMapBuild build;
        do {
            const auto start = std::chrono::steady_clock::now();
            StepComplexMap(canvas, canvas.work.get(), build, std::chrono::milliseconds(50));
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            longestStep = std::max(longestStep, took.count());
            ++steps;
        } while (build.active);
    }
    state.counters["cpu_all_threads_ms"] = (ProcessCpuMs() - cpuStart) / double(state.iterations());
    state.counters["longest_step_ms"] = longestStep;
    state.counters["steps"] = double(steps) / double(state.iterations());
    SetSizeLabel(state);
}

// The first step of a build at a new frame size: the frame copy, the kept positions' buffers made
// anew and one band of rows. This is what the frame that starts the build waits.
void BM_MapFirstStep(benchmark::State& state)
{
    Scene scene(int32_t(state.range(0)), int32_t(state.range(1)));
    TCanvas& canvas = *scene.canvas;
    canvas.Geom().mapCode = int16_t(state.range(2));
    for (auto _ : state) {
        state.PauseTiming();
        TUninitBytes().swap(canvas.mapRecords);
        canvas.mapNine = 0;
        canvas.mapCacheKey = {};
        TMapBuild build;
        state.ResumeTiming();
        StepComplexMap(canvas, canvas.work.get(), build, std::chrono::nanoseconds(0));
        state.PauseTiming();
        build.Reset();
        state.ResumeTiming();
    }
    SetSizeLabel(state);
}

// Flips the lowest bit of one byte in every block of the frame that a one-sample resample tells
// changes by: it finds them all changed and draws the whole tile.
void TouchEveryBlock(TDib& frame)
{
    for (int32_t y = 0; y < frame.height; y += map_reuse::kBlock)
        for (int32_t x = 0; x < frame.width; x += map_reuse::kBlock)
            frame.Row(y)[3 * x] ^= 1;
}

// Arguments: width, height, samples, threads (0: every core).
// Resampling with 1, 5 or 9 samples per pixel from the kept positions.
void BM_MapResample(benchmark::State& state)
{
    Scene scene(int32_t(state.range(0)), int32_t(state.range(1)));
    const int32_t threads = int32_t(state.range(3));
    platform::TRowThreadLimit limit(threads > 0 ? threads : platform::RowThreadCount());
    TCanvas& canvas = *scene.canvas;
    canvas.Geom().mapCode = 7022;
    BuildComplexMap(canvas, canvas.work.get(), nullptr);
    const int64_t samples = state.range(2);
    const double cpuStart = ProcessCpuMs();
    for (auto _ : state) {
        TouchEveryBlock(*canvas.work);  // the whole tile, as after a change all over the frame
        canvas.dirty = 1;
        canvas.Geom().mapSamplingLevel = samples == 1 ? 0 : samples == 5 ? 1 : 2;
        BuildComplexMap(canvas, canvas.work.get(), nullptr);
    }
    state.counters["cpu_all_threads_ms"] = (ProcessCpuMs() - cpuStart) / double(state.iterations());
    SetSizeLabel(state);
    SetKeptCounters(state, canvas);
}

// Arguments: width, height, spots, threads (0: every core). The one-sample resample of a running
// saver after a frame step that changed `spots` squares of 48 x 48 pixels at random places (a
// stroke or a few small effect events); 0 spots: nothing changed, the cost of finding that out.
void BM_MapResampleChanged(benchmark::State& state)
{
    Scene scene(int32_t(state.range(0)), int32_t(state.range(1)));
    const int32_t threads = int32_t(state.range(3));
    platform::TRowThreadLimit limit(threads > 0 ? threads : platform::RowThreadCount());
    TCanvas& canvas = *scene.canvas;
    TDib& frame = *canvas.work;
    canvas.Geom().mapCode = 7022;
    BuildComplexMap(canvas, &frame, nullptr);
    canvas.Geom().mapSamplingLevel = 0;  // one sample, as while running
    canvas.dirty = 1;
    BuildComplexMap(canvas, &frame, nullptr);
    constexpr int32_t kSpot = 48;
    uint32_t seed = 1;
    uint8_t shade = 0;
    const double cpuStart = ProcessCpuMs();
    for (auto _ : state) {
        ++shade;
        for (int64_t i = 0; i < state.range(2); ++i) {
            seed = seed * 1664525u + 1013904223u;
            const int32_t x0 = int32_t((seed >> 8) % uint32_t(frame.width - kSpot));
            const int32_t y0 = int32_t((seed >> 20) % uint32_t(frame.height - kSpot));
            for (int32_t y = y0; y < y0 + kSpot; ++y)
                std::memset(frame.Row(y) + 3 * x0, shade, 3 * kSpot);
        }
        canvas.dirty = 1;
        BuildComplexMap(canvas, &frame, nullptr);
    }
    state.counters["cpu_all_threads_ms"] = (ProcessCpuMs() - cpuStart) / double(state.iterations());
    SetSizeLabel(state);
}

// Arguments: width, height, map code, threads (0: every core). The one-sample resample of the whole
// tile, as while the saver runs after a change all over the frame, for maps whose reads lie near
// each other (7001), spread with folds (7022) and gathered round poles (7011, 7055): the order in
// which the tile is drawn matters for the scattered reads.
void BM_MapResampleOnceCodes(benchmark::State& state)
{
    Scene scene(int32_t(state.range(0)), int32_t(state.range(1)));
    const int32_t threads = int32_t(state.range(3));
    platform::TRowThreadLimit limit(threads > 0 ? threads : platform::RowThreadCount());
    TCanvas& canvas = *scene.canvas;
    canvas.Geom().mapCode = int16_t(state.range(2));
    BuildComplexMap(canvas, canvas.work.get(), nullptr);
    canvas.Geom().mapSamplingLevel = 0;
    const double cpuStart = ProcessCpuMs();
    for (auto _ : state) {
        TouchEveryBlock(*canvas.work);
        canvas.dirty = 1;
        BuildComplexMap(canvas, canvas.work.get(), nullptr);
    }
    state.counters["cpu_all_threads_ms"] = (ProcessCpuMs() - cpuStart) / double(state.iterations());
    SetSizeLabel(state);
}

// The same, blending four pixels at a time as a processor without eight lanes does.
void BM_MapResampleFourLanes(benchmark::State& state)
{
    complex_map::TResampleLanesLimit four(4);
    BM_MapResample(state);
}

// The same, blending at most eight pixels at a time as a processor without sixteen lanes does.
void BM_MapResampleEightLanes(benchmark::State& state)
{
    complex_map::TResampleLanesLimit eight(8);
    BM_MapResample(state);
}

// Arguments: width, height, map code. The nine-sample resample on every core for maps with folds
// and poles of every kind: the pixels whose other samples it computes differ with the map.
void BM_MapResampleCodes(benchmark::State& state)
{
    Scene scene(int32_t(state.range(0)), int32_t(state.range(1)));
    TCanvas& canvas = *scene.canvas;
    canvas.Geom().mapCode = int16_t(state.range(2));
    BuildComplexMap(canvas, canvas.work.get(), nullptr);
    for (auto _ : state) {
        canvas.dirty = 1;
        BuildComplexMap(canvas, canvas.work.get(), nullptr);
    }
    SetSizeLabel(state);
    SetKeptCounters(state, canvas);
}

// The remap-like baseline (remap_baseline.h) on the same frame, one thread: the resample's goal.
void BM_RemapBaseline(benchmark::State& state)
{
    Scene scene(int32_t(state.range(0)), int32_t(state.range(1)));
    const TDib& frame = *scene.canvas->work;
    TDib out;
    out.Create(frame.width, frame.height, 0, 0);
    bench_memory::PageIn(out);
    const remap_baseline::RemapTable table(frame.width, frame.height);
    for (auto _ : state) {
        remap_baseline::Remap(table, frame, out);
        benchmark::ClobberMemory();
    }
    SetSizeLabel(state);
}

void BM_Tiles(benchmark::State& state)
{
    Scene scene(int32_t(state.range(0)), int32_t(state.range(1)));
    TCanvas& canvas = *scene.canvas;
    canvas.SetRotation(int16_t(state.range(2)), 0);
    BuildTiles(canvas, canvas.work.get(), nullptr);  // makes the tile picture and the tiled frame
    const double cpuStart = ProcessCpuMs();
    for (auto _ : state) {
        canvas.tileReuse.Reset();  // a whole build, as after the tile moved or turned
        BuildTiles(canvas, canvas.work.get(), nullptr);
    }
    state.counters["cpu_all_threads_ms"] = (ProcessCpuMs() - cpuStart) / double(state.iterations());
    SetSizeLabel(state);
}

// A frame where a tool step changed only a square (fourth argument: its side, 0 nothing) before
// each build, at 0 or 30 degrees (third argument): what the saver pays for its tiles on most frames.
void BM_TilesChanged(benchmark::State& state)
{
    Scene scene(int32_t(state.range(0)), int32_t(state.range(1)));
    TCanvas& canvas = *scene.canvas;
    canvas.SetRotation(int16_t(state.range(2)), 0);
    TDib& frame = *canvas.work;
    const auto side = int32_t(state.range(3));
    const int32_t left = frame.width / 2 - side / 2 + 37;  // off the block grid, as a stroke falls
    const int32_t top = frame.height / 2 - side / 2 + 11;
    BuildTiles(canvas, &frame, nullptr);
    BuildTiles(canvas, &frame, nullptr);  // the geometry held: the frame's blocks are known
    uint8_t shade = 0;
    const double cpuStart = ProcessCpuMs();
    for (auto _ : state) {
        ++shade;
        for (int32_t y = top; y < top + side; ++y)
            std::memset(frame.Row(y) + int64_t(left) * 3, shade, size_t(side) * 3);
        BuildTiles(canvas, &frame, nullptr);
    }
    state.counters["cpu_all_threads_ms"] = (ProcessCpuMs() - cpuStart) / double(state.iterations());
    SetSizeLabel(state);
}

// Third argument: the shape mask's mode, 1 a blend with a soft outside, 0 the on/off threshold.
void BM_MaskBlend(benchmark::State& state)
{
    Scene scene(int32_t(state.range(0)), int32_t(state.range(1)));
    TCanvas& canvas = *scene.canvas;
    canvas.original = std::make_unique<TDib>();
    canvas.original->CopyFrom(*canvas.work);
    canvas.Geom().SetMaskParams(1, 3, 0, int16_t(state.range(2)), "", 100, 0, 128);
    ApplyMask(canvas, *canvas.work);  // builds the shape once
    for (auto _ : state)
        ApplyMask(canvas, *canvas.work);
    SetSizeLabel(state);
}

// The mask levels of the whole picture, as masks and Shine take them from a picture: the average
// of the channels at full contrast (third argument 100) or stretched (200).
void BM_MaskFromPicture(benchmark::State& state)
{
    Scene scene(int32_t(state.range(0)), int32_t(state.range(1)));
    TImgMask mask;
    for (auto _ : state)
        benchmark::DoNotOptimize(mask.FromDib(scene.canvas->work.get(), false, uint8_t(state.range(2)), 0));
    SetSizeLabel(state);
}

void BM_MirroredMargins(benchmark::State& state)
{
    Scene scene(int32_t(state.range(0)), int32_t(state.range(1)));
    TCanvasGeom& g = scene.canvas->Geom();
    const int32_t w = int32_t(state.range(0));
    const int32_t h = int32_t(state.range(1));
    g.picLeft = w / 4;  // a picture of 4:3 inside a 16:9 frame
    g.picWidth = h * 4 / 3;
    g.picEndX = g.picLeft + g.picWidth;
    for (auto _ : state)
        FillMirroredMargins(*scene.canvas);
    SetSizeLabel(state);
}

void BM_FrameCopy(benchmark::State& state)
{
    Scene scene(int32_t(state.range(0)), int32_t(state.range(1)));
    TDib copy;
    copy.Create(scene.canvas->work->width, scene.canvas->work->height, 0, 0);
    bench_memory::PageIn(copy);
    for (auto _ : state) {
        std::memcpy(copy.pixels, scene.canvas->work->pixels, size_t(copy.ByteSize()));
        benchmark::ClobberMemory();
    }
    SetSizeLabel(state);
}

// The window's backing store is a 32-bit picture; the frame reaches it (range 2) as a flipped
// 24-bit draw (0), as a 32-bit copy blitted straight (1), converted right into the backing store
// (2: PresentFrame), or as the 32-bit copy alone (3) or its blit alone (4); 5 is PresentFrame
// in a repaint of the changed part of a tool step (a tool's 640 x 640 footprint and the one of
// its previous step, 80 pixels away, as the saver window asks for); 6 is PresentFrame of the
// blocks a map drew again (every seventh 32 x 32 block, in runs a band at a time, as the window
// asks for them). Range 3 is the threads (0: every core); on one thread the time is the CPU it
// costs.
void BM_Present(benchmark::State& state)
{
    Scene scene(int32_t(state.range(0)), int32_t(state.range(1)));
    const int32_t threads = int32_t(state.range(3));
    platform::TRowThreadLimit limit(threads > 0 ? threads : platform::RowThreadCount());
    const TDib& frame = *scene.canvas->work;
    QImage backingStore(frame.width, frame.height, QImage::Format_RGB32);
    backingStore.fill(0);  // a window's store lives from frame to frame: not its first touch
    QImage present;
    CopyForPresent(frame, frame.width, frame.height, present);
    const int64_t mode = state.range(2);
    constexpr int32_t kBlock = 32;
    QRegion redrawnBlocks;
    for (int32_t y = 0, i = 0; y < frame.height; y += kBlock) {
        std::vector<QRect> band;
        for (int32_t x = 0; x < frame.width; x += kBlock, ++i)
            if (i % 7 == 0)
                band.emplace_back(x, y, std::min(kBlock, frame.width - x), std::min(kBlock, frame.height - y));
        QRegion r;
        r.setRects(band.data(), int(band.size()));
        redrawnBlocks += r;
    }
    for (auto _ : state) {
        if (mode == 3) {
            CopyForPresent(frame, frame.width, frame.height, present);
            continue;
        }
        QPainter painter(&backingStore);
        if (mode == 0) {
            const QImage view(frame.pixels, frame.width, frame.height, frame.stride, QImage::Format_BGR888);
            painter.setTransform(QTransform(1, 0, 0, -1, 0, frame.height));
            painter.drawImage(QPoint(0, 0), view);
        } else if (mode == 1) {
            CopyForPresent(frame, frame.width, frame.height, present);
            painter.drawImage(QPoint(0, 0), present);
        } else if (mode == 2 || mode == 5 || mode == 6) {
            if (mode == 5) {
                const QRegion changed = QRegion(frame.width / 2 - 320, frame.height / 2 - 320, 640, 640) +
                                        QRegion(frame.width / 2 - 240, frame.height / 2 - 320, 640, 640);
                painter.paintEngine()->setSystemClip(changed);
            }
            const QRegion* only = mode == 6 ? &redrawnBlocks : nullptr;
            if (!PresentFrame(painter, frame, frame.width, frame.height, present, only))
                state.SkipWithError("the direct way was not taken");
        } else {
            painter.drawImage(QPoint(0, 0), present);
        }
    }
    SetSizeLabel(state);
}

void Sizes(benchmark::internal::Benchmark* b, std::initializer_list<int64_t> thirds)
{
    for (int64_t third : thirds) {
        b->Args({1920, 1080, third});
        b->Args({3840, 2160, third});
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_FrameCopy)->Apply([](auto* b) { Sizes(b, {0}); });
BENCHMARK(BM_Present)->Apply([](auto* b) {
    for (auto [mode, threads] :
         {std::pair{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {1, 0}, {2, 0}, {5, 0}, {6, 0}}) {
        b->Args({1920, 1080, mode, threads});
        b->Args({3840, 2160, mode, threads});
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
});
BENCHMARK(BM_MapCompute)->Apply([](auto* b) { Sizes(b, {7011, 7022, 7024, 7055}); })->Iterations(2);
BENCHMARK(BM_MapSinesAndHyperbolics)->Apply([](auto* b) { Sizes(b, {0, 1}); });
// Every map function at 1920 x 1080: on every core (threads 0), the goal's wall-clock time; on one
// thread, the function's own CPU cost per build.
BENCHMARK(BM_MapComputeCodes)->Apply([](auto* b) {
    for (int64_t threads : {0, 1})
        for (int64_t code : {7001, 7011, 7013, 7017, 7022, 7024, 7026, 7028, 7031, 7033, 7037, 7055, 7062, 7064, 7066})
            b->Args({1920, 1080, code, threads});
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
});
BENCHMARK(BM_MapStepped)->Apply([](auto* b) { Sizes(b, {7011, 7022, 7024, 7055}); })->Iterations(2);
BENCHMARK(BM_MapFirstStep)->Apply([](auto* b) { Sizes(b, {7022}); })->Iterations(3);
BENCHMARK(BM_RemapBaseline)->Apply([](auto* b) { Sizes(b, {0}); });
BENCHMARK(BM_MapResample)->Apply([](auto* b) {
    for (int64_t threads : {1, 0})
        for (int64_t samples : {1, 5, 9}) {
            b->Args({1920, 1080, samples, threads});
            b->Args({3840, 2160, samples, threads});
        }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
});
BENCHMARK(BM_MapResampleFourLanes)->Apply([](auto* b) {
    for (int64_t threads : {1, 0})
        for (int64_t samples : {5, 9}) {
            b->Args({1920, 1080, samples, threads});
            b->Args({3840, 2160, samples, threads});
        }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
});
BENCHMARK(BM_MapResampleChanged)->Apply([](auto* b) {
    for (int64_t threads : {1, 0})
        for (int64_t spots : {0, 1, 8, 64}) {
            b->Args({1920, 1080, spots, threads});
            b->Args({3840, 2160, spots, threads});
        }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
});
BENCHMARK(BM_MapResampleOnceCodes)->Apply([](auto* b) {
    for (int64_t threads : {1, 0})
        for (int64_t code : {7001, 7011, 7022, 7055}) {
            b->Args({1920, 1080, code, threads});
            b->Args({3840, 2160, code, threads});
        }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
});
BENCHMARK(BM_MapResampleEightLanes)->Apply([](auto* b) {
    for (int64_t threads : {1, 0})
        for (int64_t samples : {1, 5, 9}) {
            b->Args({1920, 1080, samples, threads});
            b->Args({3840, 2160, samples, threads});
        }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
});
BENCHMARK(BM_MapResampleCodes)->Apply([](auto* b) { Sizes(b, {7011, 7031, 7055, 7066}); });
BENCHMARK(BM_Tiles)->Apply([](auto* b) { Sizes(b, {0, 30}); });
BENCHMARK(BM_TilesChanged)->Apply([](auto* b) {
    for (int64_t angle : {0, 30})
        for (int64_t side : {0, 256}) {
            b->Args({1920, 1080, angle, side});
            b->Args({3840, 2160, angle, side});
        }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
});
BENCHMARK(BM_MaskBlend)->Apply([](auto* b) { Sizes(b, {1, 0}); });
BENCHMARK(BM_MirroredMargins)->Apply([](auto* b) { Sizes(b, {0}); });
BENCHMARK(BM_MaskFromPicture)->Apply([](auto* b) { Sizes(b, {100, 200}); });

// The same on one thread: their time is the CPU they cost a frame.
template <void (*Layer)(benchmark::State&)>
void BM_OneThread(benchmark::State& state)
{
    platform::TRowThreadLimit one(1);
    Layer(state);
}
BENCHMARK(BM_OneThread<BM_Tiles>)->Name("BM_TilesOneThread")->Apply([](auto* b) { Sizes(b, {0, 30}); });
BENCHMARK(BM_OneThread<BM_TilesChanged>)->Name("BM_TilesChangedOneThread")->Apply([](auto* b) {
    for (int64_t angle : {0, 30})
        for (int64_t side : {0, 256}) {
            b->Args({1920, 1080, angle, side});
            b->Args({3840, 2160, angle, side});
        }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
});
BENCHMARK(BM_OneThread<BM_MaskBlend>)->Name("BM_MaskBlendOneThread")->Apply([](auto* b) { Sizes(b, {1, 0}); });
BENCHMARK(BM_OneThread<BM_MirroredMargins>)->Name("BM_MirroredMarginsOneThread")->Apply([](auto* b) { Sizes(b, {0}); });
BENCHMARK(BM_OneThread<BM_MaskFromPicture>)->Name("BM_MaskFromPictureOneThread")->Apply([](auto* b) {
    Sizes(b, {100, 200});
});

}  // namespace
