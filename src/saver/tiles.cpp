#include "saver/tiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/dib_sampler.h"
#include "engine/engine.h"
#include "engine/shared_ctx.h"
#include "platform/gdi.h"
#include "platform/parallel_rows.h"
#include "saver/layer_sampling.h"
#include "saver/saver_host.h"
#include "saver/tile_reuse.h"

namespace {

using layer_sampling::TruncToInt64;

int32_t ClampToInt32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// One axis of the tile period, for the offset fold.
struct TPeriod {
    int32_t left;
    int32_t end;
    int32_t last;
    int32_t size;
};

// Values beyond the period fold back by whole periods; an odd count of periods mirrors.
int32_t FoldOffset(int64_t v, const TPeriod& p)
{
    if (p.size <= 0)
        return ClampToInt32(v);
    if (v < p.left) {
        const int64_t over = p.left - v;
        const int64_t q = over / p.size;
        if (q % 2 != 0)
            v = p.last - (over - q * p.size);
    } else if (v > p.last) {
        const int64_t over = v - p.end;
        const int64_t q = over / p.size;
        if (q % 2 != 0)
            v = p.left + (over - q * p.size);
    }
    return ClampToInt32(v);
}

// The reflecting fold of the tile builder's straight copy, into [first, last] with period
// last - first. A period of 0 leaves only the one row or column there is.
int32_t FoldCopyIndex(int64_t v, int32_t first, int32_t last)
{
    const int64_t period = int64_t(last) - first;
    if (period <= 0)
        return first;
    if (v < first) {
        const int64_t a = first - v;
        const int64_t q = a / period;
        const int64_t r = a - q * period;
        v = (q % 2 != 0) ? last - r - 1 : first + r;
    } else if (v > last) {
        const int64_t a = v - last;
        const int64_t q = a / period;
        const int64_t r = a - q * period;
        v = (q % 2 != 0) ? first + r : last - r - 1;
    }
    return int32_t(v);
}

// The reflecting fold of the rotated tile, in single precision. False when the position cannot
// be folded (non-finite); such a sample counts as outside the picture.
bool FoldSamplePos(float& v, int32_t first, int32_t last)
{
    const float period = float(last - first);
    if (std::isnan(v))
        return false;
    if (period <= 0.0f) {
        v = float(first);
        return true;
    }
    const auto F = float(first);
    const auto L = float(last);
    const int64_t p = int64_t(last) - first;
    if (v < F) {
        int64_t whole = 0;
        if (!TruncToInt64(F - v, whole))
            return false;
        const int64_t q = whole / p;
        const float r = (F - v) - float(q) * period;
        v = (q % 2 != 0) ? L - r : F + r;
    } else if (v > L) {
        int64_t whole = 0;
        if (!TruncToInt64(v - L, whole))
            return false;
        const int64_t q = whole / p;
        const float r = (v - L) - float(q) * period;
        v = (q % 2 != 0) ? F + r : L - r;
    }
    return true;
}

// Writes one tile pixel to its four mirrored places in the 2W x 2H tile picture.
void PutMirrored(TDib& tile, int32_t W, int32_t H, int32_t j, int32_t i, const uint8_t bgr[3])
{
    uint8_t* top = tile.Row(i);
    uint8_t* bottom = tile.Row(2 * H - 1 - i);
    const int64_t left = int64_t(j) * 3;
    const int64_t right = int64_t(2 * W - 1 - j) * 3;
    for (int c = 0; c < 3; ++c) {
        top[left + c] = bgr[c];
        top[right + c] = bgr[c];
        bottom[left + c] = bgr[c];
        bottom[right + c] = bgr[c];
    }
}

// Writes tile pixels j..j + 3 to their four mirrored places: a run of twelve bytes on the left
// and the same pixels reversed on the right, in rows i and 2H - 1 - i.
void PutMirroredFour(TDib& tile, int32_t W, int32_t H, int32_t j, int32_t i, const uint8_t four[4][3])
{
    uint8_t reversed[4][3];
    for (int k = 0; k < 4; ++k)
        std::memcpy(reversed[k], four[3 - k], 3);
    const int64_t left = int64_t(j) * 3;
    const int64_t right = int64_t(2 * W - 4 - j) * 3;
    for (uint8_t* row : {tile.Row(i), tile.Row(2 * H - 1 - i)}) {
        std::memcpy(row + left, four, 12);
        std::memcpy(row + right, reversed, 12);
    }
}

// What one build of the tile needs, in locals so that rows can be cut independently.
struct TTileJob {
    const TDib* frame;
    TDib* tile;
    int32_t W, H;
    int32_t x0, y0;  // frame position of the tile's top-left pixel
    int32_t clipLeft, clipLastX, clipTop, clipLastY;
    float cosA, sinA;  // cos(angle), sin(-angle)
    int32_t cx, cy;    // rotation centre offsets
};

// Whether the straight copy writes every pixel of the tile picture: every folded row and column
// lies inside the frame.
bool CopyCoversTile(const TTileJob& job)
{
    return job.clipLeft >= 0 && job.clipLastX < job.frame->width && job.clipTop >= 0 &&
           job.clipLastY < job.frame->height;
}

// Columns [j0, j1) of tile row i from frame row y: the columns inside the clip are one run of
// bytes, the folded ones come pixel by pixel. Columns outside the frame leave the tile picture's
// own bytes.
void CopyTileColumns(const TTileJob& job, const uint8_t* src, uint8_t* top, int32_t j0, int32_t j1)
{
    const int32_t frameW = job.frame->width;
    for (int32_t j = j0; j < j1;) {
        const int64_t v = int64_t(job.x0) + j;
        if (v >= job.clipLeft && v <= job.clipLastX && v >= 0 && v < frameW) {
            const int64_t last = std::min<int64_t>(std::min(job.clipLastX, frameW - 1), v + (j1 - 1 - j));
            const int32_t run = int32_t(last - v + 1);
            std::memcpy(top + int64_t(j) * 3, src + v * 3, size_t(run) * 3);
            j += run;
            continue;
        }
        const int32_t x = FoldCopyIndex(v, job.clipLeft, job.clipLastX);
        if (x >= 0 && x < frameW)
            std::memcpy(top + int64_t(j) * 3, src + int64_t(x) * 3, 3);
        ++j;
    }
}

// Columns [j0, j1) of tile row i and their three mirror places: the right half of the row is its
// left half reversed, and row 2H - 1 - i is row i.
void CopyTileRow(const TTileJob& job, int32_t i, int32_t j0, int32_t j1)
{
    const int32_t y = FoldCopyIndex(int64_t(job.y0) + i, job.clipTop, job.clipLastY);
    if (y < 0 || y >= job.frame->height)
        return;
    const int32_t W = job.W;
    uint8_t* top = job.tile->Row(i);
    CopyTileColumns(job, job.frame->Row(y), top, j0, j1);
    const uint8_t* from = top + int64_t(j1 - 1) * 3;
    uint8_t* to = top + int64_t(2 * W - j1) * 3;
    for (int32_t j = j0; j < j1; ++j, from -= 3, to += 3) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
    }
    uint8_t* bottom = job.tile->Row(2 * job.H - 1 - i);
    if (j0 == 0 && j1 == W) {
        std::memcpy(bottom, top, size_t(2 * W) * 3);
        return;
    }
    std::memcpy(bottom + int64_t(j0) * 3, top + int64_t(j0) * 3, size_t(j1 - j0) * 3);
    std::memcpy(bottom + int64_t(2 * W - j1) * 3, top + int64_t(2 * W - j1) * 3, size_t(j1 - j0) * 3);
}

// Tile pixel (j, i) of the turned tile: its position, folded into the clip, read bilinearly.
// False when it has no position or lies outside the frame.
bool TurnedPixel(const TTileJob& job, const layer_sampling::TSampleSource& source, float di, int32_t j,
                 uint8_t px[3])
{
    const auto cx = float(job.cx);
    const auto cy = float(job.cy);
    const float dj = float(j) + cx;
    float x = job.cosA * dj - job.sinA * di - cx + float(job.x0);
    float y = di * job.cosA + job.sinA * dj - cy + float(job.y0);
    if (!FoldSamplePos(x, job.clipLeft, job.clipLastX) || !FoldSamplePos(y, job.clipTop, job.clipLastY))
        return false;
    int32_t bgr[3];
    if (!layer_sampling::SampleBilinear(source, x, y, bgr))
        return false;
    px[0] = uint8_t(bgr[0]);
    px[1] = uint8_t(bgr[1]);
    px[2] = uint8_t(bgr[2]);
    return true;
}

using dib_sampler::TFloat4;
using dib_sampler::TInt4;

// Whether every lane of a comparison's mask (all bits set, or none) is set.
inline bool AllLanes(TInt4 mask) { return (mask[0] & mask[1] & mask[2] & mask[3]) != 0; }

// Tile pixels j..j + 3 of the turned tile when all four lie inside the clip (no fold) with both
// neighbours of their cell in the frame: TurnedPixel's float operations lane by lane, in the same
// order. False, with nothing written, otherwise.
bool TurnedFour(const TTileJob& job, const layer_sampling::TSampleSource& source, float di, int32_t j,
                uint8_t px[4][3])
{
    const auto cx = float(job.cx);
    const auto cy = float(job.cy);
    const TFloat4 dj = TFloat4{float(j), float(j + 1), float(j + 2), float(j + 3)} + cx;
    const TFloat4 x = job.cosA * dj - job.sinA * di - cx + float(job.x0);
    const TFloat4 y = di * job.cosA + job.sinA * dj - cy + float(job.y0);
    const TInt4 unfolded = (x >= float(job.clipLeft)) & (x <= float(job.clipLastX)) & (y >= float(job.clipTop)) &
                           (y <= float(job.clipLastY));
    if (!AllLanes(unfolded))
        return false;
    const TInt4 ix = __builtin_convertvector(x, TInt4);
    const TInt4 iy = __builtin_convertvector(y, TInt4);
    // Both neighbours present (AtLastOrBeyond): before the clip's last column and row, and inside.
    const TInt4 inside = (ix >= 0) & (ix < source.clipLastX) & (ix + 1 < source.width) & (iy >= 0) &
                         (iy < source.clipLastY) & (iy + 1 < source.height);
    if (!AllLanes(inside))
        return false;
    const TFloat4 fx = x - __builtin_convertvector(ix, TFloat4);
    const TFloat4 fy = y - __builtin_convertvector(iy, TFloat4);
    const TFloat4 w00 = (1.0f - fx) * (1.0f - fy);
    const TFloat4 w10 = fx * (1.0f - fy);
    const TFloat4 w01 = (1.0f - fx) * fy;
    const TFloat4 w11 = fx * fy;
    const uint8_t* p00[4];
    for (int k = 0; k < 4; ++k)
        p00[k] = source.Pixel(ix[k], iy[k]);
    TFloat4 c00[3], c10[3], c01[3], c11[3];
    dib_sampler::FourCellCorners(p00, source.stride, c00, c10, c01, c11);
    for (int c = 0; c < 3; ++c) {
        const TInt4 v = __builtin_convertvector(c00[c] * w00 + c10[c] * w10 + c01[c] * w01 + c11[c] * w11, TInt4);
        for (int k = 0; k < 4; ++k)
            px[k][c] = uint8_t(v[k]);
    }
    return true;
}

// Columns [j0, j1) of tile row i, turned; four pixels at a time where all four read inside.
void RotateTileRow(const TTileJob& job, int32_t i, int32_t j0, int32_t j1)
{
    const auto source = layer_sampling::TSampleSource::Of(*job.frame, job.clipLastX, job.clipLastY);
    const float di = float(i) + float(job.cy);
    int32_t j = j0;
    for (; j + 4 <= j1; j += 4) {
        uint8_t four[4][3];
        if (TurnedFour(job, source, di, j, four)) {
            PutMirroredFour(*job.tile, job.W, job.H, j, i, four);
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            uint8_t px[3];
            if (TurnedPixel(job, source, di, j + k, px))
                PutMirrored(*job.tile, job.W, job.H, j + k, i, px);
        }
    }
    for (; j < j1; ++j) {
        uint8_t px[3];
        if (TurnedPixel(job, source, di, j, px))
            PutMirrored(*job.tile, job.W, job.H, j, i, px);
    }
}

// ---- what each block of the tile reads ------------------------------------------------------

using tile_reuse::kBlock;
using tile_reuse::TReads;

// Per block of `count` tile pixels along one axis of the straight tile, the first and last frame
// index its pixels copy from (first > last: none lies in the frame).
std::vector<std::pair<int32_t, int32_t>> StraightAxisSpans(int32_t count, int32_t origin, int32_t first,
                                                           int32_t last, int32_t size)
{
    std::vector<std::pair<int32_t, int32_t>> spans(size_t(tile_reuse::BlocksOver(count)), {size, -1});
    for (int32_t k = 0; k < count; ++k) {
        const int32_t v = FoldCopyIndex(int64_t(origin) + k, first, last);
        if (v < 0 || v >= size)
            continue;
        auto& span = spans[size_t(k / kBlock)];
        span.first = std::min(span.first, v);
        span.second = std::max(span.second, v);
    }
    return spans;
}

// The frame pixels each block of the straight tile copies, blocks row by row.
std::vector<TReads> StraightBlockReads(const TTileJob& job)
{
    const auto cols = StraightAxisSpans(job.W, job.x0, job.clipLeft, job.clipLastX, job.frame->width);
    const auto rows = StraightAxisSpans(job.H, job.y0, job.clipTop, job.clipLastY, job.frame->height);
    std::vector<TReads> reads;
    reads.reserve(rows.size() * cols.size());
    for (const auto& row : rows)
        for (const auto& col : cols)
            reads.push_back({col.first, row.first, col.second, row.second, false});
    return reads;
}

// The frame pixels [first, last] that bilinear reads at positions in [lo, hi] may touch: the pixel
// at the truncated position and the next one.
void BilinearSpan(double lo, double hi, int32_t size, int32_t& first, int32_t& last)
{
    first = int32_t(std::max(std::floor(lo) - 1.0, 0.0));
    last = int32_t(std::min(std::floor(hi) + 2.0, double(size) - 1.0));
}

// The frame pixels each block of the turned tile reads, blocks row by row. A tile pixel's position
// is affine in (j, i), so a block's positions lie between those of its corners, up to the float
// rounding of their sums (the margin, far more than that rounding); the fold takes that span into
// the clip.
std::vector<TReads> RotatedBlockReads(const TTileJob& job)
{
    constexpr double kFarOff = 4194304.0;  // 2^22: farther positions are not bounded here
    const int32_t wide = tile_reuse::BlocksOver(job.W);
    const int32_t high = tile_reuse::BlocksOver(job.H);
    const double c = job.cosA, s = job.sinA;
    const double cx = job.cx, cy = job.cy;
    const double x0 = job.x0, y0 = job.y0;
    const double reachJ = std::max(std::fabs(cx), std::fabs(double(job.W) - 1.0 + cx));
    const double reachI = std::max(std::fabs(cy), std::fabs(double(job.H) - 1.0 + cy));
    const double sizeX = reachJ + reachI + std::fabs(cx) + std::fabs(x0);
    const double sizeY = reachI + reachJ + std::fabs(cy) + std::fabs(y0);
    std::vector<TReads> reads(size_t(wide) * size_t(high), TReads::Anywhere());
    if (!(sizeX < kFarOff && sizeY < kFarOff && std::fabs(c) <= 1.0 && std::fabs(s) <= 1.0))
        return reads;
    const double marginX = 1.0 + sizeX * 0x1p-18;
    const double marginY = 1.0 + sizeY * 0x1p-18;
    for (int32_t by = 0; by < high; ++by) {
        const double i0 = double(by) * kBlock + cy;
        const double i1 = double(std::min(job.H, (by + 1) * kBlock) - 1) + cy;
        for (int32_t bx = 0; bx < wide; ++bx) {
            const double j0 = double(bx) * kBlock + cx;
            const double j1 = double(std::min(job.W, (bx + 1) * kBlock) - 1) + cx;
            double xLo = INFINITY, xHi = -INFINITY, yLo = INFINITY, yHi = -INFINITY;
            for (const double dj : {j0, j1})
                for (const double di : {i0, i1}) {
                    const double x = c * dj - s * di - cx + x0;
                    const double y = di * c + s * dj - cy + y0;
                    xLo = std::min(xLo, x);
                    xHi = std::max(xHi, x);
                    yLo = std::min(yLo, y);
                    yHi = std::max(yHi, y);
                }
            xLo -= marginX;
            xHi += marginX;
            yLo -= marginY;
            yHi += marginY;
            tile_reuse::FoldSpan(xLo, xHi, job.clipLeft, job.clipLastX);
            tile_reuse::FoldSpan(yLo, yHi, job.clipTop, job.clipLastY);
            TReads& r = reads[size_t(by) * size_t(wide) + size_t(bx)];
            r.anywhere = false;
            BilinearSpan(xLo, xHi, job.frame->width, r.left, r.right);
            BilinearSpan(yLo, yHi, job.frame->height, r.top, r.bottom);
        }
    }
    return reads;
}

// The planned blocks of the tile as runs of neighbouring blocks along each block row.
struct TBlockRuns {
    std::vector<std::pair<int32_t, int32_t>> runs;  // tile columns [j0, j1), block row by block row
    std::vector<int32_t> firstRun;                  // per block row its first run, and one past the last
    std::vector<int32_t> rows;                      // the tile rows of the block rows that have runs
};

TBlockRuns RunsOf(const tile_reuse::TRedraw& plan, int32_t W, int32_t H)
{
    TBlockRuns runs;
    runs.firstRun.reserve(size_t(plan.blocksHigh) + 1);
    for (int32_t by = 0; by < plan.blocksHigh; ++by) {
        runs.firstRun.push_back(int32_t(runs.runs.size()));
        for (int32_t bx = 0; bx < plan.blocksWide;) {
            if (!plan.Block(bx, by)) {
                ++bx;
                continue;
            }
            const int32_t start = bx;
            while (bx < plan.blocksWide && plan.Block(bx, by))
                ++bx;
            runs.runs.emplace_back(start * kBlock, std::min(W, bx * kBlock));
        }
        if (int32_t(runs.runs.size()) > runs.firstRun.back())
            for (int32_t i = by * kBlock; i < std::min(H, (by + 1) * kBlock); ++i)
                runs.rows.push_back(i);
    }
    runs.firstRun.push_back(int32_t(runs.runs.size()));
    return runs;
}

// Draws the planned blocks of the tile and their mirror places; the others keep their bytes.
void DrawPlannedBlocks(const TTileJob& job, bool straight, const TBlockRuns& runs)
{
    // Tile row i writes rows i and 2H - 1 - i of the tile picture alone.
    platform::ParallelRows(0, int32_t(runs.rows.size()), [&](int32_t k0, int32_t k1) {
        for (int32_t k = k0; k < k1; ++k) {
            const int32_t i = runs.rows[size_t(k)];
            const int32_t by = i / kBlock;
            for (int32_t r = runs.firstRun[size_t(by)]; r < runs.firstRun[size_t(by) + 1]; ++r) {
                const auto [j0, j1] = runs.runs[size_t(r)];
                if (straight)
                    CopyTileRow(job, i, j0, j1);
                else
                    RotateTileRow(job, i, j0, j1);
            }
        }
    });
}

// First tile-picture column (or row) shown at the target's edge for a tiling origin.
int32_t FirstTileIndex(int64_t origin, int32_t period)
{
    if (origin > 0)
        return int32_t(period - origin % period);
    if (origin < 0)
        return int32_t((-origin) % period);
    return 0;
}

// Repeats the tile picture over the target, starting from the origin, in whole blits.
void PaintRepeated(const TDib& tile, TDib& target, int64_t ox, int64_t oy)
{
    const int32_t periodX = tile.width;
    const int32_t periodY = tile.height;
    const int32_t gx = FirstTileIndex(ox, periodX);
    const int32_t gy = FirstTileIndex(oy, periodY);
    const platform::GdiSurface dst = SurfaceOf(target);
    const platform::GdiSurface src = SurfaceOf(tile);
    int32_t sy = gy;
    for (int32_t ty = 0; ty < target.height;) {
        const int32_t bandH = std::min(periodY - sy, target.height - ty);
        int32_t sx = gx;
        for (int32_t tx = 0; tx < target.width;) {
            const int32_t bandW = std::min(periodX - sx, target.width - tx);
            if (bandW > 0 && bandH > 0)
                platform::GdiBitBlt(dst, tx, ty, bandW, bandH, src, sx, sy);
            tx += std::max(bandW, 0);
            sx = 0;
        }
        ty += std::max(bandH, 0);
        sy = 0;
    }
}

// The target places [first, end) that show tile-picture positions [from, to) of a period starting
// at `shownFirst` at the target's edge, one place per period: body(targetFirst, targetEnd, from').
template <typename Body>
void ForEachRepeat(int32_t from, int32_t to, int32_t shownFirst, int32_t period, int32_t targetSize, Body body)
{
    int64_t at = ((int64_t(from) - shownFirst) % period + period) % period - period;
    for (; at < targetSize; at += period) {
        const int64_t first = std::max<int64_t>(at, 0);
        const int64_t end = std::min<int64_t>(at + (to - from), targetSize);
        if (first < end)
            body(int32_t(first), int32_t(end), int32_t(from + (first - at)));
    }
}

// Repeats the planned blocks of the tile picture, and their mirror places, over a target that
// shows the rest of it already.
void PaintRepeatedRuns(const TDib& tile, TDib& target, int64_t ox, int64_t oy, const TBlockRuns& runs,
                       int32_t W, int32_t H)
{
    const int32_t gx = FirstTileIndex(ox, tile.width);
    const int32_t gy = FirstTileIndex(oy, tile.height);
    const platform::GdiSurface dst = SurfaceOf(target);
    const platform::GdiSurface src = SurfaceOf(tile);
    // A span reaching the tile's middle meets its mirror image: one span from both.
    auto mirrored = [](int32_t first, int32_t end, int32_t half, std::pair<int32_t, int32_t> out[2]) {
        if (end == half) {
            out[0] = {first, 2 * half - first};
            return 1;
        }
        out[0] = {first, end};
        out[1] = {2 * half - end, 2 * half - first};
        return 2;
    };
    for (size_t by = 0; by + 1 < runs.firstRun.size(); ++by) {
        if (runs.firstRun[by] == runs.firstRun[by + 1])
            continue;
        std::pair<int32_t, int32_t> rowSpans[2];
        const int32_t i0 = int32_t(by) * kBlock;
        const int rowCount = mirrored(i0, std::min(H, i0 + kBlock), H, rowSpans);
        for (int32_t r = runs.firstRun[by]; r < runs.firstRun[by + 1]; ++r) {
            std::pair<int32_t, int32_t> colSpans[2];
            const int colCount = mirrored(runs.runs[size_t(r)].first, runs.runs[size_t(r)].second, W, colSpans);
            for (int a = 0; a < rowCount; ++a)
                for (int b = 0; b < colCount; ++b)
                    ForEachRepeat(rowSpans[a].first, rowSpans[a].second, gy, tile.height, target.height,
                                  [&](int32_t ty0, int32_t ty1, int32_t sy) {
                                      ForEachRepeat(colSpans[b].first, colSpans[b].second, gx, tile.width,
                                                    target.width, [&](int32_t tx0, int32_t tx1, int32_t sx) {
                                                        platform::GdiBitBlt(dst, tx0, ty0, tx1 - tx0, ty1 - ty0,
                                                                            src, sx, sy);
                                                    });
                                  });
        }
    }
}

// Everything besides the frame's pixels that the tile picture's bytes depend on.
std::vector<int64_t> TileKey(const TTileJob& job, int16_t angle, const TDib& frame, const TDib& tile)
{
    uint32_t cosBits = 0, sinBits = 0;
    std::memcpy(&cosBits, &job.cosA, sizeof cosBits);
    std::memcpy(&sinBits, &job.sinA, sizeof sinBits);
    return {angle,       cosBits,      sinBits,       job.W,         job.H,
            job.x0,      job.y0,       job.clipLeft,  job.clipLastX, job.clipTop,
            job.clipLastY, job.cx,     job.cy,        int64_t(reinterpret_cast<intptr_t>(frame.pixels)),
            frame.width, frame.height, frame.stride,  int64_t(reinterpret_cast<intptr_t>(tile.pixels)),
            tile.width,  tile.height,  tile.stride};
}

bool TilePlaced(const TCanvas& canvas)
{
    const TCanvasGeom& g = canvas.Geom();
    return g.centreComputed && g.picLeft >= 0;
}

// Makes `picture` (first when missing) a picture of w x h; false, with it deleted, on failure.
bool EnsurePicture(std::unique_ptr<TDib>& picture, int32_t w, int32_t h, bool& remade)
{
    remade = false;
    if (!picture)
        picture = std::make_unique<TDib>();
    if (picture->width == w && picture->height == h && picture->HasPixels())
        return true;
    remade = true;
    if (!picture->Create(w, h, 0, 0)) {
        picture.reset();
        return false;
    }
    return true;
}

}  // namespace

void ToggleTiling(TSaverHost& host)
{
    TQuoEngine& engine = host.Engine();
    TCanvas& canvas = *engine.canvas;
    engine.tiling = engine.tiling ? 0 : 1;
    TCanvasGeom& g = canvas.Geom();
    g.tiling = engine.tiling;
    if (g.tiling && !g.centreComputed && canvas.source)
        canvas.RebuildGeometry();
    canvas.dirty = 1;
    host.RepaintNow();
}

void ToggleTileCentering(TSaverHost& host)
{
    TCanvas& canvas = *host.Engine().canvas;
    TCanvasGeom& g = canvas.Geom();
    g.tileCentring = g.tileCentring ? 0 : 1;
    canvas.dirty = 1;
    host.RepaintNow();
}

void ShiftOffsets(TCanvas& canvas, int32_t dx, int32_t dy, uint8_t which)
{
    TCanvasGeom& g = canvas.Geom();
    const TPeriod px{g.tileLeft, g.tileEndX, g.tileLastX, g.tileWidth};
    const TPeriod py{g.tileTop, g.tileEndY, g.tileLastY, g.tileHeight};
    if (which != kShiftTilePosition) {
        g.shiftX = FoldOffset(int64_t(g.shiftX) + dx, px);
        g.shiftY = FoldOffset(int64_t(g.shiftY) + dy, py);
    }
    if (which != kShiftView) {
        g.centreLeft = FoldOffset(int64_t(g.centreLeft) + dx, px);
        g.centreTop = FoldOffset(int64_t(g.centreTop) + dy, py);
    }
    canvas.dirty = 1;
    canvas.geometryRebuilt = 1;
}

const char* BuildTiles(TCanvas& canvas, const TDib* frame, TDib* target)
{
    if (!frame)
        return nullptr;
    TCanvasGeom& g = canvas.Geom();
    if (!TilePlaced(canvas)) {
        g.centreComputed = 0;
        canvas.RebuildGeometry();
        if (!TilePlaced(canvas))
            return nullptr;
    }

    const int32_t W = g.centreWidth;
    const int32_t H = g.centreHeight;
    if (W < 1 || H < 1 || int64_t(W) * 2 > std::numeric_limits<int32_t>::max() ||
        int64_t(H) * 2 > std::numeric_limits<int32_t>::max())
        return nullptr;
    bool remade = false;
    if (!EnsurePicture(canvas.tilePicture, 2 * W, 2 * H, remade)) {
        g.centreComputed = 0;
        canvas.tileReuse.Reset();
        return kTileImageFailure;
    }
    TDib& tile = *canvas.tilePicture;
    if (remade) {
        tile.SetBrush(canvas.ctx->BackgroundColour());
        canvas.tileReuse.Reset();
    }

    bool targetRemade = false;
    if (!target) {
        if (!EnsurePicture(canvas.tiledFrame, g.spaceWidth, g.spaceHeight, targetRemade)) {
            g.centreComputed = 0;
            canvas.tileReuse.Reset();
            return kTileDispFailure;
        }
        target = canvas.tiledFrame.get();
    }
    if (!frame->HasPixels() || !tile.HasPixels() || !target->HasPixels())
        return nullptr;

    const int16_t angle = g.viewValues[0];
    const bool aboutCorner = g.viewValues[1] != 0;
    const TTileJob job{frame,
                       &tile,
                       W,
                       H,
                       ClampToInt32(int64_t(g.centreLeft) - g.shiftX),
                       ClampToInt32(int64_t(g.centreTop) - g.shiftY),
                       g.clipLeft,
                       g.clipLastX,
                       g.clipTop,
                       g.clipLastY,
                       canvas.rotCos,
                       canvas.rotSin,
                       aboutCorner ? -W : -W / 2,
                       aboutCorner ? -H : -H / 2};
    const bool straight = angle == 0;
    const tile_reuse::TFrameChanges changes =
        tile_reuse::TakeFrameChanges(canvas.tileReuse, TileKey(job, angle, *frame, tile), *frame);
    tile_reuse::TRedraw plan;
    if (changes.Known())
        plan = tile_reuse::PlanRedraw(changes, straight ? StraightBlockReads(job) : RotatedBlockReads(job),
                                      tile_reuse::BlocksOver(W), tile_reuse::BlocksOver(H));
    TBlockRuns runs;
    if (plan.all) {
        // Pixels no sample reaches keep the background; a straight copy from inside the frame
        // reaches them all.
        if (!straight || !CopyCoversTile(job))
            tile.Fill();
        // Tile row i writes rows i and 2H - 1 - i of the tile picture alone.
        platform::ParallelRows(0, H, [&job, straight](int32_t i0, int32_t i1) {
            for (int32_t i = i0; i < i1; ++i) {
                if (straight)
                    CopyTileRow(job, i, 0, job.W);
                else
                    RotateTileRow(job, i, 0, job.W);
            }
        });
    } else {
        // A pixel the samples missed before misses them again: the geometry is the same.
        runs = RunsOf(plan, W, H);
        DrawPlannedBlocks(job, straight, runs);
    }

    const int64_t ox = g.tileCentring ? int64_t(target->width / 2) - W : int64_t(g.centreLeft);
    const int64_t oy = g.tileCentring ? int64_t(target->height / 2) - H : int64_t(g.centreTop);
    // Only the canvas's own tiled frame is known to hold the last repeat still.
    const bool ownTarget = target == canvas.tiledFrame.get() && !targetRemade;
    const std::vector<int64_t> repeatKey{int64_t(reinterpret_cast<intptr_t>(tile.pixels)),
                                         tile.width,
                                         tile.height,
                                         int64_t(reinterpret_cast<intptr_t>(target->pixels)),
                                         target->width,
                                         target->height,
                                         target->stride,
                                         ox,
                                         oy};
    const bool sameRepeat = ownTarget ? tile_reuse::SameRepeat(canvas.tileReuse, repeatKey)
                                      : (canvas.tileReuse.repeatKey.clear(), false);
    if (plan.all || !sameRepeat)
        PaintRepeated(tile, *target, ox, oy);
    else
        PaintRepeatedRuns(tile, *target, ox, oy, runs, W, H);
    return nullptr;
}

namespace {

// Where one margin pixel takes its value from: a row or column of the picture area (or of the
// source picture), -1 when it takes none.
struct TMarginMap {
    std::vector<int32_t> rows;
    std::vector<int32_t> cols;
};

int32_t Mod(int64_t a, int64_t b) { return int32_t(a % b); }

// Mirrors of the target's own picture area.
int32_t SelfRow(int32_t y, int32_t top, int32_t bottom, int32_t H)
{
    const int32_t lastY = bottom - 1;
    if (y < top) {
        const int64_t k = int64_t(top) - y;
        if (k < H)
            return 2 * top - y;
        const int64_t q = k / H;
        const int32_t d = Mod(k, H);
        return (q % 2 != 0) ? lastY - d : d + top;
    }
    if (y > lastY) {
        const int64_t i = int64_t(y) - bottom;
        if (i < H)
            return 2 * bottom - 1 - y;
        const int64_t q = i / H;
        const int32_t d = Mod(i, H);
        return (q % 2 != 0) ? top + d : lastY - d;
    }
    return y;
}

int32_t SelfCol(int32_t x, int32_t left, int32_t right, int32_t W)
{
    const int32_t lastX = right - 1;
    if (x < left) {
        const int64_t k = int64_t(left) - x;
        if (k < W)
            return left + int32_t(k);
        return ((k / W) % 2 != 0) ? lastX - Mod(k, W) : left + Mod(k, W);
    }
    if (x > lastX) {
        const int64_t k = int64_t(x) - right;
        if (k < W)
            return lastX - int32_t(k);
        return ((k / W) % 2 != 0) ? left + Mod(k, W) : lastX - Mod(k, W);
    }
    return x;
}

// Mirrors taken from the source picture (T x V) placed at (sx, sy).
int32_t SourceRow(int32_t y, int32_t top, int32_t bottom, int32_t V, int32_t sy)
{
    const int32_t lastY = bottom - 1;
    if (y < top) {
        const int64_t k = int64_t(top) - y;
        if (k < V)
            return int32_t(k);
        const int64_t q = k / V;
        const int32_t d = Mod(k, V);
        return (q % 2 != 0) ? V - 1 - d : d;
    }
    if (y > lastY) {
        const int64_t k = int64_t(y) - bottom;
        if (k < V)
            return V - 1 - int32_t(k);
        const int64_t q = k / V;
        const int32_t d = Mod(k, V);
        return (q % 2 != 0) ? d : V - 1 - d;
    }
    return ClampToInt32(int64_t(sy) + y - top);
}

int32_t SourceCol(int32_t x, int32_t left, int32_t right, int32_t T, int32_t sx)
{
    const int32_t lastX = right - 1;
    if (x < left) {
        const int64_t k = int64_t(left) - x;
        if (k < T)
            return int32_t(k);
        return ((k / T) % 2 != 0) ? T - Mod(k, T) - 1 : ClampToInt32(int64_t(sx) + Mod(k, T));
    }
    if (x > lastX) {
        const int64_t k = int64_t(x) - right;
        if (k < T)
            return T - int32_t(k) - 1;
        return ((k / T) % 2 != 0) ? Mod(k, T) : T - Mod(k, T) - 1;
    }
    return ClampToInt32(int64_t(x) + sx - left);
}

void FillBands(TDib& target, int32_t left, int32_t top, int32_t right, int32_t bottom,
               int32_t spaceW, int32_t spaceH)
{
    if (left > 0)
        target.FillRect(0, 0, left, spaceH);
    if (top > 0)
        target.FillRect(0, 0, spaceW, top);
    if (right < spaceW)
        target.FillRect(right, 0, spaceW - right, spaceH);
    if (bottom < spaceH)
        target.FillRect(0, bottom, spaceW, spaceH - bottom);
}

// Copies every margin pixel of the target from (cols[x], rows[y]) of `from`; the picture
// rectangle is never written. `from` may be the target itself: only picture pixels are read.
void CopyMargins(TDib& target, const TDib& from, const TMarginMap& map, int32_t left,
                 int32_t top, int32_t right, int32_t bottom)
{
    // Rows are independent: margin pixels are written and only picture pixels are read.
    platform::ParallelRows(0, target.height, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            const int32_t row = map.rows[size_t(y)];
            if (row < 0 || row >= from.height)
                continue;
            const uint8_t* src = from.Row(row);
            uint8_t* dst = target.Row(y);
            const bool pictureRow = y >= top && y < bottom;
            for (int32_t x = 0; x < target.width; ++x) {
                if (pictureRow && x >= left && x < right) {
                    x = right - 1;  // skip the picture's own pixels
                    continue;
                }
                const int32_t col = map.cols[size_t(x)];
                if (col < 0 || col >= from.width)
                    continue;
                const uint8_t* s = src + int64_t(col) * 3;
                uint8_t* d = dst + int64_t(x) * 3;
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
        }
    }, 16);
}

}  // namespace

void FillMargins(TCanvas& canvas, bool mirror, bool fromSource, int32_t sx, int32_t sy,
                 TDib* target)
{
    TDib* work = canvas.work.get();
    if (target) {
        if (!work || target->width != work->width || target->height != work->height)
            return;
    } else {
        target = work;
    }
    if (!target)
        return;

    const TCanvasGeom& g = canvas.Geom();
    const int32_t left = g.picLeft;
    const int32_t right = g.picEndX;
    const int32_t top = g.picTop;
    const int32_t bottom = g.picEndY;
    const int32_t W = g.picWidth;
    const int32_t H = g.picHeight;

    if (!mirror) {
        FillBands(*target, left, top, right, bottom, g.spaceWidth, g.spaceHeight);
        return;
    }
    if (!target->HasPixels() || W <= 0 || H <= 0)
        return;
    if (left == 0 && top == 0 && right == target->width && bottom == target->height)
        return;
    // A picture rectangle that does not lie inside the target has no area to mirror from.
    if (left < 0 || top < 0 || right > target->width || bottom > target->height || left >= right ||
        top >= bottom)
        return;

    TMarginMap map;
    map.rows.resize(size_t(target->height));
    map.cols.resize(size_t(target->width));
    const TDib* source = canvas.source.get();
    if (fromSource && source && source->HasPixels()) {
        const int32_t T = source->width;
        const int32_t V = source->height;
        for (int32_t y = 0; y < target->height; ++y)
            map.rows[size_t(y)] = SourceRow(y, top, bottom, V, sy);
        for (int32_t x = 0; x < target->width; ++x)
            map.cols[size_t(x)] = SourceCol(x, left, right, T, sx);
        CopyMargins(*target, *source, map, left, top, right, bottom);
        return;
    }
    for (int32_t y = 0; y < target->height; ++y)
        map.rows[size_t(y)] = SelfRow(y, top, bottom, H);
    for (int32_t x = 0; x < target->width; ++x)
        map.cols[size_t(x)] = SelfCol(x, left, right, W);
    // Only the picture area may feed the margins of the target itself.
    for (int32_t& row : map.rows)
        if (row < top || row >= bottom)
            row = -1;
    for (int32_t x = 0; x < target->width; ++x) {
        int32_t& col = map.cols[size_t(x)];
        if (col < left || col >= right)
            col = -1;
    }
    CopyMargins(*target, *target, map, left, top, right, bottom);
}

void FillMirroredMargins(TCanvas& canvas)
{
    FillMargins(canvas, true, false, 0, 0, nullptr);
}
