// Lift: the bright (or, inverted, the dark) parts of a rectangle rise towards the viewer. Every
// point is pushed straight away from the rectangle's centre by an amount that grows with its
// brightness and its distance from the centre. Variant 0 smears every pixel into a streak along
// its push; variants 1 and 2 raise square cells as boxes, 3 and 4 as pyramids, flat-shaded or
// with the cell's picture on their faces. Every render starts again from the snapshot.
//
// Streaks, boxes and pyramids cover one another in the visiting order, so they are drawn one
// after another; the brightness pass over the cells, the streak ends and the pyramids' picture
// faces are computed on every core first.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <new>
#include <vector>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/dib_sampler.h"
#include "engine/region_copy.h"
#include "engine/shared_ctx.h"
#include "kernels/grey_map.h"
#include "kernels/lift_lines.h"
#include "kernels/path_sampling.h"
#include "kernels/radial_maps.h"
#include "kernels/stamp_kernels.h"
#include "platform/math_consts.h"
#include "platform/narrowed_math.h"
#include "platform/parallel_rows.h"
#include "tools/lift_tool.h"

namespace {

// A streak at full profile and full brightness range moves liftSize2 x 1.414 pixels, because the
// scale is divided by the same range that the largest lift multiplies back in.
constexpr float kStreakScale = 1.414f;
constexpr float kBoxScale = 1.212f;
// The pyramid push grows with the root of cell side times size: m = 16 and liftSize2 = 25 give 20
// x 4 = 80 pixels at most.
constexpr float kPyramidScale = 4.0f;
// Takes the place of a quotient whose divisor is zero: a side slope when a corner is level with
// the tip, or an inverse height when the tip lies on the middle of a base edge.
constexpr float kLevelSlope = 1000000.0f;
constexpr float kLidShade = 1.1f;
constexpr float kYWallShade = 0.9f;
constexpr float kXWallShade = 0.6f;
// A squared distance, 0.88 x 0.88, so a soft crease ends within one pixel of its line.
constexpr float kCreaseReach2 = 0.7744f;
constexpr float kCreaseFloor = 0.01f;
// Texture position for a wall column without height; it lies far off the cell's picture, so
// PieceSample holds it at the last row.
constexpr float kNoHalf = 999999.875f;
constexpr int32_t kCellMinRows = 4;

// left and top belong to the clip, end and endY do not.
bool InClip(const TFootprint& c, int32_t x, int32_t y) { return x >= c.left && x < c.end && y >= c.top && y < c.endY; }

// Makes no bounds check, so callers clip first. A pixel is three bytes, blue first.
uint8_t* PixelOf(TDib& work, int32_t x, int32_t y) { return work.Row(y) + int64_t(x) * 3; }

void SetPixel(TDib& work, int32_t x, int32_t y, const TColour& c)
{
    // The casts below keep only the low eight bits, so the channels must already lie in 0..255.
    uint8_t* p = PixelOf(work, x, y);
    p[0] = uint8_t(c.b);
    p[1] = uint8_t(c.g);
    p[2] = uint8_t(c.r);
}

// share of `c` over the pixel's own colour.
void BlendPixel(TDib& work, int32_t x, int32_t y, const TColour& c, float share)
{
    // With share in 0..1 the result stays between the two colours: 200 at share 0.25 over 100
    // gives 50 + 75 = 125. The fraction is cut off.
    uint8_t* p = PixelOf(work, x, y);
    const float keep = 1.0f - share;
    p[0] = uint8_t(int32_t(float(c.b) * share + float(p[0]) * keep));
    p[1] = uint8_t(int32_t(float(c.g) * share + float(p[1]) * keep));
    p[2] = uint8_t(int32_t(float(c.r) * share + float(p[2]) * keep));
}

// Multiplies what is already there, so a pixel touched twice gets darker twice; the crease
// functions avoid drawing a shared edge again for this reason. The factor must lie in 0..1.
void DarkenPixel(TDib& work, int32_t x, int32_t y, float factor)
{
    uint8_t* p = PixelOf(work, x, y);
    for (int c = 0; c < 3; ++c)
        p[c] = uint8_t(int32_t(float(p[c]) * factor));
}

// The straight steps shared by streaks and creases: n = max(|dx|, |dy|) steps of (sx, 0),
// (0, sy) or (sx, sy); `put` is called after every step.
template <class Put>
bool StraightLine(int32_t x, int32_t y, int32_t toX, int32_t toY, Put put)
{
    // Any other slope is refused before the first `put`, so the caller can go on with another walk
    // without having drawn anything. The start pixel is not passed to `put`, the end pixel is; a
    // line of no length succeeds with no call.
    const int32_t adx = std::abs(toX - x), ady = std::abs(toY - y);
    if (adx != 0 && ady != 0 && adx != ady)
        return false;
    const int32_t sx = x <= toX ? 1 : -1, sy = y <= toY ? 1 : -1;
    const int32_t n = std::max(adx, ady);
    for (int32_t i = 0; i < n; ++i) {
        if (adx != 0)
            x += sx;
        if (ady != 0)
            y += sy;
        put(x, y);
    }
    return true;
}

// The slanted walk of soft streaks and thin creases: the major axis steps every time, the minor
// axis when the accumulated fraction reaches 1; `put(x, y, nx, ny, acc)` gets the pixel and its
// neighbour on the minor side.
template <class Put>
void FractionWalk(int32_t x, int32_t y, int32_t toX, int32_t toY, Put put)
{
    // Callers try StraightLine first, which takes lines of no length, so the division below has a
    // divisor above 0 and f is below 1. From (0, 0) to (4, 2), f = 0.5 and the pixels are (1, 0),
    // (2, 1), (3, 1), (4, 2) with fractions 0.5, 0, 0.5, 0.
    const int32_t adx = std::abs(toX - x), ady = std::abs(toY - y);
    const int32_t sx = x <= toX ? 1 : -1, sy = y <= toY ? 1 : -1;
    const bool yMajor = ady > adx;
    const int32_t n = yMajor ? ady : adx;
    const float f = yMajor ? float(adx) / float(ady) : float(ady) / float(adx);
    float acc = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        acc += f;
        if (yMajor) {
            y += sy;
            if (acc >= 1.0f) {
                x += sx;
                acc -= 1.0f;
            }
            put(x, y, x + sx, y, acc);
        } else {
            x += sx;
            if (acc >= 1.0f) {
                y += sy;
                acc -= 1.0f;
            }
            put(x, y, x, y + sy, acc);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// What the five renderers share

struct TLiftRun {
    // Borrowed pointers that StartLift takes from the tool; the run must not outlive the tool's
    // canvas pictures.
    TDib* work = nullptr;
    const TDib* snap = nullptr;
    const TCanvasGeom* geom = nullptr;
    TFootprint clip;
    int32_t left = 0, top = 0, width = 0, height = 0;
    // The centre of the rectangle, from which pushes point away.
    int32_t u = 0, v = 0;
    // r2 is the square of half the shorter side, and k maps 0..r2 to 0..pi/2 for the push profile.
    float r2 = 0.0f, k = 0.0f;
    bool invert = false;
    // Must be in the same unit as the brightness passed to PushOf: 0..255 for the grey map of
    // streaks, up to 765 for cells.
    int32_t bmin = 0, bmax = 0;
    // Pixels of push per unit of brightness above bmin (or, inverted, below bmax).
    float scale = 1.0f;
};

// The common start: the pictures, a fresh copy of the snapshot, and the frame size.
bool StartLift(LiftTool& tool, TLiftRun& run)
{
    TCanvas* canvas = tool.canvas;
    if (!canvas || !canvas->work || !canvas->snapshot || tool.brushBuilt == 0 || !tool.record)
        return false;
    const TCanvasGeom* geom = tool.Geom();
    const TDib& snap = *canvas->snapshot;
    // A snapshot of an earlier frame size must not replace the frame.
    if (!geom || !snap.HasPixels() || snap.width != geom->spaceWidth || snap.height != geom->spaceHeight)
        return false;
    TDib& work = *canvas->work;
    // Every later step draws over this copy, so repeated renders do not pile up. The check after
    // it catches a copy that did not get the pixels or the size.
    work.CopyFrom(snap);
    if (!work.HasPixels() || work.width != snap.width || work.height != snap.height)
        return false;
    run.work = &work;
    run.snap = &snap;
    run.geom = geom;
    // Cut to the picture as well as to the frame's clip, so that every pixel inside it has an
    // address in `work`.
    run.clip = ClipFootprint({geom->clipLeft, geom->clipEndX, geom->clipTop, geom->clipEndY}, 0, work.width, 0,
                             work.height);
    run.invert = tool.liftValueH != 0;
    return true;
}

// Rectangle, centre and profile; cells (m > 0) grow the whole-picture rectangle by a cell side.
bool PlaceRun(const LiftTool& tool, TLiftRun& run, int32_t m)
{
    run.left = tool.rectLeft;
    run.top = tool.rectTop;
    run.width = tool.rectWidth;
    run.height = tool.rectHeight;
    // The right and bottom edges stay where they were: left - m plus width + m is left + width.
    // The grid therefore starts one cell further up and to the left.
    if (m > 0 && tool.prms.As<TLiftPrms>().wholePicture != 0) {
        run.width += m;
        run.height += m;
        run.left -= m;
        run.top -= m;
    }
    run.u = run.left + run.width / 2;
    run.v = run.top + run.height / 2;
    const float half = float(std::min(run.width, run.height)) * 0.5f;
    run.r2 = half * half;
    // Stops an empty rectangle, whose r2 of 0 would be a divisor in the next step.
    if (!(run.r2 > 0.0f))
        return false;
    run.k = float((kHalfPiD) / double(run.r2));
    return true;
}

// Direction and length of a push. sinT counts upwards, so it is subtracted from a frame row, while
// cosT is added to a column.
struct TPush {
    float cosT = 1.0f, sinT = 0.0f, amount = 0.0f;
};

// The push of a point at offset (dx, dy) from the centre (dy upwards) with brightness b.
TPush PushOf(const TLiftRun& run, float dx, float dy, int32_t b)
{
    // The profile is cos(pi/2 - k c), that is sin(k c): 0 at the centre and 1 from the inscribed
    // circle outwards, where c is held at r2. For half a side of 100 and an offset of 50, c = 2500
    // and the profile is sin(pi/8), about 0.38.
    const float c = std::min(run.r2, dx * dx + dy * dy);
    const float profile = narrowed_math::CosNarrowed(float(kHalfPiD - double(run.k * c)));
    // Not negative as long as b lies within bmin..bmax, so points move outwards in both modes; the
    // darkest point moves furthest when inverted.
    const int32_t lifted = run.invert ? run.bmax - b : b - run.bmin;
    TPush p;
    PolarDirection(dx, dy, p.cosT, p.sinT);
    p.amount = profile * (float(lifted) * run.scale);
    return p;
}

// Where the streak of pixel (x, y) with brightness b ends.
struct TLiftEnd {
    int32_t toX = 0, toY = 0;
};

TLiftEnd LiftEndOf(const TLiftRun& run, int32_t x, int32_t y, int32_t b)
{
    // Rows count downwards but PushOf wants dy upwards, hence v - y here and the subtraction of
    // the sine part below. The fallback is half of INT_MIN so that differences from an ordinary
    // pixel position still fit in 32 bits.
    const float fx = float(x), fy = float(y);
    const TPush p = PushOf(run, fx - float(run.u), float(run.v) - fy, b);
    return {TruncOr(p.cosT * p.amount + fx + 0.5f, INT_MIN / 2), TruncOr(fy - p.sinT * p.amount + 0.5f, INT_MIN / 2)};
}

// Visits `count` positions from `first`, alternately from both ends towards the middle: the
// counter starts at `counter`; an even counter takes the next from the low end.
template <class Visit>
void VisitAlternating(int32_t first, int32_t count, int32_t counter, Visit visit)
{
    // Five positions from 0 with counter 0 come as 0, 4, 1, 3, 2; with an odd counter they begin
    // at the high end. Each position comes once, and the middle comes last, so it is drawn over
    // the outer ones.
    int32_t lo = first, hi = first + count - 1;
    for (int32_t i = 0; i < count; ++i, ++counter)
        visit((counter & 1) == 0 ? lo++ : hi--);
}

// ---------------------------------------------------------------------------------------------
// Cells

struct TCells {
    int32_t m = 0, rows = 0, cols = 0;
    // Row by row, at i * cols + j. `colour` is filled only when averages are wanted and otherwise
    // stays empty, so the picture renderers must not read it.
    std::vector<int32_t> bright;
    std::vector<TColour> colour;
};

// Cell count and the brightness pass; false when nothing can be drawn.
bool MeasureCells(const TLiftRun& run, int32_t m, bool averages, TCells& cells)
{
    if (m < 1)
        return false;
    cells.m = m;
    // Rounded up, so the last row and column may reach past the rectangle: height 100 with m = 16
    // gives 7 rows. The 64-bit sum cannot overflow near the int limit.
    cells.rows = int32_t((int64_t(run.height) + m - 1) / m);
    cells.cols = int32_t((int64_t(run.width) + m - 1) / m);
    if (cells.rows < 1 || cells.cols < 1)
        return false;
    try {
        // Sized before the parallel pass, in which each cell writes only its own entry and needs
        // no lock.
        cells.bright.assign(size_t(int64_t(cells.rows) * cells.cols), 0);
        if (averages)
            cells.colour.assign(cells.bright.size(), TColour{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    const TCanvasGeom& g = *run.geom;
    const TDib& snap = *run.snap;
    // Only pixels of the tile that the snapshot really has are averaged, so a cell cut by the
    // border takes its mean from the part inside.
    const int32_t tileLeft = std::max(g.tileLeft, 0), tileEnd = std::min(g.tileEndX, snap.width);
    const int32_t tileTop = std::max(g.tileTop, 0), tileEndY = std::min(g.tileEndY, snap.height);
    platform::ParallelRows(
        0, cells.rows,
        [&](int32_t i0, int32_t i1) {
            for (int32_t i = i0; i < i1; ++i)
                for (int32_t j = 0; j < cells.cols; ++j) {
                    const int32_t x0 = run.left + j * m, y0 = run.top + i * m;
                    const int32_t xa = std::max(x0, tileLeft), xb = std::min(x0 + m, tileEnd);
                    const int32_t ya = std::max(y0, tileTop), yb = std::min(y0 + m, tileEndY);
                    int64_t sum[3] = {0, 0, 0}, count = 0;
                    for (int32_t y = ya; y < yb; ++y) {
                        const uint8_t* row = snap.Row(y);
                        for (int32_t x = xa; x < xb; ++x) {
                            sum[0] += row[3 * x];
                            sum[1] += row[3 * x + 1];
                            sum[2] += row[3 * x + 2];
                        }
                        count += std::max(0, xb - xa);
                    }
                    const size_t at = size_t(int64_t(i) * cells.cols + j);
                    // A cell wholly outside keeps brightness 0 and still counts in
                    // BrightnessRange, which can pull bmin down to 0.
                    if (count == 0)
                        continue;
                    if (averages) {
                        const float n = float(count);
                        const TColour c{int32_t(float(sum[0]) / n), int32_t(float(sum[1]) / n),
                                        int32_t(float(sum[2]) / n)};
                        cells.colour[at] = c;
                        cells.bright[at] = c.b + c.g + c.r;
                    } else {
                        // Three times the mean of the blue channel, which keeps this brightness on
                        // the same 0..765 scale as the channel sum above.
                        cells.bright[at] = int32_t(3.0f * float(sum[0]) / float(count));
                    }
                }
        },
        kCellMinRows);
    return true;
}

void BrightnessRange(const TCells& cells, TLiftRun& run)
{
    // Above the largest possible brightness of 765, so the first cell replaces it. MeasureCells
    // has made sure that there is at least one cell.
    run.bmin = 9999;
    run.bmax = 0;
    for (int32_t b : cells.bright) {
        run.bmin = std::min(run.bmin, b);
        run.bmax = std::max(run.bmax, b);
    }
}

// One cell with its push: corners, centre and the rounded motion (ddx, -ddy in frame rows).
struct TCell {
    // x1 and y1 are x0 + m and y0 + m, the same positions as the next cell's x0 and y0.
    int32_t x0, y0, x1, y1;
    int32_t ddx, ddy;
};

TCell CellAt(const TLiftRun& run, const TCells& cells, int32_t i, int32_t j)
{
    const int32_t m = cells.m;
    TCell c;
    c.x0 = run.left + j * m;
    c.x1 = c.x0 + m;
    c.y0 = run.top + i * m;
    c.y1 = c.y0 + m;
    // The centre may fall on a half pixel: a cell of side 5 from 10 has its centre at 12.5. The
    // push is taken there once, so the whole cell moves as a block.
    const float cx = float(c.x1 - c.x0) * 0.5f + float(c.x0);
    const float cy = float(c.y1 - c.y0) * 0.5f + float(c.y0);
    const TPush p = PushOf(run, cx - float(run.u), float(run.v) - cy, cells.bright[size_t(int64_t(i) * cells.cols + j)]);
    c.ddx = RoundHalfAway(p.cosT * p.amount);
    c.ddy = RoundHalfAway(p.sinT * p.amount);
    return c;
}

// Rows and columns both run from the outside in, so for 3 x 3 cells the order in each direction is
// 0, 2, 1 and the middle cell is drawn last, over its neighbours.
template <class Draw>
void VisitCells(const TCells& cells, Draw draw)
{
    VisitAlternating(0, cells.rows, 0, [&](int32_t i) { VisitAlternating(0, cells.cols, 0, [&](int32_t j) { draw(i, j); }); });
}

// Passes the line through fields of the tool, so creases must be drawn by one thread at a time.
void Crease(LiftTool& tool, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    tool.creaseX1 = x1;
    tool.creaseY1 = y1;
    tool.creaseX2 = x2;
    tool.creaseY2 = y2;
    tool.DrawCreaseLine();
}

// The m x m picture of a cell, rows from the top.
TColour PieceAt(const TDib& piece, int32_t i, int32_t j)
{
    // i is the column and j the row; both must lie in 0..m - 1, as nothing is checked here.
    const uint8_t* p = piece.Row(j) + int64_t(i) * 3;
    return TColour{p[0], p[1], p[2]};
}

// f = 0 gives a and f = 1 gives b; the channels are cut to whole numbers.
TColour Between(const TColour& a, const TColour& b, float f)
{
    const float k = 1.0f - f;
    return TColour{int32_t(float(a.b) * k + float(b.b) * f), int32_t(float(a.g) * k + float(b.g) * f),
                   int32_t(float(a.r) * k + float(b.r) * f)};
}

// ---------------------------------------------------------------------------------------------
// Boxes

struct TBox {
    TCell cell;
    int32_t m;
    int32_t X0, X1, Y0, Y1;  // the lid
    // A wall exists only if the lid has moved along that axis; without motion the lid hides it.
    bool hasX, hasY;
    // The x wall: its left edge stands at xL from row yLt to yLb, its right edge at xR from yRt to
    // yRb.
    int32_t xL, yLt, yLb, xR, yRt, yRb;
    // Columns per row along the slanted top and bottom edges of the x wall.
    float sx;
    // The y wall: its upper edge lies on row yT from xTl to xTr, its lower edge on yB from xBl to
    // xBr.
    int32_t yT, yB, xTl, xTr, xBl, xBr;
    float sy;
    int32_t footRow;  // the y wall's foot
};

// Cell corner (100, 50), m = 16, ddx = 10, ddy = 4: the lid starts at (110, 46). The x wall runs
// from column 100, row 50, to column 110, row 46, with sx = 10 / -4 = -2.5; the y wall runs from
// row 62 at column 110 down to row 66 at column 100.
TBox BoxOf(const TCell& c, int32_t m)
{
    TBox b{};
    b.cell = c;
    b.m = m;
    b.X0 = c.x0 + c.ddx;
    b.X1 = c.x1 + c.ddx;
    b.Y0 = c.y0 - c.ddy;
    b.Y1 = c.y1 - c.ddy;
    b.hasX = c.ddx != 0;
    // A lid moved right uncovers the wall between the cell's left edge and its own left edge;
    // moved left, the one between the two right edges. Either way xL is below xR.
    if (c.ddx > 0) {
        b.xL = c.x0;
        b.yLt = c.y0;
        b.xR = b.X0;
        b.yRt = b.Y0;
    } else {
        b.xL = b.X1;
        b.yLt = b.Y0;
        b.xR = c.x1;
        b.yRt = c.y0;
    }
    b.yLb = b.yLt + m;
    b.yRb = b.yRt + m;
    // Level edges give slope 0 instead of a division by zero; the wall is then a plain rectangle
    // and its slanted branches are not reached.
    b.sx = b.yRt == b.yLt ? 0.0f : float(b.xR - b.xL) / float(b.yRt - b.yLt);
    b.hasY = c.ddy != 0;
    // Upwards motion shows the wall below the lid, downwards motion the one above it. yT stays the
    // smaller row in both cases.
    if (c.ddy > 0) {
        b.yT = b.Y1;
        b.xTl = b.X0;
        b.yB = c.y1;
        b.xBl = c.x0;
        b.footRow = c.y1;
    } else {
        b.yT = c.y0;
        b.xTl = c.x0;
        b.yB = b.Y0;
        b.xBl = b.X0;
        b.footRow = c.y0;
    }
    b.xTr = b.xTl + m;
    b.xBr = b.xBl + m;
    b.sy = b.yB == b.yT ? 0.0f : float(b.xBl - b.xTl) / float(b.yB - b.yT);
    return b;
}

// The band covers both edges of the parallelogram, slanted parts included, and the rows at its
// limits belong to it.
bool XWallBand(const TBox& b, int32_t y) { return b.hasX && y >= std::min(b.yLt, b.yRt) && y <= std::max(b.yLb, b.yRb); }
bool YWallBand(const TBox& b, int32_t y) { return b.hasY && y >= b.yT && y <= b.yB; }

void CreaseBox(LiftTool& tool, const TBox& b)
{
    if (b.hasX) {
        Crease(tool, b.xL, b.yLt, b.xR, b.yRt);
        Crease(tool, b.xL, b.yLb, b.xR, b.yRb);
    }
    if (b.hasY) {
        // When both walls exist, one side of the y wall is also an edge of the x wall and already
        // has its crease. For ddx > 0 that is the left side, so only the right one is drawn here,
        // and the other way round.
        if (!b.hasX || b.cell.ddx < 0)
            Crease(tool, b.xTl, b.yT, b.xBl, b.yB);
        if (!b.hasX || b.cell.ddx > 0)
            Crease(tool, b.xTr, b.yT, b.xBr, b.yB);
    }
}

void PaintFlatBox(const TLiftRun& run, const TBox& b, const TColour& colour)
{
    // Only the lid's factor of 1.1 can leave the byte range: 240 becomes 264 and is held at 255.
    // The wall factors are below 1 and need no limit.
    const auto shadeOf = [&](float k, bool limit) {
        const auto ch = [&](int32_t c) {
            const int32_t v = int32_t(float(c) * k + 0.5f);
            return limit ? std::min(255, v) : v;
        };
        return TColour{ch(colour.b), ch(colour.g), ch(colour.r)};
    };
    const TColour lid = shadeOf(kLidShade, true), yWall = shadeOf(kYWallShade, false), xWall = shadeOf(kXWallShade, false);
    const TColour black{0, 0, 0};
    const TCell& c = b.cell;
    const int32_t yFirst = std::max(run.clip.top, std::min(c.y0, b.Y0));
    const int32_t yEnd = std::min(run.clip.endY, std::max(c.y1, b.Y1) + 1);
    for (int32_t y = yFirst; y < yEnd; ++y) {
        const bool onLid = b.Y0 <= y && y <= b.Y1;
        const bool onX = XWallBand(b, y), onY = YWallBand(b, y);
        // Empty range, so that lid and walls can each widen it; a row that meets none of them is
        // skipped before these values are used.
        int32_t lo = INT_MAX, hi = INT_MIN;
        if (onLid) {
            lo = b.X0;
            hi = b.X1;
        }
        int32_t xl = 0, xr = 0, yl = 0, yr = 0;
        if (onX) {
            const float fy = float(y);
            // With the right edge lower, the left bound is upright until the row passes yLb and
            // then follows the slanted bottom edge, while the right bound follows the slanted top
            // edge until yRt. The other branch mirrors this.
            if (b.yLt < b.yRt) {
                xl = y > b.yLb ? int32_t(b.sx * (fy - float(b.yLb)) + float(b.xL)) : b.xL;
                xr = y < b.yRt ? int32_t(b.sx * (fy - float(b.yLt)) + float(b.xL) + 0.5f) : b.xR;
            } else {
                xl = y < b.yLt ? int32_t(b.sx * (fy - float(b.yRt)) + float(b.xR)) : b.xL;
                xr = y > b.yRb ? int32_t(b.sx * (fy - float(b.yRb)) + float(b.xR) + 0.5f) : b.xR;
            }
            lo = std::min(lo, xl);
            hi = std::max(hi, xr);
        }
        if (onY) {
            const float t = b.sy * float(y - b.yT);
            yl = int32_t(t + float(b.xTl));
            yr = int32_t(t + float(b.xTr) + 0.5f);
            lo = std::min(lo, yl);
            hi = std::max(hi, yr);
        }
        if (!onLid && !onX && !onY)
            continue;
        const int32_t xFirst = std::max(run.clip.left, lo);
        const int32_t xEnd = std::min(run.clip.end, hi + 1);
        for (int32_t x = xFirst; x < xEnd; ++x) {
            // The order decides what covers what: the lid hides both walls and the x wall hides
            // the y wall. The wall tests leave out the bounds themselves, where CreaseBox draws
            // its lines.
            if (onLid && b.X0 <= x && x <= b.X1) {
                const bool rim = y == b.Y0 || y == b.Y1 || x == b.X0 || x == b.X1;
                SetPixel(*run.work, x, y, rim ? black : lid);
            } else if (onX && xl < x && x < xr) {
                SetPixel(*run.work, x, y, xWall);
            } else if (onY && yl < x && x < yr) {
                SetPixel(*run.work, x, y, y == b.footRow ? black : yWall);
            }
        }
    }
}

void PaintPictureBox(const TLiftRun& run, const TBox& b, const TDib& piece, const TSharedCtx& ctx, bool quality)
{
    const TCell& c = b.cell;
    const int32_t m = b.m;
    const int32_t samples = quality ? 9 : 1;
    // A wall repeats one line of the cell's picture along the push, the second line from the side
    // at which the wall meets the lid: column 1 for a lid moved right, row m - 2 for one moved up.
    const int32_t xColumn = c.ddx > 0 ? 1 : m - 2;
    const int32_t yRow = c.ddy > 0 ? m - 2 : 1;
    const int32_t yFirst = std::max(run.clip.top, std::min(c.y0, b.Y0));
    const int32_t yEnd = std::min(run.clip.endY, std::max(c.y1, b.Y1) + 1);
    const int32_t xFirst = std::max(run.clip.left, std::min(c.x0, b.X0));
    const int32_t xEnd = std::min(run.clip.end, std::max(c.x1, b.X1) + 1);
    // The x wall's full extent in rows; each sample is tested against it at its own height, since
    // the band test above knows only the whole pixel row.
    const float xTop = float(std::min(b.yLt, b.yRt)), xBottom = float(std::max(b.yLb, b.yRb));
    for (int32_t y = yFirst; y < yEnd; ++y) {
        const bool onX = XWallBand(b, y), onY = YWallBand(b, y);
        if (!onX && !onY)
            continue;
        for (int32_t x = xFirst; x < xEnd; ++x) {
            int32_t sum[3] = {0, 0, 0}, hits = 0;
            float shade = 1.0f;
            for (int32_t s = 0; s < samples; ++s) {
                const float xs = float(x) + ctx.subX[size_t(s)], ys = float(y) + ctx.subY[size_t(s)];
                bool have = false;
                TColour got;
                float gotShade = 1.0f;
                if (onX && xTop < ys && ys < xBottom) {
                    float xl, tl, xr, tr;
                    // xl and xr are the wall's bounds at the sample's height, tl and tr the
                    // picture rows that belong to them. On an upright edge the row follows the
                    // sample; on a slanted edge it stays at 1 or m - 2, just inside the picture.
                    if (b.yLt < b.yRt) {
                        if (ys <= float(b.yLb)) {
                            xl = float(b.xL);
                            tl = (ys - float(b.yLt)) - 1.0f;
                        } else {
                            xl = (ys - float(b.yLb)) * b.sx + float(b.xL);
                            tl = float(m - 2);
                        }
                        if (ys >= float(b.yRt)) {
                            xr = float(b.xR);
                            tr = (ys - float(b.yRt)) + 1.0f;
                        } else {
                            xr = (ys - float(b.yLt)) * b.sx + float(b.xL);
                            tr = 1.0f;
                        }
                    } else {
                        if (ys >= float(b.yLt)) {
                            xl = float(b.xL);
                            tl = (ys - float(b.yLt)) + 1.0f;
                        } else {
                            xl = (ys - float(b.yRt)) * b.sx + float(b.xR);
                            tl = 1.0f;
                        }
                        if (y > b.yRb) {
                            xr = (ys - float(b.yRb)) * b.sx + float(b.xR);
                            tr = float(m - 2);
                        } else {
                            xr = float(b.xR);
                            tr = (ys - float(b.yRt)) - 1.0f;
                        }
                    }
                    // xl < xr also keeps the division below from a zero width.
                    if (xl < xr && xl < xs && xs < xr) {
                        const float t = (tr - tl) / (xr - xl) * (xs - xl) + tl;
                        const int32_t j = int32_t(t);
                        // j + 1 is read too, so j must stop at m - 2. A sample outside this range
                        // does not count as a hit.
                        if (0 < j && j < m - 1) {
                            got = Between(PieceAt(piece, xColumn, j), PieceAt(piece, xColumn, j + 1), t - float(j));
                            gotShade = kXWallShade;
                            have = true;
                        }
                    }
                }
                // Tested second, so where both walls cover a sample the y wall replaces the x
                // wall's colour; the sample still counts once.
                if (onY && float(b.yT) < ys && ys < float(b.yB)) {
                    const float t0 = (ys - float(b.yT)) * b.sy;
                    const float xl = t0 + float(b.xTl), xr = t0 + float(b.xTr);
                    if (xl < xr && xl < xs && xs < xr) {
                        const float t = float(m - 2) / (xr - xl) * (xs - xl) + 1.0f;
                        const int32_t i = int32_t(t);
                        if (1 <= i && i < m - 1) {
                            got = Between(PieceAt(piece, i, yRow), PieceAt(piece, i + 1, yRow), t - float(i));
                            gotShade = kYWallShade;
                            have = true;
                        }
                    }
                }
                if (have) {
                    sum[0] += got.b;
                    sum[1] += got.g;
                    sum[2] += got.r;
                    ++hits;
                    // The whole pixel takes the shade of its last sample that hit, even if its
                    // samples fell on both walls.
                    shade = gotShade;
                }
            }
            if (hits == 0)
                continue;
            // The mean is over the hits, not over all samples, so the picture behind does not mix
            // into a pixel at the wall's edge.
            const float w = hits > 1 ? ctx.recip[size_t(hits)] : 1.0f;
            uint8_t* p = PixelOf(*run.work, x, y);
            for (int k = 0; k < 3; ++k)
                p[k] = uint8_t(ClampByte(int32_t(float(sum[k]) * w * shade)));
        }
    }
    const TColour black{0, 0, 0};
    // The lid comes after both walls and covers them.
    for (int32_t y = std::max(run.clip.top, b.Y0); y < std::min(run.clip.endY, b.Y1 + 1); ++y)
        for (int32_t x = std::max(run.clip.left, b.X0); x < std::min(run.clip.end, b.X1 + 1); ++x) {
            // With the rim dealt with here, x - X0 and y - Y0 below lie in 1..m - 1 and so inside
            // the piece.
            if (y == b.Y0 || y == b.Y1 || x == b.X0 || x == b.X1) {
                SetPixel(*run.work, x, y, black);
                continue;
            }
            const TColour c0 = PieceAt(piece, x - b.X0, y - b.Y0);
            SetPixel(*run.work, x, y,
                     TColour{std::min(255, int32_t(float(c0.b) * kLidShade)), std::min(255, int32_t(float(c0.g) * kLidShade)),
                             std::min(255, int32_t(float(c0.r) * kLidShade))});
        }
}

// ---------------------------------------------------------------------------------------------
// Pyramids

struct TPyramid {
    TCell cell;
    int32_t m;
    // Corners clockwise on the screen from the top left. Face 0 is the left one, 1 the top, 2 the
    // right and 3 the bottom.
    int32_t kx[4], ky[4];
    // The tip: the cell's rounded centre moved by the push. It can lie outside the cell.
    int32_t ax, ay;
    bool visible[4];
    int32_t bandTop[4], bandBottom[4];
    float s1[4], s2[4];  // sL and sR (faces 1, 3) or sU and sD (faces 0, 2)
    // One over the distance from the tip to the middle of the face's base edge, used to scale
    // texture positions.
    float invHeight[4];
};

// Columns gained per row upwards along the line through tip and corner. Tip (10, 0) and corner (0,
// 20) give 10 / 20 = 0.5; 20 rows below the tip the line is at 10 - 10 = 0, the corner.
float SideSlope(int32_t ax, int32_t ay, int32_t kx, int32_t ky)
{
    return ky == ay ? kLevelSlope : float(ax - kx) / float(ky - ay);
}

TPyramid PyramidOf(const TCell& c, int32_t m)
{
    TPyramid p{};
    p.cell = c;
    p.m = m;
    const int32_t xs[4] = {c.x0, c.x1, c.x1, c.x0}, ys[4] = {c.y0, c.y0, c.y1, c.y1};
    std::copy(xs, xs + 4, p.kx);
    std::copy(ys, ys + 4, p.ky);
    const float cx = float(c.x1 - c.x0) * 0.5f + float(c.x0), cy = float(c.y1 - c.y0) * 0.5f + float(c.y0);
    p.ax = int32_t(cx + 0.5f) + c.ddx;
    p.ay = int32_t(cy + 0.5f) - c.ddy;
    const bool inY = c.y0 < p.ay && p.ay < c.y1, inX = c.x0 < p.ax && p.ax < c.x1;
    // With the tip between top and bottom edge both faces show. Once it reaches or passes one of
    // them, only the face on the far edge remains: a tip above the cell hides face 1 and shows
    // face 3.
    p.visible[1] = inY || std::abs(c.y0 - p.ay) > std::abs(c.y1 - p.ay);
    p.visible[3] = inY || std::abs(c.y1 - p.ay) > std::abs(c.y0 - p.ay);
    p.visible[0] = inX || std::abs(p.ax - c.x0) > std::abs(p.ax - c.x1);
    p.visible[2] = inX || std::abs(p.ax - c.x1) > std::abs(p.ax - c.x0);
    const auto slope = [&](int k) { return SideSlope(p.ax, p.ay, p.kx[k], p.ky[k]); };
    // Face k stands on corners k - 1 and k.
    p.s1[1] = slope(0);
    p.s2[1] = slope(1);
    p.s1[3] = slope(3);
    p.s2[3] = slope(2);
    p.s1[0] = slope(0);
    p.s2[0] = slope(3);
    p.s1[2] = slope(1);
    p.s2[2] = slope(2);
    const float half = float(m) * 0.5f;
    // The middles of the base edges in face order: left, top, right, bottom.
    const float midX[4] = {float(c.x0), float(c.x0) + half, float(c.x1), float(c.x0) + half};
    const float midY[4] = {float(c.y0) + half, float(c.y0), float(c.y0) + half, float(c.y1)};
    for (int k = 0; k < 4; ++k) {
        // The corner before k, wrapping round: face 0 stands on corners 3 and 0.
        const int a = (k + 3) % 4;
        // A face can reach only as far as its three points, so rows outside this band are skipped.
        p.bandTop[k] = std::min({p.ky[a], p.ky[k], p.ay});
        p.bandBottom[k] = std::max({p.ky[a], p.ky[k], p.ay});
        const float dx = float(p.ax) - midX[k], dy = float(p.ay) - midY[k];
        const double dist = std::sqrt(double(dx * dx + dy * dy));
        p.invHeight[k] = dist == 0.0 ? kLevelSlope : float(1.0 / dist);
    }
    return p;
}

// The bounds of face k on pixel row y, for a position on row y'.
void FaceBounds(const TPyramid& p, int k, int32_t y, float yPrime, float& l, float& r)
{
    // Both edges start at the tip, where t is 0. The pixel row y chooses the case and yPrime gives
    // the position, so samples of one row share the same case.
    const float t = float(p.ay) - yPrime, ax = float(p.ax);
    const float up = p.s1[k] * t + ax, down = p.s2[k] * t + ax;
    const TCell& c = p.cell;
    switch (k) {
    case 0:
        // The left face ends at its upright base edge on the cell's own rows. Above or below the
        // cell, where a far tip drags it, the slanted edge takes over.
        l = y < c.y0 ? up : (y > c.y1 ? down : float(c.x0));
        // On the tip's side the bound is the edge from the upper corner for rows above the tip and
        // the one from the lower corner otherwise.
        r = (p.ay > c.y0 && y < p.ay) ? up : down;
        break;
    case 2:
        l = (p.ay < c.y1 && y > p.ay) ? down : up;
        r = y < c.y0 ? up : (y > c.y1 ? down : float(c.x1));
        break;
    default:
        l = up;
        r = down;
        break;
    }
}

void PyramidArea(const TLiftRun& run, const TPyramid& p, int32_t& yFirst, int32_t& yEnd, int32_t& xFirst, int32_t& xEnd)
{
    const TCell& c = p.cell;
    // The cell and the tip together enclose the pyramid; the + 1 takes in the last row. Off the
    // clip the end can fall to or below the start, and callers must treat that as empty.
    yFirst = std::max(run.clip.top, std::min(c.y0, p.ay));
    yEnd = std::min(run.clip.endY, std::max(c.y1, p.ay) + 1);
    xFirst = std::max(run.clip.left, std::min(c.x0, p.ax));
    xEnd = std::min(run.clip.end, std::max(c.x1, p.ax) + 1);
}

void PaintFlatPyramid(const TLiftRun& run, const TPyramid& p, const TColour& colour)
{
    // Only the top and bottom faces get this lighter colour; the left and right ones keep the
    // cell's mean.
    const auto lidCh = [](int32_t c) { return std::min(255, int32_t(float(c) * kLidShade + 0.5f)); };
    const TColour lid{lidCh(colour.b), lidCh(colour.g), lidCh(colour.r)};
    int32_t yFirst, yEnd, xFirst, xEnd;
    PyramidArea(run, p, yFirst, yEnd, xFirst, xEnd);
    for (int32_t y = yFirst; y < yEnd; ++y) {
        bool active[4];
        float l[4], r[4];
        for (int k = 0; k < 4; ++k) {
            active[k] = p.visible[k] && p.bandTop[k] <= y && y <= p.bandBottom[k];
            // The bounds are set only for active faces, so the tests below check the flag first.
            if (active[k])
                FaceBounds(p, k, y, float(y), l[k], r[k]);
        }
        for (int32_t x = xFirst; x < xEnd; ++x) {
            const float fx = float(x);
            // No early exit: if two faces cover a pixel, the one with the higher number stays. The
            // picture version stops at the first face instead.
            for (int k = 0; k < 4; ++k)
                if (active[k] && l[k] < fx && fx < r[k])
                    SetPixel(*run.work, x, y, (k & 1) != 0 ? lid : colour);
        }
    }
}

// A float held where truncation is safe; NaN goes to the low end.
float Held(float v) { return v > 1.0e9f ? 1.0e9f : (v > -1.0e9f ? v : -1.0e9f); }

TColour PieceSample(const TDib& piece, int32_t m, float tx, float ty)
{
    tx = Held(tx);
    ty = Held(ty);
    int32_t i = int32_t(tx), j = int32_t(ty);
    float fx = tx - float(i), fy = ty - float(j);
    // A position off the picture takes the nearest edge pixel without blending: with m = 16, tx =
    // 20.3 becomes column 15 and fraction 0.
    if (i < 0 || i > m - 1) {
        fx = 0.0f;
        i = i < 0 ? 0 : m - 1;
    }
    if (j < 0 || j > m - 1) {
        fy = 0.0f;
        j = j < 0 ? 0 : m - 1;
    }
    // The last column and row have no next neighbour; its fraction counts as 0.
    const dib_sampler::TInt4 t = dib_sampler::BlendCellLanes(piece.Row(j) + int64_t(i) * 3, piece.stride, i < m - 1,
                                                             j < m - 1, fx, fy, dib_sampler::TEdgeBlend::ZeroFraction);
    return TColour{t[0], t[1], t[2]};
}

// What a face of a pyramid gives a sample row before its columns are known: whether the row
// crosses the face and between which bounds, and for the lids (odd faces) the parts of the
// texture position that depend on the row alone.
struct TFaceRow {
    // The bounds are valid only when this is set.
    bool active = false;
    float l = 0.0f, r = 0.0f;
    float half = 0.0f, mid = 0.0f, rho = 0.0f;  // odd faces
};

// The parts of a wall's (faces 0 and 2) texture position that depend on the sample column alone.
struct TWallColumn {
    float half = 0.0f, mid = 0.0f, rho = 0.0f;
};

// The distinct values among the first `samples` sub-sample offsets, and which one each sample
// takes, so that what depends on one coordinate alone is computed once per distinct offset.
struct TOffsetClasses {
    int32_t count = 0;
    float value[9] = {};
    int32_t of[9] = {};
    TOffsetClasses(const float* offsets, int32_t samples)
    {
        // Offsets are compared for exact equality, so only repeated values share a class. Nine
        // samples on three distinct offsets need three evaluations per column instead of nine. At
        // most nine samples fit.
        for (int32_t s = 0; s < samples; ++s) {
            int32_t c = 0;
            while (c < count && value[c] != offsets[s])
                ++c;
            if (c == count)
                value[count++] = offsets[s];
            of[s] = c;
        }
    }
};

// Paints the faces of a pyramid with the cell's picture, calling put(x, y, bgr) for every pixel
// a face covers (pixels no sample hits are left alone). The face bounds and the one-coordinate
// parts of the texture positions are computed per sample row and per sample column before the
// pixels; the arithmetic per sample is the same as evaluating everything at the sample.
// `walls` is scratch kept by the caller from pyramid to pyramid.
template <class Put>
void PaintPicturePyramid(const TLiftRun& run, const TPyramid& p, const TDib& piece, const TSharedCtx& ctx, bool quality,
                         std::vector<TWallColumn>& walls, Put put)
{
    constexpr int32_t kMaxSamples = 9;
    const int32_t samples = quality ? kMaxSamples : 1;
    const float hm = float(p.m) * 0.5f;
    const float ax = float(p.ax), ay = float(p.ay);
    int32_t yFirst, yEnd, xFirst, xEnd;
    PyramidArea(run, p, yFirst, yEnd, xFirst, xEnd);
    // Leaves before a negative column count could be turned into a size.
    if (yFirst >= yEnd || xFirst >= xEnd)
        return;
    const TOffsetClasses xClasses(ctx.subX.data(), samples);
    const int64_t cols = xEnd - xFirst;
    walls.resize(size_t(int64_t(xClasses.count) * cols * 2));  // every column is written below
    for (int32_t c = 0; c < xClasses.count; ++c)
        for (int32_t x = xFirst; x < xEnd; ++x) {
            const float xs = float(x) + xClasses.value[c];
            for (int k = 0; k < 4; k += 2) {
                // Index order: offset class, then column, then wall, with face 0 in slot 0 and
                // face 2 in slot 1. The lookup in the pixel loop must use the same layout.
                TWallColumn& w = walls[size_t((int64_t(c) * cols + (x - xFirst)) * 2 + k / 2)];
                // Solves the edge equation x = s (ay - y) + ax for y. An upright edge has slope 0
                // and no such solution, so the tip's row is used.
                const float yU = p.s1[k] != 0.0f ? ay - (xs - ax) / p.s1[k] : ay;
                const float yD = p.s2[k] != 0.0f ? ay - (xs - ax) / p.s2[k] : ay;
                w.half = (yD - yU) * 0.5f;
                w.mid = yU + w.half;
                const float dy = w.mid - ay, dx = ax - xs;
                // Distance from the tip as a share of the face's height, times half a cell: 0 at
                // the tip and hm at the middle of the base edge. With m = 16, halfway down the
                // face gives 4.
                w.rho = float(std::sqrt(double(dy * dy + dx * dx))) * p.invHeight[k] * hm;
            }
        }
    for (int32_t y = yFirst; y < yEnd; ++y) {
        TFaceRow faces[kMaxSamples][4];
        for (int32_t s = 0; s < samples; ++s) {
            const float ys = float(y) + ctx.subY[size_t(s)];
            for (int k = 0; k < 4; ++k) {
                TFaceRow& f = faces[s][k];
                // Strict limits at the sample's own height, so a sample exactly on the band's edge
                // belongs to no face.
                f.active = p.visible[k] && float(p.bandTop[k]) < ys && ys < float(p.bandBottom[k]);
                if (!f.active)
                    continue;
                FaceBounds(p, k, y, ys, f.l, f.r);
                if ((k & 1) != 0) {
                    f.half = (f.r - f.l) * 0.5f;
                    f.mid = f.l + f.half;
                    const float dy = ys - ay, dx = ax - f.mid;
                    f.rho = float(std::sqrt(double(dy * dy + dx * dx))) * p.invHeight[k] * hm;
                }
            }
        }
        for (int32_t x = xFirst; x < xEnd; ++x) {
            int32_t sum[3] = {0, 0, 0}, hits = 0;
            float shade = 1.0f;
            for (int32_t s = 0; s < samples; ++s) {
                const float xs = float(x) + ctx.subX[size_t(s)], ys = float(y) + ctx.subY[size_t(s)];
                for (int k = 0; k < 4; ++k) {
                    const TFaceRow& f = faces[s][k];
                    // l < r also keeps f.half above zero for the division below.
                    if (!f.active || !(f.l < f.r && f.l < xs && xs < f.r))
                        continue;
                    float tx, ty;
                    if ((k & 1) != 0) {
                        // The offset from the middle runs from -1 to 1 and is spread over rho, so
                        // the face shows a triangle of the picture: the centre at the tip, a whole
                        // side at the base.
                        tx = (xs - f.mid) / f.half * f.rho + hm;
                        // The top face reaches up to the picture's row 0 and the bottom face down
                        // to its last row, so each face carries the part of the picture that lies
                        // on its side.
                        ty = k == 3 ? hm + f.rho : hm - f.rho;
                        shade = kLidShade;
                    } else {
                        const TWallColumn& w =
                            walls[size_t((int64_t(xClasses.of[s]) * cols + (x - xFirst)) * 2 + k / 2)];
                        ty = w.half > 0.0f ? (ys - w.mid) / w.half * w.rho + hm : kNoHalf + hm;
                        tx = k == 2 ? hm + w.rho : hm - w.rho;
                        shade = 1.0f;
                    }
                    const TColour c = PieceSample(piece, p.m, tx, ty);
                    sum[0] += c.b;
                    sum[1] += c.g;
                    sum[2] += c.r;
                    ++hits;
                    // A sample takes one face, the first that covers it, so hits cannot exceed the
                    // number of samples.
                    break;
                }
            }
            if (hits == 0)
                continue;
            const float w = hits > 1 ? ctx.recip[size_t(hits)] : 1.0f;
            uint8_t bgr[3];
            for (int k = 0; k < 3; ++k) {
                const float v = float(sum[k]) * w * shade;
                bgr[k] = uint8_t(std::min(255, int32_t(v)));
            }
            put(x, y, bgr);
        }
    }
}

// The pixels one pyramid paints, kept until the pyramids before it are drawn: a rectangle of
// 0 (untouched) or kPainted | B | G << 8 | R << 16.
struct TPyramidPatch {
    // Lies above the three colour bytes, so a painted black pixel differs from an untouched one.
    static constexpr uint32_t kPainted = 1u << 24;
    int32_t x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<uint32_t> pixels;
    std::vector<TWallColumn> walls;  // the painter's scratch, kept for the next pyramid of this slot

    void Paint(const TLiftRun& run, const TPyramid& p, const TDib& piece, const TSharedCtx& ctx, bool quality)
    {
        int32_t yEnd, xEnd;
        // The painter finds its area with the same call, so its positions all fall into this
        // rectangle.
        PyramidArea(run, p, y0, yEnd, x0, xEnd);
        w = std::max(0, xEnd - x0);
        h = std::max(0, yEnd - y0);
        // Clears what the previous pyramid of this slot left. This and the painter's scratch can
        // run out of memory; DrawLift4 catches that.
        pixels.assign(size_t(int64_t(w) * h), 0u);
        PaintPicturePyramid(run, p, piece, ctx, quality, walls, [&](int32_t x, int32_t y, const uint8_t bgr[3]) {
            pixels[size_t(int64_t(y - y0) * w + (x - x0))] =
                kPainted | uint32_t(bgr[0]) | uint32_t(bgr[1]) << 8 | uint32_t(bgr[2]) << 16;
        });
    }

    void DrawInto(TDib& work) const
    {
        for (int32_t r = 0; r < h; ++r) {
            const uint32_t* in = pixels.data() + int64_t(r) * w;
            uint8_t* out = PixelOf(work, x0, y0 + r);
            for (int32_t c = 0; c < w; ++c)
                if ((in[c] & kPainted) != 0) {
                    out[3 * c] = uint8_t(in[c]);
                    out[3 * c + 1] = uint8_t(in[c] >> 8);
                    out[3 * c + 2] = uint8_t(in[c] >> 16);
                }
        }
    }
};

void CreasePyramid(LiftTool& tool, const TPyramid& p)
{
    // Neighbouring faces share the edge from corner to tip. The marks see to it that it is drawn
    // once, as a second soft pass would darken it further. A base edge belongs to one face and
    // needs no mark.
    bool marked[4] = {false, false, false, false};
    for (int k = 0; k < 4; ++k) {
        if (!p.visible[k])
            continue;
        const int a = (k + 3) % 4;
        if (!marked[k]) {
            Crease(tool, p.kx[k], p.ky[k], p.ax, p.ay);
            marked[k] = true;
        }
        if (!marked[a]) {
            Crease(tool, p.kx[a], p.ky[a], p.ax, p.ay);
            marked[a] = true;
        }
        Crease(tool, p.kx[a], p.ky[a], p.kx[k], p.ky[k]);
    }
}

// The frame of the four cell renderers: start, rectangle, brightness pass and scale.
bool StartCells(LiftTool& tool, int variant, TLiftRun& run, TCells& cells)
{
    // StartLift has already put the snapshot into the work picture, so if a later check fails the
    // frame shows the plain picture.
    if (!StartLift(tool, run) || !tool.ctx)
        return false;
    const int32_t m = tool.liftStrength;
    if (m < 1 || (variant == 3 && m < 2))
        return false;
    if (!PlaceRun(tool, run, m))
        return false;
    if (!MeasureCells(run, m, variant == 1 || variant == 3, cells))
        return false;
    BrightnessRange(cells, run);
    // With equal brightness everywhere the lift is 0 whatever the scale, so 1 serves and the
    // division by the range is avoided.
    if (run.bmax > run.bmin) {
        const float range = float(run.bmax - run.bmin);
        if (variant <= 2)
            run.scale = float(tool.liftSize2) * kBoxScale / range;
        else
            run.scale = float(std::sqrt(double(int64_t(m) * tool.liftSize2))) * kPyramidScale / range;
    } else {
        run.scale = 1.0f;
    }
    return true;
}

bool MakePiece(TDib& piece, int32_t m) { return piece.Create(m, m, 0, 0); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lines

void DrawLiftStreak(TDib& work, const TFootprint& clipIn, int32_t x, int32_t y, int32_t toX, int32_t toY,
                    const TColour& colour, bool soft)
{
    // Keeps every write inside `work` even if the given clip is larger than the picture.
    const TFootprint clip = ClipFootprint(clipIn, 0, work.width, 0, work.height);
    const auto put = [&](int32_t px, int32_t py) {
        if (InClip(clip, px, py))
            SetPixel(work, px, py, colour);
    };
    // Level, upright and diagonal lines meet pixel centres exactly and need no softening.
    if (StraightLine(x, y, toX, toY, put))
        return;
    if (soft) {
        FractionWalk(x, y, toX, toY, [&](int32_t px, int32_t py, int32_t nx, int32_t ny, float acc) {
            if (!InClip(clip, px, py))
                return;
            // Pixel and neighbour share the colour: at fraction 0.25 the neighbour takes a quarter
            // and the pixel three quarters.
            if (InClip(clip, nx, ny))
                BlendPixel(work, nx, ny, colour, acc);
            BlendPixel(work, px, py, colour, 1.0f - acc);
        });
        // The end gets the full colour, whatever fraction the walk finished with.
        put(toX, toY);
        return;
    }
    // Bresenham steps.
    const int32_t adx = std::abs(toX - x), ady = std::abs(toY - y);
    const int32_t sx = x <= toX ? 1 : -1, sy = y <= toY ? 1 : -1;
    const bool xMajor = adx > ady;
    const int32_t n = xMajor ? adx : ady, q = xMajor ? ady : adx;
    // From (0, 0) to (5, 2) n = 5, q = 2 and e starts at -1; the pixels are (1, 0), (2, 1), (3,
    // 1), (4, 2), (5, 2). Whole numbers only, so the walk ends exactly on the target.
    int32_t e = 2 * q - n;
    for (int32_t i = 0; i < n; ++i) {
        if (e >= 0) {
            if (xMajor)
                y += sy;
            else
                x += sx;
            e += 2 * (q - n);
        } else {
            e += 2 * q;
        }
        if (xMajor)
            x += sx;
        else
            y += sy;
        put(x, y);
    }
}

void DrawLiftCrease(TDib& work, const TFootprint& clipIn, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool soft)
{
    if (x1 == x2 && y1 == y2)
        return;
    const TFootprint clip = ClipFootprint(clipIn, 0, work.width, 0, work.height);
    const TColour black{0, 0, 0};
    // Straight creases are solid black in both qualities.
    if (StraightLine(x1, y1, x2, y2, [&](int32_t px, int32_t py) {
            if (InClip(clip, px, py))
                SetPixel(work, px, py, black);
        }))
        return;
    if (soft) {
        const int32_t ex = x2 - x1, ey = y2 - y1;
        const float inv = 1.0f / float(ex * ex + ey * ey);
        // One pixel of margin is enough, as the crease reaches less than one pixel from its line.
        const int32_t xa = std::max(clip.left, std::min(x1, x2) - 1), xb = std::min(clip.end - 1, std::max(x1, x2) + 1);
        const int32_t ya = std::max(clip.top, std::min(y1, y2) - 1), yb = std::min(clip.endY - 1, std::max(y1, y2) + 1);
        for (int32_t y = ya; y <= yb; ++y)
            for (int32_t x = xa; x <= xb; ++x) {
                // The nearest point of the segment as a share of its length. Holding it in 0..1
                // rounds the ends off instead of lengthening the line.
                const float t = std::clamp(float((y - y1) * ey + (x - x1) * ex) * inv, 0.0f, 1.0f);
                const float dx = float(x - x1) - t * float(ex), dy = float(y - y1) - t * float(ey);
                // On the line itself d is 0.7744 and the pixel keeps about 23 percent of its
                // colour; half a pixel away d is 0.5244 and it keeps about 48 percent.
                const float d = kCreaseReach2 - (dx * dx + dy * dy);
                if (d > kCreaseFloor)
                    DarkenPixel(work, x, y, 1.0f - d);
            }
        return;
    }
    FractionWalk(x1, y1, x2, y2, [&](int32_t px, int32_t py, int32_t nx, int32_t ny, float acc) {
        if (!InClip(clip, px, py))
            return;
        // The reverse of the streak's shares, because the factor says what remains: at fraction
        // 0.25 the pixel keeps a quarter and its neighbour three quarters.
        if (InClip(clip, nx, ny))
            DarkenPixel(work, nx, ny, 1.0f - acc);
        DarkenPixel(work, px, py, acc);
    });
}

// ---------------------------------------------------------------------------------------------
// The tool's renderers

bool LiftTool::BlurSource()
{
    if (!canvas || !canvas->snapshot || !canvas->snapshot->HasPixels())
        return false;
    const TDib& snap = *canvas->snapshot;
    // The map is kept between renders. A snapshot of another size makes it useless, since
    // DrawLift0 indexes it by frame rows and mapWidth, so it is computed again.
    if (greyMap.empty() || mapWidth != snap.width || mapHeight != snap.height) {
        greyMap.clear();
        mapWidth = snap.width;
        mapHeight = snap.height;
        rebuild = 1;
    }
    if (rebuild == 0)
        return true;
    if (!BlurredGreyOf(snap, greyMap, blurredMin, blurredMax)) {
        // An empty map together with the set flag makes the next call try again instead of using
        // half-made values.
        greyMap.clear();
        rebuild = 1;
        return false;
    }
    rebuild = 0;
    return true;
}

// Takes its end points from the crease fields that Crease sets just before; the quality chooses
// the soft or the quick line.
void LiftTool::DrawCreaseLine()
{
    const TCanvasGeom* geom = Geom();
    if (!canvas || !canvas->work || !canvas->work->HasPixels() || !geom)
        return;
    DrawLiftCrease(*canvas->work, {geom->clipLeft, geom->clipEndX, geom->clipTop, geom->clipEndY}, creaseX1, creaseY1,
                   creaseX2, creaseY2, quality != 0);
}

void LiftTool::DrawLift0()
{
    TLiftRun run;
    // BlurSource has to succeed first: the range and the streak ends below come from its map.
    if (!StartLift(*this, run) || !BlurSource() || !PlaceRun(*this, run, 0))
        return;
    run.bmin = blurredMin;
    run.bmax = blurredMax;
    run.scale = run.bmax > run.bmin ? float(liftSize2) * kStreakScale / float(run.bmax - run.bmin) : 1.0f;
    const TDib& snap = *run.snap;
    const bool soft = quality != 0;
    // Rows in the order their streaks are drawn.
    std::vector<int32_t> rows;
    // The counter starts at the row number, so the parity of the top row decides which end comes
    // first: top 3 with 4 rows gives 6, 3, 5, 4. Rows outside the clip drop out without changing
    // the order of the rest.
    VisitAlternating(run.top, run.height, run.top, [&](int32_t y) {
        if (y >= run.clip.top && y < run.clip.endY)
            rows.push_back(y);
    });
    const int32_t first = std::max(run.left, run.clip.left);
    const int32_t end = std::min(run.left + run.width, run.clip.end);
    if (rows.empty() || end <= first) {
        // Nothing of the rectangle lies in the clip: the render is complete as it is.
        renderedQuality = quality;
        return;
    }
    // The streak ends of a group of rows are computed on every core (they read only the
    // snapshot's grey map); the streaks are then drawn one after another in their order.
    constexpr int32_t kGroupRows = 64;
    const int64_t cols = end - first;
    std::vector<TLiftEnd> ends;
    try {
        // Holds one group at most, whatever the height of the rectangle. If this fails,
        // renderedQuality keeps its old value because nothing was drawn at the new one.
        ends.resize(size_t(std::min<int64_t>(kGroupRows, int64_t(rows.size())) * cols));
    } catch (const std::bad_alloc&) {
        return;
    }
    for (size_t g = 0; g < rows.size(); g += kGroupRows) {
        const int32_t count = int32_t(std::min<size_t>(kGroupRows, rows.size() - g));
        platform::ParallelRows(0, count, [&](int32_t r0, int32_t r1) {
            for (int32_t r = r0; r < r1; ++r) {
                const int32_t y = rows[g + size_t(r)];
                const uint8_t* grey = greyMap.data() + int64_t(y) * mapWidth;
                TLiftEnd* out = ends.data() + int64_t(r) * cols;
                for (int32_t x = first; x < end; ++x)
                    out[x - first] = LiftEndOf(run, x, y, grey[x]);
            }
        });
        for (int32_t r = 0; r < count; ++r) {
            const int32_t y = rows[g + size_t(r)];
            const uint8_t* src = snap.Row(y);
            const TLiftEnd* rowEnds = ends.data() + int64_t(r) * cols;
            // Walks the full width and skips what lies outside, so the order of the visible
            // streaks does not depend on the clip.
            VisitAlternating(run.left, run.width, run.left, [&](int32_t x) {
                if (x < first || x >= end)
                    return;
                const TLiftEnd e = rowEnds[x - first];
                // A pixel without a push draws nothing.
                if (e.toX == x && e.toY == y)
                    return;
                // The colour comes from the snapshot, not from the work picture, so a streak does
                // not carry on the colour of one drawn before it.
                const TColour c{src[3 * x], src[3 * x + 1], src[3 * x + 2]};
                DrawLiftStreak(*run.work, run.clip, x, y, e.toX, e.toY, c, soft);
            });
        }
    }
    renderedQuality = quality;
}

void LiftTool::DrawLift1()
{
    TLiftRun run;
    TCells cells;
    if (!StartCells(*this, 1, run, cells))
        return;
    VisitCells(cells, [&](int32_t i, int32_t j) {
        // Each box is painted and creased before the next one starts, so a later box also covers
        // the creases of the earlier ones.
        const TBox b = BoxOf(CellAt(run, cells, i, j), cells.m);
        PaintFlatBox(run, b, cells.colour[size_t(int64_t(i) * cells.cols + j)]);
        CreaseBox(*this, b);
    });
}

void LiftTool::DrawLift2()
{
    TLiftRun run;
    TCells cells;
    TDib piece;
    if (!StartCells(*this, 2, run, cells) || !MakePiece(piece, cells.m))
        return;
    VisitCells(cells, [&](int32_t i, int32_t j) {
        const TBox b = BoxOf(CellAt(run, cells, i, j), cells.m);
        // One piece serves all cells in turn: it is filled with the cell's pixels from the
        // snapshot, so boxes already drawn do not show up in it.
        CopyRegionWrapped(*canvas, run.snap, &piece, b.cell.x0, b.cell.y0);
        PaintPictureBox(run, b, piece, *ctx, quality != 0);
        CreaseBox(*this, b);
    });
}

void LiftTool::DrawLift3()
{
    TLiftRun run;
    TCells cells;
    if (!StartCells(*this, 3, run, cells))
        return;
    VisitCells(cells, [&](int32_t i, int32_t j) {
        const TPyramid p = PyramidOf(CellAt(run, cells, i, j), cells.m);
        PaintFlatPyramid(run, p, cells.colour[size_t(int64_t(i) * cells.cols + j)]);
        CreasePyramid(*this, p);
    });
}

void LiftTool::DrawLift4()
{
    TLiftRun run;
    TCells cells;
    if (!StartCells(*this, 4, run, cells))
        return;
    std::vector<TPyramid> pyramids;
    try {
        // Reserving the full number here means that the push_back calls below need no new memory.
        pyramids.reserve(size_t(int64_t(cells.rows) * cells.cols));
    } catch (const std::bad_alloc&) {
        return;
    }
    VisitCells(cells, [&](int32_t i, int32_t j) { pyramids.push_back(PyramidOf(CellAt(run, cells, i, j), cells.m)); });
    // The faces of a group of pyramids are painted on every core (each reads only the snapshot
    // and its own cell's picture); the pyramids and their creases are then drawn one after
    // another in their order, since neighbours overlap.
    constexpr size_t kGroupCells = 256;
    // About 4.2 million pixels; together with the cell limit this bounds the memory that the
    // patches of one group need.
    constexpr int64_t kGroupPixels = int64_t(1) << 22;
    std::vector<TPyramidPatch> patches(kGroupCells);
    const bool fine = quality != 0;
    for (size_t g = 0; g < pyramids.size();) {
        size_t count = 0;
        int64_t pixels = 0;
        // The first pyramid is accepted whatever its size, so every group holds at least one and
        // the outer loop moves on. The pixel limit is tested before adding, so the last one may go
        // beyond it.
        while (g + count < pyramids.size() && count < kGroupCells && (count == 0 || pixels < kGroupPixels)) {
            int32_t yFirst, yEnd, xFirst, xEnd;
            PyramidArea(run, pyramids[g + count], yFirst, yEnd, xFirst, xEnd);
            pixels += int64_t(std::max(0, yEnd - yFirst)) * std::max(0, xEnd - xFirst);
            ++count;
        }
        // Any worker can clear it. A worker reports lack of memory this way and catches the
        // exception itself, so it does not leave the parallel call.
        std::atomic<bool> painted{true};
        platform::ParallelRows(0, int32_t(count), [&](int32_t c0, int32_t c1) {
            // One piece per block of pyramids, since blocks running side by side each need a
            // picture of their own.
            TDib piece;
            if (!MakePiece(piece, cells.m)) {
                painted.store(false);
                return;
            }
            for (int32_t c = c0; c < c1; ++c) {
                const TPyramid& p = pyramids[g + size_t(c)];
                CopyRegionWrapped(*canvas, run.snap, &piece, p.cell.x0, p.cell.y0);
                try {
                    patches[size_t(c)].Paint(run, p, piece, *ctx, fine);
                } catch (const std::bad_alloc&) {
                    painted.store(false);
                    return;
                }
            }
        }, 1);
        // Gives up before this group is drawn; groups drawn earlier stay in the work picture.
        if (!painted.load())
            return;
        for (size_t c = 0; c < count; ++c) {
            // Faces first, then their creases, and only then the next pyramid, which may cover
            // both.
            patches[c].DrawInto(*run.work);
            CreasePyramid(*this, pyramids[g + c]);
        }
        g += count;
    }
}
