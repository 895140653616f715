#include "saver/complex_map.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "engine/history.h"
#include "engine/options_format.h"
#include "engine/shared_ctx.h"
#include "platform/parallel_rows.h"
#include "saver/complex_map_parts.h"
#include "saver/map_reuse.h"
#include "saver/saver_host.h"
#include "saver/tiles.h"

namespace complex_map {
namespace {

constexpr uint8_t kMaxSamplingSetting = 2;
constexpr int32_t kFirstStepRowsPerThread = 2;  // a step's first band of a build spread over frames

// The mirrored margins refilled around the picture rectangle of the mapped frame.
void NoteMarginsDrawn(TCanvas& canvas)
{
    TMapDrawn& drawn = canvas.mapDrawn;
    const TCanvasGeom& g = canvas.Geom();
    const TDib* mapped = canvas.mappedFrame.get();
    if (drawn.whole || !mapped)
        return;
    if (!(0 <= g.picLeft && g.picLeft < g.picEndX && g.picEndX <= mapped->width && 0 <= g.picTop &&
          g.picTop < g.picEndY && g.picEndY <= mapped->height)) {
        drawn.whole = true;
        return;
    }
    drawn.Add(0, mapped->width, 0, g.picTop);
    drawn.Add(0, mapped->width, g.picEndY, mapped->height);
    drawn.Add(0, g.picLeft, g.picTop, g.picEndY);
    drawn.Add(g.picEndX, mapped->width, g.picTop, g.picEndY);
}

// Grows a buffer to `bytes` bytes when it is empty, left as they come: the computed rows write every
// byte the resample reads. False when it cannot be had.
bool Allocate(TUninitBytes& buffer, int64_t bytes)
{
    if (!buffer.empty())
        return true;
    if (bytes <= 0 || uint64_t(bytes) > std::numeric_limits<size_t>::max() / 2)
        return false;
    try {
        buffer.resize(size_t(bytes));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

void FreeMapRecords(TCanvas& canvas)
{
    TUninitBytes().swap(canvas.mapRecords);
    canvas.mapNine = 0;
    canvas.mapReuse.Reset();
}

// The job of one map build or resample of `frame` into `target` for the canvas's geometry;
// `records` keeps the positions (none: computed and not kept).
TMapJob MapJobOf(const TCanvas& canvas, const TDib& frame, TDib& target, TUninitBytes* records)
{
    const TCanvasGeom& g = canvas.Geom();
    const TSharedCtx& ctx = *canvas.ctx;
    const int32_t m = std::max(1, std::min(g.tileWidth, g.tileHeight));
    const complex_map::TMapScale mapScale = complex_map::MapScaleOf(g.mapCode);
    TMapJob job{};
    job.source = TSampleSource::Of(frame, g.clipLastX, g.clipLastY);
    job.sampler = TResampleSource::Of(job.source);
    job.target = &target;
    job.xBegin = std::max(g.tileLeft, 0);
    job.xEnd = std::min(g.tileEndX, target.width);
    job.yBegin = std::max(g.tileTop, 0);
    job.yEnd = std::min(g.tileEndY, target.height);
    job.x0 = g.tileLeft;
    job.y0 = g.tileTop;
    job.tw = g.tileWidth;
    job.th = g.tileHeight;
    job.width = target.width;
    job.eval = complex_map::FunctionOf(g.mapCode).eval;
    job.split = complex_map::FunctionOf(g.mapCode).split;
    job.scale = mapScale.scale;
    job.offset = mapScale.offset;
    job.m = float(m);
    job.halfSpanX = 2.0f * float(g.tileWidth) / float(m);
    job.halfSpanY = 2.0f * float(g.tileHeight) / float(m);
    job.spanLeft = g.spanF[0];
    job.spanLastX = g.spanF[1];
    job.spanTop = g.spanF[2];
    job.spanLastY = g.spanF[3];
    job.spanWidth = g.spanWidth;
    job.spanHeight = g.spanHeight;
    job.colourThreshold = ctx.colourThreshold;
    job.subX = ctx.subX;
    job.subY = ctx.subY;
    job.recip = ctx.recip;
    job.records = records ? records->data() : nullptr;
    return job;
}


// Samples per computed pixel: nine where the records keep nine (or, without records, where the
// sampling level asks for them), else five.
int ComputeSamples(const TCanvasGeom& g, bool kept, bool keptNine)
{
    const bool nine = kept ? keptNine : g.mapSamplingLevel >= kMaxSamplingSetting;
    return nine ? kMaxSamples : kAdaptiveSamples;
}

enum class TMapWork { None, Compute, Resample };

thread_local int32_t tlsResampleLanes = std::numeric_limits<int32_t>::max();

}  // namespace


TResampleLanesLimit::TResampleLanesLimit(int32_t lanes) : previous_(tlsResampleLanes) { tlsResampleLanes = lanes; }

TResampleLanesLimit::~TResampleLanesLimit() { tlsResampleLanes = previous_; }

namespace {


// The most pixels the resample of `frame` blends side by side: as many as the processor has lanes
// for and no limit on this thread forbids, beyond four only where every cell of the frame lies
// within 32-bit offsets of its first byte.
int32_t ResampleLanesFor(const TDib& frame)
{
    const int64_t bytes = int64_t(frame.height) * int64_t(frame.stride) + 8;
    if (bytes >= int64_t(std::numeric_limits<int32_t>::max()))
        return 4;
    return std::max(4, std::min(complex_map::WidestResampleLanes(), complex_map::tlsResampleLanes));
}

}  // namespace

}  // namespace complex_map

using namespace complex_map;

const char* BuildComplexMap(TCanvas& canvas, const TDib* frame, TDib* target)
{
    canvas.mapDrawn.NewCall();
    if (!frame)
        return nullptr;
    TCanvasGeom& g = canvas.Geom();
    if (!target) {
        if (!canvas.mappedFrame)
            canvas.mappedFrame = std::make_unique<TDib>();
        TDib& mapped = *canvas.mappedFrame;
        if ((mapped.width != g.spaceWidth || mapped.height != g.spaceHeight || !mapped.HasPixels()) &&
            !mapped.Create(g.spaceWidth, g.spaceHeight, 0, 0)) {
            canvas.mappedFrame.reset();
            return kMapBuildFailure;
        }
        target = &mapped;
    }
    if (frame->width != target->width || frame->height != target->height)
        return nullptr;

    const int32_t W = target->width;
    const int32_t H = target->height;
    const std::array<int32_t, 6> key{W, H, g.tileWidth, g.tileHeight, g.tileLeft, g.tileTop};

    TMapWork work = TMapWork::Compute;
    const bool cache = canvas.mapCacheOn != 0;
    if (cache) {
        if (canvas.mapRecords.empty() || canvas.mapCodeBuilt != g.mapCode || canvas.mapCacheKey != key) {
            if (W != canvas.mapCacheKey[0] || H != canvas.mapCacheKey[1]) {
                FreeMapRecords(canvas);
                g.mapSamplingLevel = QuoOptsFromBytes(canvas.ctx->quoOpts).mapSampling;
            }
            const int64_t pixels = int64_t(W) * H;
            if (!Allocate(canvas.mapRecords, pixels * int64_t(kRecordBytes)))
                return nullptr;
            if (g.mapSamplingLevel > 1)
                canvas.mapNine = 1;  // without it, five samples do
            canvas.mapCodeBuilt = g.mapCode;
            canvas.mapCacheKey = key;
        } else {
            work = canvas.dirty ? TMapWork::Resample : TMapWork::None;
        }
    }

    if (!frame->HasPixels() || !target->HasPixels() || frame->stride != target->stride)
        return nullptr;
    if (work == TMapWork::None && target == canvas.mappedFrame.get())
        canvas.mapDrawn.Named();  // nothing of it is drawn again

    if (work != TMapWork::None) {
        TMapJob job = MapJobOf(canvas, *frame, *target, cache ? &canvas.mapRecords : nullptr);
        if (work == TMapWork::Compute) {
            job.samples = ComputeSamples(g, cache, canvas.mapNine != 0);
            ++canvas.mapRecordsStamp;
            canvas.mapReuse.Reset();
            TakeColumnTerms(job);
            platform::ParallelRows(job.yBegin, job.yEnd,
                                   [&job](int32_t y0, int32_t y1) { ComputeMapRows(job, y0, y1); });
        } else {
            if (!canvas.mapNine || canvas.mapRefreshMode || g.mapSamplingLevel < kMaxSamplingSetting) {
                const bool one = g.mapSamplingLevel == 0 || g.mapSamplingLevel <= canvas.mapRefreshMode;
                job.samples = one ? 1 : kAdaptiveSamples;
                canvas.mapDrawnInRefresh = canvas.mapRefreshMode ? 1 : 0;
                canvas.mapRefreshMode = 0;
            } else {
                job.samples = kMaxSamples;
                canvas.mapDrawnInRefresh = 0;
            }
            if (job.samples > 1)
                TakeColumnTerms(job);  // for the pixels whose other samples are computed
            job.lanes = ResampleLanesFor(*frame);
            const TResampleSource source = TResampleSource::Of(job.source);
            if (job.samples == 1 && target == canvas.mappedFrame.get()) {
                ResampleOnceWhereChanged(canvas, job, source, *frame);
            } else {
                if (target == canvas.mappedFrame.get())
                    canvas.mapReuse.Reset();
                const auto rows = [&job, &source](int32_t y0, int32_t y1) { ResampleMapRows(job, source, y0, y1); };
                // Bands as small as two rows keep the last ones short; the two rows a band decodes
                // before its first cost little beside the samples of one.
                constexpr int32_t kLeastBandRows = 2;
                if (job.samples > 1)  // rows of computed pixels cost far more than others
                    platform::ParallelRowsTapered(job.yBegin, job.yEnd, rows, kLeastBandRows);
                else
                    platform::ParallelRows(job.yBegin, job.yEnd, rows);
            }
        }
        canvas.dirty = 0;
    }

    if (g.mirrorMarginsActive) {
        FillMargins(canvas, true, false, 0, 0, target);
        NoteMarginsDrawn(canvas);
    }
    return nullptr;
}

void TMapBuild::Reset()
{
    active = false;
    code = 0;
    key = {};
    nextRow = 0;
    frame.reset();
    target.reset();
    TUninitBytes().swap(records);
    nine = false;
}

namespace {

// Starts a build for the canvas's geometry from a copy of `frame`. The canvas's positions are
// taken over (or, for a new frame size, dropped), as a build in one go reuses them; its mapped
// frame stays on show when it has the frame size.
const char* StartMapBuild(TCanvas& canvas, const TDib& frame, const std::array<int32_t, 6>& key, TMapBuild& build)
{
    build.Reset();
    TCanvasGeom& g = canvas.Geom();
    const int32_t W = key[0], H = key[1];
    if (W != canvas.mapCacheKey[0] || H != canvas.mapCacheKey[1]) {
        FreeMapRecords(canvas);
        g.mapSamplingLevel = QuoOptsFromBytes(canvas.ctx->quoOpts).mapSampling;
    }
    build.records = std::move(canvas.mapRecords);
    build.nine = canvas.mapNine != 0;
    FreeMapRecords(canvas);
    canvas.mapCodeBuilt = -1;
    const bool keepShown = canvas.mappedFrame && canvas.mappedFrame->width == W && canvas.mappedFrame->height == H &&
                           canvas.mappedFrame->HasPixels();
    if (!keepShown)
        canvas.mappedFrame.reset();
    build.target = std::make_unique<TDib>();
    if (!(keepShown ? build.target->CopyFrom(*canvas.mappedFrame) : build.target->Create(W, H, 0, 0))) {
        build.Reset();
        return kMapBuildFailure;
    }
    const int64_t pixels = int64_t(W) * H;
    build.frame = std::make_unique<TDib>();
    if (!build.frame->CopyFrom(frame) || !Allocate(build.records, pixels * int64_t(kRecordBytes))) {
        build.Reset();
        return nullptr;
    }
    if (g.mapSamplingLevel > 1)
        build.nine = true;  // without it, five samples do
    build.code = g.mapCode;
    build.key = key;
    build.nextRow = std::max(g.tileTop, 0);
    build.active = true;
    return nullptr;
}

// Hands the finished build to the canvas: its positions, its mapped frame, and a resample at the
// next frame when the frame changed during the build.
void FinishMapBuild(TCanvas& canvas, const TDib& frame, TMapBuild& build)
{
    canvas.mapRecords = std::move(build.records);
    canvas.mapNine = build.nine ? 1 : 0;
    ++canvas.mapRecordsStamp;
    canvas.mapReuse.Reset();
    canvas.mappedFrame = std::move(build.target);
    canvas.mapDrawn.NewCall();
    canvas.mapCodeBuilt = build.code;
    canvas.mapCacheKey = build.key;
    canvas.dirty = std::memcmp(frame.pixels, build.frame->pixels, size_t(frame.ByteSize())) != 0 ? 1 : 0;
    if (canvas.Geom().mirrorMarginsActive)
        FillMargins(canvas, true, false, 0, 0, canvas.mappedFrame.get());
    build.Reset();
}

}  // namespace

const char* StepComplexMap(TCanvas& canvas, const TDib* frame, TMapBuild& build, std::chrono::nanoseconds budget)
{
    TCanvasGeom& g = canvas.Geom();
    const int32_t W = g.spaceWidth, H = g.spaceHeight;
    const std::array<int32_t, 6> key{W, H, g.tileWidth, g.tileHeight, g.tileLeft, g.tileTop};
    const bool stale = canvas.mapRecords.empty() || canvas.mapCodeBuilt != g.mapCode || canvas.mapCacheKey != key;
    const bool spread = frame && canvas.mapCacheOn != 0 && frame->HasPixels() && frame->width == W &&
                        frame->height == H && (stale || build.active);
    if (!spread) {
        build.Reset();
        return BuildComplexMap(canvas, frame, nullptr);
    }
    // The mapped frame on show stays as it is until the build is handed over.
    canvas.mapDrawn.NewCall();
    canvas.mapDrawn.Named();
    using TClock = std::chrono::steady_clock;
    const auto start = TClock::now();  // the copies a new build starts with count against the budget
    if (!build.active || build.code != g.mapCode || build.key != key) {
        if (const char* failure = StartMapBuild(canvas, *frame, key, build))
            return failure;
        if (!build.active)
            return nullptr;  // no memory for the positions: the previous frame stays
    }

    TMapJob job = MapJobOf(canvas, *build.frame, *build.target, &build.records);
    job.samples = ComputeSamples(g, true, build.nine);
    TakeColumnTerms(job);
    // Bands start at a few rows per thread and are then sized to half the time left at the pace of
    // the last one, so that a step ends within its budget even when the machine gets busier
    // during it; one band at least. Each thread takes a run of rows at once: a run computes the
    // first sample of the rows just above and below it again.
    const int32_t threads = std::max(1, platform::RowThreadCount());
    int32_t bandRows = threads * kFirstStepRowsPerThread;
    while (build.nextRow < job.yEnd) {
        const auto bandStart = TClock::now();
        const int32_t end = std::min(job.yEnd, build.nextRow + bandRows);
        const int32_t runRows = std::max(kFirstStepRowsPerThread, (end - build.nextRow) / (2 * threads));
        platform::ParallelRows(
            build.nextRow, end, [&job](int32_t y0, int32_t y1) { ComputeMapRows(job, y0, y1); }, runRows);
        const int32_t done = end - build.nextRow;
        build.nextRow = end;
        const auto now = TClock::now();
        if (now - start >= budget)
            break;
        const double perRow = std::max(1.0, double((now - bandStart).count()) / double(done));
        const double fitting = double((budget - (now - start)).count()) / perRow / 2.0;
        if (fitting < double(threads))
            break;  // not even a row per thread is left: the next frame goes on
        bandRows = int32_t(std::min(fitting, double(bandRows) * 4.0));
    }
    if (build.nextRow >= job.yEnd)
        FinishMapBuild(canvas, *frame, build);
    return nullptr;
}

void ToggleMapping(TSaverHost& host, bool repaint)
{
    TQuoEngine& engine = host.Engine();
    TCanvas& canvas = *engine.canvas;
    const uint8_t wasRunning = engine.timerRunning;
    engine.timerRunning = 0;
    TCanvasGeom& g = canvas.Geom();
    g.mapping = g.mapping ? 0 : 1;
    if (g.mapping && canvas.source)
        canvas.RebuildGeometry();
    AddHistory(canvas, nullptr, kMapToggleCode);
    canvas.dirty = 1;
    if (repaint)
        host.RepaintNow();
    engine.timerRunning = wasRunning;
}
