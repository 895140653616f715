// Rumple: crumples the picture with standing sine waves inside a rectangle laid along the
// stroke, optionally lit so that the crumples look embossed. DrawRumpleStep crumples each step
// on top of the picture; DrawRumple crumples one rectangle from the start to the pen, drawn
// again from the snapshot at every step.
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
#include "tools/rumple_tool.h"

namespace {

// Shorter steps are not drawn; the distance keeps growing from the last crumpled point until it
// reaches this.
constexpr float kMinStep = 16.0f;   // DrawRumpleStep
constexpr float kMinReach = 4.0f;   // DrawRumple
constexpr float kShadedDepth = 0.8f;
constexpr float kDisplacementShare = 0.125f;
constexpr float kLightScale = 4.0f;

// Wave numbers in radians per pixel, along and across the stroke, and the height of the waves.
struct TWaves {
    float kAlong = 0.0f, kAcross = 0.0f, amplitude = 0.0f;
};

// Divides by n, s and length, so all three must be above zero; TakeRumpleSizes and the callers'
// minimum lengths see to that. Work is done in double and narrowed at the end.
TWaves WavesOf(int16_t variant, bool stepwise, int32_t n, float s, float length, float depth)
{
    const double nd = n, sd = s, ld = length, dd = depth;
    // The stepwise default pattern needs an even count so that its sine is zero at the far end: n
    // = 3 becomes 4, and the phase at q = length is 4 quarter turns, a full 2 pi.
    const int32_t nEven = n % 2 != 0 ? n + 1 : n;
    TWaves w;
    w.kAcross = float(nd * kHalfPiD / sd);
    if (variant == 2) {
        w.kAlong = float(stepwise ? 2.0 * kPiD * nd / (2.0 * ld) : 2.0 * kPiD * nd / ld);
        w.amplitude = float(sd / 1.6 * dd / ((stepwise ? 4.0 : 2.0) * nd));
    } else if (variant == 1) {
        w.kAlong = float(nd * kHalfPiD / ld);
        // The negative sign turns the displacement round compared with the other variants.
        w.amplitude = float(-dd * ld / nd);
    } else if (stepwise) {
        w.kAlong = float(double(nEven) * kHalfPiD / ld);
        w.amplitude = float(0.9 * dd * ld / nd);
    } else {
        w.kAlong = float(nd * kPiD / ld);
        w.amplitude = float(dd * ld / (2.0 * nd));
    }
    return w;
}

float Sin(float v) { return float(std::sin(double(v))); }
float Cos(float v) { return float(std::cos(double(v))); }

}  // namespace

// The minimums are written back into prms, so later reads such as prms.strength in Crumple see the
// raised values too. Setting brushBuilt keeps the callers from taking the sizes again during the
// stroke.
void RumpleTool::TakeRumpleSizes()
{
    prms.size = std::max<int16_t>(prms.size, 2);
    prms.size2 = std::max<int16_t>(prms.size2, 2);
    prms.strength = std::max<int16_t>(prms.strength, 1);
    brushSize = prms.size;
    brushSizeF = float(prms.size);
    brushBuilt = 1;
}

// Renders the rectangle reaching `length` to both sides of (ox, oy) along the stroke and the brush
// size to both sides across it. `source` must not be the picture being written, because displaced
// lookups would then read pixels already changed.
void RumpleTool::Crumple(const TDib& source, float ox, float oy, int32_t footX, int32_t footY, float length,
                         bool stepwise)
{
    TWarpFrame frame;
    if (!WarpFrameOf(*this, frame))
        return;
    frame.source = &source;
    const float x = float(curPt.x), y = float(curPt.y);
    const float dir = TravelDirection(ox, oy, x, y);
    PrevDirection() = dir;
    const float sinD = Sin(dir), cosD = Cos(dir);
    const float s = brushSizeF;
    const int32_t half = length > s ? TruncOr(length + 0.5f, 0) : brushSize;
    // Half the diagonal of the rectangle, so the square around the start holds it at any angle:
    // length 40 and size 30 give 50.
    const int32_t reach =
        TruncOr(float(std::sqrt(double(half) * double(half) + double(brushSize) * double(brushSize))), 0);
    const TFootprint fp = ClipFootprint({footX - reach, footX + reach, footY - reach, footY + reach}, frame.clipLeft,
                                        frame.clipEnd, frame.clipTop, frame.clipEndY);

    const int32_t n = prms.strength;
    const bool even = n % 2 == 0;
    // For an even n the shift adds a quarter turn across, so the cosine is zero at the sides as it
    // is for an odd n. With s = 40 and n = 2 the phase at p = 40 is 60 x pi / 40 = 1.5 pi. The
    // displacement thus fades to nothing at the border and leaves no seam.
    const float phaseAcross = even ? s / float(n) : 0.0f;
    const float phaseAlong = even ? length / float(n) : 0.0f;
    const int16_t variant = prms.variant;
    TWaves waves = WavesOf(variant, stepwise, n, s, length, float(prms.size2));
    const bool shading = prms.As<TRumplePrms>().shading != 0;
    if (shading)
        waves.amplitude *= kShadedDepth;
    secondSizeF = waves.amplitude;
    const float a8 = waves.amplitude * kDisplacementShare;
    const float light = kLightScale * lightFactor;
    const bool alongShifted = !stepwise || variant == 1;

    // The waves form a height cos²(u) sin²(v), or cos²(u) cos²(v) for variant 1. c and g are its
    // slopes across and along the stroke, scaled by a8, and the source position is the sample's
    // place moved against them.
    auto map = [&](float sx, float sy) -> TSample {
        const float dx = sx - ox, dy = oy - sy;
        const float r = float(std::sqrt(double(dx * dx + dy * dy)));
        float rel = PolarAngle(dx, dy) - dir;
        if (rel < 0.0f)
            rel += kTwoPi;
        float p = Sin(rel) * r, q = Cos(rel) * r;
        // The signs are noted before the absolute values are taken: the pattern is mirrored about
        // the start point, so its slopes change sign on the other side.
        const bool pNegative = p < 0.0f, qNegative = q < 0.0f;
        p = std::fabs(p);
        q = std::fabs(q);
        if (!(q <= length && p <= s))
            return OwnSample();
        const float u = (p + phaseAcross) * waves.kAcross;
        const float cu = Cos(u);
        const float w = cu * cu * waves.kAlong;
        const float v = (alongShifted ? q + phaseAlong : q) * waves.kAlong;
        float t, e;
        if (variant == 1) {
            t = Cos(v);
            e = -Sin(2.0f * v) * w;
        } else {
            t = Sin(v);
            e = Sin(2.0f * v) * w;
        }
        float c = -Sin(2.0f * u) * t * t * waves.kAcross * a8;
        if (pNegative)
            c = -c;
        float g = e * a8;
        if (qNegative)
            g = -g;
        // Turns the offsets back into picture axes, where y runs downwards: with dir 0, c 2 and g
        // 3 the source lies 3 to the left and 2 below.
        const float srcX = sx + c * sinD - g * cosD;
        const float srcY = sy + c * cosD + g * sinD;
        if (!shading)
            return SourceSample(srcX, srcY);
        // Shading changes the colour after the lookup, so the sample is read here instead of
        // handing back a position.
        TSample out;
        out.kind = TSampleKind::Colour;
        bool background = false;
        out.colour = LookupSource(frame, srcX, srcY, &background);
        if (!background) {
            // The displacement itself serves as the light: offsets of 3 and 2 with light 4 add 20
            // levels. Background colour is left unlit.
            const int32_t add = TruncOr(std::clamp(((srcX - sx) + (srcY - sy)) * light, -1000.0f, 1000.0f), 0);
            out.colour.b = ClampByte(out.colour.b + add);
            out.colour.g = ClampByte(out.colour.g + add);
            out.colour.r = ClampByte(out.colour.r + add);
        }
        return out;
    };
    RunWarpRows(frame, fp, quality != 0, map);
}

void RumpleTool::DrawRumpleStep()
{
    if (!canvas || !canvas->work || !record)
        return;
    const float ox = float(lastX), oy = float(lastY);
    const float length = Distance(ox, oy, curPt.x, curPt.y);
    if (length < kMinStep) {
        // Only the stroke's first point is kept of a run of short steps.
        if (brushBuilt == 0) {
            TakeRumpleSizes();
            AddStrokePoint(record, curPt, TicksOf(ctx));
        }
        // lastX and lastY stay where they are, so the next call measures from the same point.
        return;
    }
    if (brushBuilt == 0)
        TakeRumpleSizes();
    // Every pixel of the step is computed from the picture as it was before the step.
    TDib before;
    // If the copy fails the step is dropped without moving lastX and lastY, and the next call
    // covers the stretch again.
    if (!before.CopyFrom(*canvas->work))
        return;
    Crumple(before, ox, oy, lastX, lastY, length, true);
    lastX = curPt.x;
    lastY = curPt.y;
    AddStrokePoint(record, curPt, TicksOf(ctx));
    renderedQuality = quality;
}

void RumpleTool::DrawRumple()
{
    if (!canvas || !canvas->work || !canvas->snapshot || !record)
        return;
    const float length = Distance(brushCx, brushCy, curPt.x, curPt.y);
    if (length < kMinReach)
        return;
    if (brushBuilt == 0)
        TakeRumpleSizes();
    // Restoring the snapshot removes the rectangle of the previous step. The size check comes
    // first so that a snapshot that does not fit never overwrites the picture.
    if (!SnapshotFitsFrame() || !canvas->work->CopyFrom(*canvas->snapshot))
        return;
    // The footprint is centred on prms.x and prms.y but the waves start at brushCx and brushCy;
    // both must name the same point or part of the rectangle can be cut off.
    Crumple(*canvas->snapshot, brushCx, brushCy, prms.x, prms.y, length, false);
    lastX = curPt.x;
    lastY = curPt.y;
    AddStrokePoint(record, curPt, TicksOf(ctx));
    renderedQuality = quality;
}
