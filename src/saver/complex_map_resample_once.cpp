// The one-sample resample: sample 0 of every pixel from its record, blended a vector of pixels
// side by side on the widest lanes the processor has, and drawn where the frame changed.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/canvas.h"
#include "platform/lanes/map_resample_once_avx512.h"
#include "platform/parallel_rows.h"
#include "saver/complex_map_parts.h"
#include "saver/complex_map_records.h"
#include "saver/map_reuse.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "saver/complex_map_resample_once.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "saver/complex_map_cells-inl.h"
#include "saver/complex_map_records-inl.h"

namespace complex_map {
namespace {

// The pixels [x, xEnd) of row y one at a time, from `record` on into `out`: the twin of the lanes.
void ResampleSpanOneByOne(const TMapJob& job, const TResampleSource& source, int32_t y, int32_t x, int32_t xEnd,
                          uint8_t* out, const uint8_t* record);

}  // namespace
}  // namespace complex_map

HWY_BEFORE_NAMESPACE();
namespace complex_map::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR  // one lane cannot hold a record, nor a pair of pixels
constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(float);

// A vector of pixels placed before its blend, so that the blend's reads wait on no arithmetic:
// where sample 0 of each lies, and its cell.
struct TPlacedCells {
    alignas(64) int32_t at[kMaxLanes];  // byte offset of the cell's top-left pixel from the frame's first row
    alignas(64) float fx[kMaxLanes];    // the fractions of the position within its cell
    alignas(64) float fy[kMaxLanes];
    alignas(64) float X[kMaxLanes];
    alignas(64) float Y[kMaxLanes];
    alignas(64) int32_t fast[kMaxLanes];  // all bits set in the lanes read the short way, unless all are
    bool anyFast;
    bool allFast;
};

// Sample 0 of the pixels from column x on of row y from their records, one per lane, as
// KeptCentre gives each, and their cells as PlaceCellLanes finds them.
template <class DF>
HWY_INLINE void PlaceCells(DF df, const TMapJob& job, const TResampleSource& s, const uint8_t* records, int32_t x,
                           int32_t y, TPlacedCells& cells)
{
    const hn::RebindToSigned<DF> di;
    const hn::RebindToUnsigned<DF> du;
    const size_t lanes = hn::Lanes(df);
    hn::Vec<DF> X, Y;
    const auto computed = KeptCentreLanes(df, records, X, Y);
    if (!hn::AllFalse(du, computed)) [[unlikely]] {
        uint8_t computedBits[(kMaxLanes + 7) / 8] = {};
        hn::StoreMaskBits(du, computed, computedBits);
        hn::StoreU(X, df, cells.X);
        hn::StoreU(Y, df, cells.Y);
        for (size_t k = 0; k < lanes; ++k)
            if ((computedBits[k / 8] >> (k % 8)) & 1)
                MapPosition(job, float(x + int32_t(k)) + job.subX[0], float(y) + job.subY[0], cells.X[k], cells.Y[k]);
        X = hn::LoadU(df, cells.X);
        Y = hn::LoadU(df, cells.Y);
    }
    const auto zero = hn::Zero(df);
    const auto fast = hn::And(hn::And(hn::Ge(X, zero), hn::Ge(Y, zero)),
                              hn::And(hn::Lt(X, hn::Set(df, s.innerEndX)), hn::Lt(Y, hn::Set(df, s.innerEndY))));
    cells.anyFast = !hn::AllFalse(df, fast);
    cells.allFast = hn::AllTrue(df, fast);
    if (!cells.allFast) {  // the lanes off the short way are sampled one by one
        hn::Store(X, df, cells.X);
        hn::Store(Y, df, cells.Y);
    }
    if (!cells.anyFast)
        return;
    const auto fastLanes = hn::RebindMask(di, fast);
    PlaceCellLanes(df, s, X, Y, fastLanes, cells.at, cells.fx, cells.fy);
    if (!cells.allFast)
        hn::Store(hn::VecFromMask(di, fastLanes), di, cells.fast);
}

// The one sample of the placed pixels, with the operations SampleBilinear does for each, written
// as blue, green, red one after another: three bytes a lane at `out`, and none beyond.
template <class DF>
HWY_INLINE void BlendCells(DF df, const TResampleSource& s, TPlacedCells& cells, uint8_t* out)
{
    const hn::RebindToSigned<DF> di;
    const hn::Rebind<uint8_t, DF> dBytes;
    auto blue = hn::Zero(di), green = hn::Zero(di), red = hn::Zero(di);
    if (cells.anyFast) {
        hn::Vec<decltype(di)> bgr[3];
        BlendCellLanes(df, s, cells.at, cells.fx, cells.fy, bgr);
        const auto fast = [&](hn::Vec<decltype(di)> v) {
            return cells.allFast ? v : hn::IfThenElseZero(hn::MaskFromVec(hn::Load(di, cells.fast)), v);
        };
        blue = fast(bgr[0]);
        green = fast(bgr[1]);
        red = fast(bgr[2]);
    }
    if (!cells.allFast) {
        alignas(64) int32_t lanes[3][kMaxLanes];
        hn::Store(blue, di, lanes[0]);
        hn::Store(green, di, lanes[1]);
        hn::Store(red, di, lanes[2]);
        for (size_t k = 0; k < hn::Lanes(df); ++k)
            if (!cells.anyFast || !cells.fast[k]) {
                int32_t bgr[3];
                SampleSlowly(s, cells.X[k], cells.Y[k], bgr);
                for (int c = 0; c < 3; ++c)
                    lanes[c][k] = bgr[c];
            }
        blue = hn::Load(di, lanes[0]);
        green = hn::Load(di, lanes[1]);
        red = hn::Load(di, lanes[2]);
    }
    // The saturating narrowing is the clamp to 0..255.
    hn::StoreInterleaved3(hn::DemoteTo(dBytes, blue), hn::DemoteTo(dBytes, green), hn::DemoteTo(dBytes, red), dBytes,
                          out);
}

// The span's pixels from x on, a vector of them at a time while a whole vector is left; answers
// the first pixel not drawn. The cells of the next vector are placed before the blends of this one.
template <class DF>
HWY_INLINE int32_t SpanByVectors(DF df, const TMapJob& job, const TResampleSource& source, int32_t y, int32_t x,
                                 int32_t xEnd, uint8_t*& out, const uint8_t*& record)
{
    const int32_t lanes = int32_t(hn::Lanes(df));
    if (x + lanes > xEnd)
        return x;
    TPlacedCells cells[2];
    int now = 0;
    PlaceCells(df, job, source, record, x, y, cells[now]);
    for (; x + lanes <= xEnd; x += lanes, out += 3 * lanes, record += size_t(lanes) * kRecordBytes, now ^= 1) {
        if (x + 2 * lanes <= xEnd)
            PlaceCells(df, job, source, record + size_t(lanes) * kRecordBytes, x + lanes, y, cells[now ^ 1]);
        BlendCells(df, source, cells[now], out);
    }
    return x;
}
#endif

// One sample per pixel of [xBegin, xEnd) of row y: as many pixels side by side as the lanes take
// and `job` allows, the rest one at a time. The cells are read eight bytes at a time and laid out
// into lanes by shuffles: gathers are slower here than the plain reads.
void ResampleSpanOnceLanes(const TMapJob& job, const TResampleSource& source, int32_t y, int32_t xBegin, int32_t xEnd)
{
    uint8_t* out = job.target->Row(y) + int64_t(xBegin) * 3;
    const uint8_t* record = RowRecords(job, y) + size_t(xBegin - job.xBegin) * kRecordBytes;
    int32_t x = xBegin;
#if HWY_TARGET != HWY_SCALAR
    // Beyond four lanes every cell of the frame lies within 32-bit offsets of its first byte.
    constexpr int32_t kNarrowest = 8;
    if (job.lanes >= kNarrowest) {
        const hn::ScalableTag<float> widest;
        if (job.lanes >= int32_t(hn::Lanes(widest)))
            x = SpanByVectors(widest, job, source, y, x, xEnd, out, record);
        x = SpanByVectors(hn::CappedTag<float, 8>(), job, source, y, x, xEnd, out, record);
        x = SpanByVectors(hn::CappedTag<float, 4>(), job, source, y, x, xEnd, out, record);
    }
#endif
    ResampleSpanOneByOne(job, source, y, x, xEnd, out, record);
}

}  // namespace complex_map::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace complex_map {

HWY_EXPORT(ResampleSpanOnceLanes);

namespace {

void ResampleSpanOneByOne(const TMapJob& job, const TResampleSource& source, int32_t y, int32_t x, int32_t xEnd,
                          uint8_t* out, const uint8_t* record)
{
    for (; x < xEnd; ++x, out += 3, record += kRecordBytes) {
        float X0, Y0;
        KeptCentre(job, record, x, y, X0, Y0);
        int32_t bgr[3];
        SampleSlowly(source, X0, Y0, bgr);
        for (int c = 0; c < 3; ++c)
            out[c] = uint8_t(std::clamp(bgr[c], 0, 255));
    }
}

// The job and frame the hand-written sixteen-lane loop asks for the pixels it does not take itself.
struct TOnceCaller {
    const TMapJob& job;
    const TResampleSource& source;
};

// The kept records' coding as the hand-written loop decodes it.
constexpr platform::lanes::TOnceRecordCodes kOnceRecordCodes{
    kept_map::kCoordinateMask, kept_map::kMagnitudeMask, kept_map::kSignBit,   kept_map::kFirstFloatBits,
    kept_map::kNoPosition,     kept_map::kZero,          kept_map::kShiftY,    kept_map::kShiftState,
    kept_map::kCentreComputedState};
static_assert(kRecordBytes == 8, "the sixteen-lane loop reads records of eight bytes");

// The pixels from x on, sixteen at a time by the hand-written loop; answers the first not drawn.
int32_t ResampleSpanOnceBySixteen(const TMapJob& job, const TResampleSource& source, int32_t y, int32_t x,
                                  int32_t xEnd)
{
    const TOnceCaller caller{job, source};
    const platform::lanes::TOnceSource once{
        source.frame.bits,
        source.frame.stride,
        source.frame.height,
        source.innerEndX,
        source.innerEndY,
        kOnceRecordCodes,
        &caller,
        [](const void* context, int32_t px, int32_t py, float& X, float& Y) {
            const TMapJob& j = static_cast<const TOnceCaller*>(context)->job;
            MapPosition(j, float(px) + j.subX[0], float(py) + j.subY[0], X, Y);
        },
        [](const void* context, float X, float Y, int32_t bgr[3]) {
            SampleSlowly(static_cast<const TOnceCaller*>(context)->source, X, Y, bgr);
        }};
    uint8_t* out = job.target->Row(y) + int64_t(x) * 3;
    const uint8_t* record = RowRecords(job, y) + size_t(x - job.xBegin) * kRecordBytes;
    return platform::lanes::MapResampleOnceBySixteen(once, y, x, xEnd, out, record);
}

void ResampleMapSpanOnce(const TMapJob& job, const TResampleSource& source, int32_t y, int32_t xBegin, int32_t xEnd)
{
    // Sixteen lanes also need every cell within 32-bit offsets, which job.lanes says.
    if (job.lanes >= 16 && platform::lanes::MapResampleOnceBySixteenRuns())
        xBegin = ResampleSpanOnceBySixteen(job, source, y, xBegin, xEnd);
    HWY_DYNAMIC_DISPATCH(ResampleSpanOnceLanes)(job, source, y, xBegin, xEnd);
}

}  // namespace

void ResampleMapRowOnce(const TMapJob& job, const TResampleSource& source, int32_t y)
{
    ResampleMapSpanOnce(job, source, y, job.xBegin, job.xEnd);
}

namespace {

// Everything a one-sample resample of the job depends on besides the frame's pixels.
std::vector<int64_t> OneSampleKey(const TCanvas& canvas, const TMapJob& job)
{
    const auto bits = [](float v) {
        uint32_t b = 0;
        std::memcpy(&b, &v, sizeof b);
        return int64_t(b);
    };
    const auto address = [](const void* p) { return int64_t(reinterpret_cast<intptr_t>(p)); };
    return {address(job.target->pixels), job.target->width, job.target->height, job.target->stride,
            address(job.source.bits), job.source.width, job.source.height, job.source.stride,
            job.source.clipLastX, job.source.clipLastY, job.xBegin, job.xEnd, job.yBegin, job.yEnd,
            job.x0, job.y0, job.tw, job.th, job.width, address(job.records), canvas.mapRecordsStamp,
            canvas.mapCodeBuilt, bits(job.scale), bits(job.offset), bits(job.m), bits(job.halfSpanX),
            bits(job.halfSpanY), bits(job.spanLeft), bits(job.spanLastX), bits(job.spanTop), bits(job.spanLastY),
            job.spanWidth, job.spanHeight, bits(job.subX[0]), bits(job.subY[0])};
}

// Calls f(x0, x1) for each run of side-by-side blocks of row `by` the plan redraws, in frame
// columns.
template <class F>
void ForEachRunOfBlocks(const map_reuse::TRedraw& plan, const TMapJob& job, int32_t by, const F& f)
{
    for (int32_t bx = 0; bx < plan.blocksWide;) {
        if (!plan.Block(bx, by)) {
            ++bx;
            continue;
        }
        int32_t end = bx + 1;
        while (end < plan.blocksWide && plan.Block(end, by))
            ++end;
        f(job.xBegin + bx * map_reuse::kBlock, std::min(job.xEnd, job.xBegin + end * map_reuse::kBlock));
        bx = end;
    }
}

// Names the runs of blocks the plan draws, a band of block rows at a time.
void NoteDrawnBlocks(TMapDrawn& drawn, const map_reuse::TRedraw& plan, const TMapJob& job)
{
    if (plan.all)
        return;  // left as written anywhere
    drawn.Named();
    for (int32_t by = 0; by < plan.blocksHigh; ++by) {
        const int32_t top = job.yBegin + by * map_reuse::kBlock;
        const int32_t endY = std::min(job.yEnd, top + map_reuse::kBlock);
        ForEachRunOfBlocks(plan, job, by, [&](int32_t x0, int32_t x1) { drawn.Add(x0, x1, top, endY); });
    }
}

}  // namespace

// A one-sample resample into the canvas's mapped frame: only the blocks of the tile whose frame
// pixels changed since the last one are drawn (see map_reuse.h).
void ResampleOnceWhereChanged(TCanvas& canvas, const TMapJob& job, const TResampleSource& source, const TDib& frame)
{
    const map_reuse::TTile tile{job.xBegin, job.xEnd, job.yBegin, job.yEnd, job.width};
    const map_reuse::TRedraw plan =
        map_reuse::PlanOneSampleRedraw(canvas.mapReuse, OneSampleKey(canvas, job), frame, job.records, tile);
    // A frame that did not change costs its hashes alone: no band of rows is handed out for it, and
    // it names no block, so that the window converts none of it again.
    NoteDrawnBlocks(canvas.mapDrawn, plan, job);
    const std::pair<int32_t, int32_t> blockRows = plan.BlockRows();
    if (blockRows.first == blockRows.second)
        return;
    const int32_t firstRow = job.yBegin + blockRows.first * map_reuse::kBlock;
    const int32_t endRow = std::min(job.yEnd, job.yBegin + blockRows.second * map_reuse::kBlock);
    platform::ParallelRows(firstRow, endRow, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            const int32_t by = (y - job.yBegin) / map_reuse::kBlock;
            ForEachRunOfBlocks(plan, job, by,
                               [&](int32_t x0, int32_t x1) { ResampleMapSpanOnce(job, source, y, x0, x1); });
        }
    });
}

}  // namespace complex_map
#endif  // HWY_ONCE
