// Contort: four ways of deforming the picture along a stroke. Variant 0 bends a curved band
// through the start point about a centre ahead of it; variant 1 drags the picture along the
// path; variant 2 pushes a band round the line from the start to the pen along that line;
// variant 3 pushes the picture forward round each step's end, on top of what is drawn.
#include <algorithm>
#include <cmath>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/history_records.h"
#include "engine/shared_ctx.h"
#include "kernels/parallel_warp.h"
#include "kernels/path_sampling.h"
#include "kernels/radial_maps.h"
#include "kernels/tool_warp_frame.h"
#include "platform/math_consts.h"
#include "tools/contort_tool.h"

namespace {

constexpr float kMinPathStep = 6.0f;
constexpr float kMinPushStep = 8.0f;
constexpr float kBendPercent = 100.0f;
constexpr float kBandPercent = 125.5f;
// Keeps the ring's centre out of the band: at bend 1 the radius is still 1.1 times the brush size,
// so the inner edge stays above zero.
constexpr double kRingWidening = 1.1;
// Keeps the band from vanishing while the pen is still at the start point.
constexpr float kMinTurn = 0.01f;
constexpr float kFootTolerance = 0.01f;
constexpr double kPaintDelayFactor = 3.3;
constexpr double kDragShare = 0.6;
constexpr double kDegToRadD = kPiD / 180.0;

// Expects an angle within one turn of the range. Exactly two pi becomes 0 here.
float WrapTurn(float a)
{
    if (a >= kTwoPi)
        a -= kTwoPi;
    if (a < 0.0f)
        a += kTwoPi;
    return a;
}

// |a - b| folded into [0, pi].
float FoldedDifference(float a, float b)
{
    // Both angles must lie within one turn: 6.0 and 0.2 differ by 5.8, which folds to about 0.48.
    float v = std::fabs(a - b);
    if (v > kPi)
        v = kTwoPi - v;
    return v;
}

// The square of half size `half` round (cx, cy), clipped.
TFootprint SquareAround(int32_t cx, int32_t cy, float half, const TWarpFrame& f)
{
    const int32_t h = TruncOr(half + 0.5f, 0);
    return ClipFootprint({cx - h, cx + h, cy - h, cy + h}, f.clipLeft, f.clipEnd, f.clipTop, f.clipEndY);
}

}  // namespace

// Splits the brush size into a core of full effect and a falloff round it: size 80 at strength 25
// gives 20 and 60. The floor of 1 keeps falloffWidth usable as a divisor, even at strength 100.
// The divisor sets the scale of bend, which differs for variant 2.
void ContortTool::TakeContortSizes(float bendDivisor)
{
    brushSize = prms.size;
    brushSizeF = float(prms.size);
    const float s = brushSizeF;
    bend = float(prms.size2) / bendDivisor;
    plateau = std::max(1.0f, float(prms.strength) / 100.0f * s);
    falloffWidth = std::max(1.0f, s - plateau);
}

// Must come after the drawing, because the variants measure the step from lastX and lastY.
void ContortTool::RecordContortStep()
{
    lastX = curPt.x;
    lastY = curPt.y;
    if (record)
        AddStrokePoint(record, curPt, TicksOf(ctx));
}

// Each step starts again from the snapshot, so the bend follows the pen's present distance from
// the start and does not pile up. The first step fixes the ring and its centre; later ones change
// just the amount and side of the turn.
void ContortTool::DrawContort0()
{
    if (!canvas || !canvas->snapshot || !SnapshotFitsFrame())
        return;
    const float x = float(curPt.x), y = float(curPt.y);
    if (brushBuilt == 0) {
        const float u = TravelDirection(x, y, float(lastX), float(lastY));
        TakeContortSizes(kBendPercent);
        PrevDirection() = u;
        // Bend 0.5 and size 40 give 1.6 * 40 = 64. The start point lies on this ring, at angle u
        // seen from the centre.
        ringRadius = std::max(1.0f, float((1.0 - double(bend) + kRingWidening) * double(brushSizeF)));
        bendX = startXF - float(std::cos(double(u))) * ringRadius;
        bendY = startYF + float(std::sin(double(u))) * ringRadius;
        brushBuilt = 1;
    }
    canvas->work->CopyFrom(*canvas->snapshot);
    TWarpFrame frame;
    if (!WarpFrameOf(*this, frame))
        return;

    // The longer axis of the pen's offset decides both the amount and, by its sign, the side of
    // the bend.
    const float dy0 = startYF - y, dx0 = startXF - x;
    const float shift = std::fabs(dy0) > std::fabs(dx0) ? dy0 : dx0;
    const float sigma = shift < 0.0f ? 1.0f : -1.0f;
    // The offset counts as degrees: bend 0.5 and 60 pixels give 30 degrees. The band reaches twice
    // that far to either side of the start point.
    const float turn = std::clamp(float(double(bend) * double(std::fabs(shift)) * kDegToRadD), kMinTurn, kHalfPi);
    const float s = brushSizeF, k = ringRadius;
    const float inner = k - s, outer = k + s;
    const float cx = bendX, cy = bendY, u = PrevDirection();
    const float w = plateau, fw = falloffWidth;

    auto map = [&](float sx, float sy) -> TSample {
        const float dx = sx - cx, dy = cy - sy;
        const float d2 = dx * dx + dy * dy;
        float v = PolarAngle(dx, dy) - u;
        if (v < 0.0f)
            v += kTwoPi;
        float tau = 1.0f;
        // Folds the angle from the start point into a half turn and keeps the side in tau.
        if (v > kPi) {
            v = kTwoPi - v;
            tau = -1.0f;
        }
        if (!(2.0f * turn > v && inner * inner < d2 && d2 < outer * outer))
            return OwnSample();
        const float e = std::fabs(float(std::sqrt(double(d2))) - k);
        const float weight = e <= w ? 1.0f : 1.0f - ((e - w) / fw) * ((e - w) / fw);
        // Both sides begin at -turn beside the start point and reach 0 at 2 * turn, so the picture
        // joins up at the middle and at the ends. The side picked by sigma eases off at once, the
        // other holds the full turn up to v = turn.
        float rho;
        if (tau == sigma)
            rho = v / 2.0f - turn;
        else
            rho = v > turn ? v - 2.0f * turn : -turn;
        // The weight counts twice, which steepens the falloff: a weight of 0.75 leaves about 0.56
        // of the turn.
        const float p = weight * rho * weight * sigma;
        const float c = float(std::cos(double(p))), sn = float(std::sin(double(p)));
        return SourceSample(cx + c * dx + sn * dy, cy + sn * dx - c * dy);
    };
    RunWarpRows(frame, SquareAround(TruncOr(cx, 0), TruncOr(cy, 0), outer, frame), quality != 0, map);
    RecordContortStep();
}

// Adds each step to what is already drawn. Moves under 6 pixels return before anything is
// recorded, so lastX and lastY stay put and short moves add up until the pen is far enough away.
void ContortTool::DrawContort1()
{
    if (!canvas || !canvas->snapshot)
        return;
    const int32_t x = curPt.x, y = curPt.y;
    if (Distance(float(lastX), float(lastY), x, y) < kMinPathStep)
        return;
    TWarpFrame frame;
    if (!WarpFrameOf(*this, frame))
        return;
    if (!BuildPathSegment(x, y, brushSizeF, TPathStyle::Comb))
        return;
    if (brushBuilt == 0) {
        // Set up on the first step that gets this far. Size 40 and bend 0.5 give a push of 20 and
        // a paint delay of 66; reach below is then 12.
        TakeContortSizes(kBendPercent);
        PaintDelay() = float(double(bend * brushSizeF) * kPaintDelayFactor);
        secondSizeF = std::max(1.0f, bend * brushSizeF);
    }
    const float s = brushSizeF;
    const float push = secondSizeF;
    const float reach = float(double(push) * kDragShare);
    const int32_t h = TruncOr(reach + 0.5f, 0);
    const int32_t size = brushSize;
    const TPathSeg& seg = curSeg;
    const float length = seg.length;

    TPathProbe probe;
    probe.seg = &seg;
    probe.radius = s;
    probe.offsetPerRadius = true;
    TFootprint fp;
    // The box and the probe window are widened by the reach on the pen's side alone, since the
    // drag runs on past the step's end. From x = 100 to 130 with size 40 and reach 12, the box
    // spans 60 to 183.
    if (lastX > x) {
        fp.left = x - size - h;
        fp.end = lastX + size + 1;
        probe.winLeft = float(x) - kFootTolerance - reach;
        probe.winRight = float(lastX) + kFootTolerance;
    } else {
        fp.left = lastX - size;
        fp.end = x + size + h + 1;
        probe.winLeft = float(lastX) - kFootTolerance;
        probe.winRight = float(x) + kFootTolerance + reach;
    }
    if (lastY > y) {
        fp.top = y - size - h;
        fp.endY = lastY + size + 1;
        probe.winTop = float(y) - kFootTolerance - reach;
        probe.winBottom = float(lastY) + kFootTolerance;
    } else {
        fp.top = lastY - size;
        fp.endY = y + size + h + 1;
        probe.winTop = float(lastY) - kFootTolerance;
        probe.winBottom = float(y) + kFootTolerance + reach;
    }
    fp = ClipFootprint(fp, frame.clipLeft, frame.clipEnd, frame.clipTop, frame.clipEndY);
    fp = ClipToPicture(fp, *frame.target);
    const float w = plateau, fw = falloffWidth;
    const bool fromEarlier = brushBuilt != 0;

    auto map = [&](float sx, float sy) -> TSample {
        TPathHit hit;
        if (!probe.Classify(sx, sy, hit))
            return SkippedSample();
        float g = 1.0f;
        if (hit.dist > w) {
            // Squared cosine: 1 at the edge of the core, 0.5 halfway through the falloff and 0 at
            // its outer end.
            const float c = float(std::cos(double((hit.dist - w) / fw * kHalfPi)));
            g = c * c;
        }
        if (!hit.corner) {
            const float ax = hit.footX - seg.startX, ay = hit.footY - seg.startY;
            const float along = float(std::sqrt(double(ax * ax + ay * ay)));
            // Past the step's end the drag fades out over the reach: with a reach of 12, 3 pixels
            // beyond leaves three quarters.
            if (along > length)
                g *= 1.0f - (along - length) / reach;
        }
        const float p = RunPosition(*this, hit);
        // Builds the drag up from the start of the run. With push 20, reach 12 and g = 1, p = 10
        // drags by 6 and p = 31 by 18.6; from 32 on it is the full 20.
        const float m = p < push + reach ? p * g * (reach / push) : g * push;
        float srcX, srcY;
        DragSource(*this, hit, sx, sy, m, fromEarlier, srcX, srcY);
        return SourceSample(srcX, srcY);
    };
    TWrittenPixels written(fp);
    RunWarpRows(frame, fp, quality != 0, map, [&](int32_t px, int32_t py) { written.Mark(px, py); });
    written.LayTrail(*this, *frame.target);

    PrevDirection() = seg.direction;
    // Set at the end, so a step that returned early leaves the setup to be done again, and
    // fromEarlier is false for the first step drawn.
    brushBuilt = 1;
    RecordContortStep();
    AddPathSegment();
    PaintTrail(canvas->snapshot.get(), false);
}

void ContortTool::DrawContort2()
{
    if (!canvas || !canvas->snapshot || !SnapshotFitsFrame())
        return;
    const int32_t x = curPt.x, y = curPt.y;
    float reachNow;
    // A reference into curSeg, so the direction found on the first step lasts for the rest of the
    // stroke.
    float& u = curSeg.direction;
    if (brushBuilt == 0) {
        reachNow = Distance(float(lastX), float(lastY), x, y);
        if (reachNow < kMinPathStep)
            return;
        u = TravelDirection(float(x), float(y), float(lastX), float(lastY));
        PrevDirection() = u;
        TakeContortSizes(kBandPercent);
        // Replaces the core width that TakeContortSizes took from the strength, while falloffWidth
        // keeps its value from there. Size 80, strength 25 and size2 100 give a plateau of about
        // 63.7 and a ringRadius of about 123.7.
        plateau = brushSizeF * bend;
        ringRadius = std::max(1.0f, falloffWidth + plateau);
        brushBuilt = 1;
    } else {
        const float a = TravelDirection(float(x), float(y), startXF, startYF);
        // The line keeps its first direction. When the pen crosses to the other side of the start
        // point, u is just turned round by half a turn.
        if (FoldedDifference(a, u) > kHalfPi)
            u = WrapTurn(u + kPi);
        reachNow = Distance(startXF, startYF, x, y);
    }
    canvas->work->CopyFrom(*canvas->snapshot);
    TWarpFrame frame;
    if (!WarpFrameOf(*this, frame))
        return;

    const float p0 = std::max(1.0f, reachNow);
    const float q0 = ringRadius + p0;
    const float wb = plateau, fw = falloffWidth;
    const float cu = float(std::cos(double(u))), su = float(std::sin(double(u)));
    const float dir = u;

    auto map = [&](float sx, float sy) -> TSample {
        const float dx = startXF - sx, dy = sy - startYF;
        const float r = float(std::sqrt(double(dx * dx + dy * dy)));
        const float v = FoldedDifference(PolarAngle(dx, dy), dir);
        float disp;
        // Pixels behind the start point. The shift shrinks from half of p0 at the start to nothing
        // at p0 behind it, and meets the other branch at p = 0, where both give -p0 / 2.
        if (v > kHalfPi) {
            const float p = float(std::sin(double(v - kHalfPi))) * r;
            const float q = float(std::cos(double(v - kHalfPi))) * r;
            if (!(p0 > p && q0 > q))
                return OwnSample();
            disp = float(std::sin(double(1.0f - q / q0))) * (-(p0 - p) / 2.0f);
        } else {
            const float p = float(std::cos(double(v))) * r;
            const float q = float(std::sin(double(v))) * r;
            if (!(q0 > p && q0 > q))
                return OwnSample();
            const float f = float(std::sin(double(1.0f - q / q0)));
            // Up to the pen the shift grows to p0, holds for the width of wb beyond it, then runs
            // down to 0 at q0. The pieces meet at p = p0 and at e = wb, so no seam shows.
            if (p > p0) {
                const float e = p - p0;
                disp = e > wb ? f * ((e - wb) / fw * (q0 - wb) + wb - p) : f * -p0;
            } else {
                disp = f * (-(p + p0) / 2.0f);
            }
        }
        // disp is negative, so the pixel reads from nearer the start and the picture moves towards
        // the pen. On the line f is sin(1), about 0.84: at the pen, 50 pixels out, the source lies
        // about 42 back.
        return SourceSample(sx - cu * disp, sy + su * disp);
    };
    // Half the diagonal of the band's square, so the box holds the band whatever its direction.
    const float half = float(std::sqrt(double(2.0f * q0 * q0)));
    RunWarpRows(frame, SquareAround(startX, startY, half, frame), quality != 0, map);
    RecordContortStep();
}

// Builds on the current picture. Moves under 8 pixels are not recorded, so they add up until the
// next one long enough to draw.
void ContortTool::DrawContort3()
{
    if (!canvas || !canvas->snapshot)
        return;
    const int32_t x = curPt.x, y = curPt.y;
    const float length = Distance(float(lastX), float(lastY), x, y);
    if (length < kMinPushStep)
        return;
    if (brushBuilt == 0) {
        TakeContortSizes(kBendPercent);
        brushBuilt = 1;
    }
    TWarpFrame frame;
    if (!WarpFrameOf(*this, frame))
        return;
    // The push reads the picture as it was before this step.
    TDib before;
    if (!before.CopyFrom(*canvas->work))
        return;
    frame.source = &before;

    TPathSeg& seg = curSeg;
    seg.direction = TravelDirection(float(lastX), float(lastY), float(x), float(y));
    seg.SetLine(lastX, lastY, x, y, 99999.0f, 0.0001f);
    const float s = brushSizeF;
    // The step's share in each axis, scaled by bend: 30 right and 40 down at bend 0.5 give 15 and
    // 20. The effect ends at twice these distances from the pen.
    const float dxMax = std::fabs(seg.cosDir) * length * bend;
    const float dyMax = std::fabs(seg.sinDir) * length * bend;
    const int32_t hx = TruncOr(std::fabs(seg.sinDir) * s + 2.0f * dxMax + 0.5f, 0);
    const int32_t hy = TruncOr(std::fabs(seg.cosDir) * s + 2.0f * dyMax + 0.5f, 0);
    const TFootprint fp =
        ClipFootprint({x - hx, x + hx + 1, y - hy, y + hy + 1}, frame.clipLeft, frame.clipEnd, frame.clipTop, frame.clipEndY);
    const float signX = x >= lastX ? 1.0f : -1.0f;
    const float signY = y >= lastY ? 1.0f : -1.0f;
    const float fx0 = float(x), fy0 = float(y);
    const float w = plateau, fw = falloffWidth;

    // Shift along one axis for an offset a from the pen. With d = 15, 10 behind gives 10, 10 ahead
    // gives the full 15 and 25 ahead gives 5; at 2 * d on either side it reaches 0.
    auto push = [](float a, float d, float sign) {
        if (a * sign < 0.0f)
            return d - std::fabs(a) / 2.0f;
        return std::fabs(a) > d ? 2.0f * d - std::fabs(a) : d;
    };
    auto map = [&](float sx, float sy) -> TSample {
        float fx, fy;
        // Foot of the pixel on the stroke's line. Upright and level lines go apart because the
        // general formula needs both the slope and its inverse. The line is kept with y upwards,
        // hence the minus sign.
        if (seg.vertical) {
            fx = fx0;
            fy = sy;
        } else if (seg.horizontal) {
            fx = sx;
            fy = fy0;
        } else {
            fx = (sx * seg.invSlope - sy - seg.intercept) * seg.invSlopeSum;
            fy = -(seg.slope * fx + seg.intercept);
        }
        const float ex = sx - fx, ey = sy - fy;
        const float d2 = ex * ex + ey * ey;
        if (!(fx >= fx0 - 2.0f * dxMax && fx <= fx0 + 2.0f * dxMax && fy >= fy0 - 2.0f * dyMax &&
              fy <= fy0 + 2.0f * dyMax && d2 < s * s))
            return OwnSample();
        const float d = float(std::sqrt(double(d2)));
        const float f = d <= w ? 1.0f : (fw - (d - w)) / fw;
        const float gx = push(fx - fx0, dxMax, signX);
        const float gy = push(fy - fy0, dyMax, signY);
        return SourceSample(sx - f * gx * signX, sy - f * gy * signY);
    };
    RunWarpRows(frame, fp, quality != 0, map);
    RecordContortStep();
}
