/*
 * Draws one pen step as a pull on the picture. The falloff table must be allocated and filled
 * before DrawFalloffPath runs; that function looks up a pixel's distance from the segment in it,
 * turns the entry into a source position and takes the colour there, shifted by TintOf's
 * increments when tinting is on. The steps share their state through the tool: the table, the
 * current segment, the run length and the trail.
 */
#include "kernels/falloff_path.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "kernels/parallel_warp.h"
#include "kernels/path_sampling.h"
#include "kernels/radial_maps.h"
#include "kernels/tool_warp_frame.h"
#include "tools/quo_tool.h"

namespace {

constexpr float kSlopeLimit = 0.8f;
constexpr float kShortDrag = 0.6f;     // the drag grows with the run position at first...
constexpr float kShortDragEnd = 1.6f;  // ...up to 1.6 drag lengths along the run
constexpr float kMinSizeScale = 0.01f;
constexpr float kTintCycle = 333.0f;   // the tint pattern turns every 111 pixels of the run
constexpr float kTintStep = 111.0f;
constexpr int16_t kNoTint = 100;
constexpr float kFarTint = 1.0e6f;  // keeps nine tinted samples within an int

// For these two variants a table entry is a new distance from the path, not a weight, so
// FillFalloffTable skips the slope limit and DrawFalloffPath uses PointBeside instead of
// DragSource.
bool Sideways(int16_t variant) { return variant == 4 || variant == 5; }

// Increments of B, G and R per pixel of colour movement, or none.
struct TTint {
    bool on = false;
    bool limit = false;
    int32_t b = 0, g = 0, r = 0;
};

// In C++ -1 % 3 is -1; the second step makes it 2, so the result can index three increments even
// for a negative pattern.
int32_t Mod3(int32_t v) { return ((v % 3) + 3) % 3; }

// The pattern gives a start and a base, and the run length rotates the increments over B, G and R.
// Pattern 4 at scale 1 and run 250: base 1, q = 1, phase 250 / 111 = 2, q = 3, so B, G, R get 1,
// -1, 1.
TTint TintOf(int16_t mode, int16_t pattern, float runLength, float sizeScale)
{
    TTint t;
    if (mode == 0 || mode == kNoTint)
        return t;
    t.on = true;
    t.limit = mode > kNoTint;
    int32_t base = 0, q = pattern;
    if (pattern >= 6) {
        base = -1;
        q = pattern - 6;
    } else if (pattern >= 3) {
        base = 1;
        q = pattern - 3;
    }
    // Both lengths are held at 1 or more because the phase is taken modulo the one and divided by
    // the other.
    const int32_t cycle = std::max(1, TruncOr(sizeScale * kTintCycle + 0.5f, 1));
    const int32_t step = std::max(1, TruncOr(sizeScale * kTintStep + 0.5f, 1));
    const int32_t phase = TruncOr(runLength + 0.5f, 0) % cycle;
    q += phase / step;
    const int32_t inc[3] = {1, -1, base};
    const int32_t r0 = Mod3(q), r1 = (r0 + 1) % 3, r2 = (r1 + 1) % 3;
    t.b = inc[r0];
    t.g = inc[r1];
    t.r = inc[r2];
    return t;
}

}  // namespace

void FillFalloffTable(float* table, int32_t length, float r, int16_t variant, float dragLength, bool tenthsInDouble)
{
    for (int32_t i = 0; i < length; ++i) {
        const float e = tenthsInDouble ? float(double(i) * 0.1) : float(i) / 10.0f;
        const float d = (r - e) / r;
        float v;
        switch (variant) {
        case 0: v = d / (e * 0.5f + 1.0f); break;
        case 1: v = d / (e + 1.0f); break;
        case 3: v = d; break;
        case 4: {
            // Pulls towards the path: with r = 20 and e = 10 the entry is 0.125 x 20 = 2.5.
            const float u = e / r;
            v = u * u * u * r;
            break;
        }
        case 5: {
            // Mirrors variant 4 outwards: with r = 20 and e = 10 the entry is 20 - 2.5 = 17.5.
            const float u = (r - e) / r;
            v = r - u * u * u * r;
            break;
        }
        case 6: v = float(std::sqrt(double(r * r - e * e))) / r; break;
        default: v = d * d; break;
        }
        table[i] = v;
    }
    if (Sideways(variant))
        return;
    // The cap runs from the far end towards the path, so a lowered entry also limits the one
    // before it. A drag length of 10 allows a rise of 0.08 per entry.
    const float slope = float(double(kSlopeLimit) / double(dragLength));
    for (int32_t i = length - 2; i >= 0; --i)
        if (table[i] > table[i + 1] + slope)
            table[i] = table[i + 1] + slope;
}

// For an even comb the result and `tooth` are in coordinates shifted by half a spacing. Spacing 10
// and v = 12: a = 17, tooth = 20, distance 3. The spacing must not be 0.
float ToothDistance(float v, float spacing, bool even, float& tooth)
{
    const float a = even ? v + spacing * 0.5f : v;
    tooth = float(TruncOr(a / spacing + 0.5f, 0)) * spacing;
    return std::fabs(a - tooth);
}

bool AllocFalloffTable(TQuoTool& tool, int32_t length)
{
    std::free(tool.falloff);
    // Cleared before the new request so that a failure leaves null, which DrawFalloffPath tests.
    // The new entries hold no values until they are filled.
    tool.falloff = nullptr;
    tool.falloff = static_cast<float*>(std::malloc(size_t(std::max(1, length)) * sizeof(float)));
    return tool.falloff != nullptr;
}

void DrawFalloffPath(TQuoTool& tool, const TFalloffPath& pen)
{
    TWarpFrame frame;
    if (!tool.record || !tool.falloff || !WarpFrameOf(tool, frame))
        return;
    if (tool.sizeScale < kMinSizeScale)
        tool.sizeScale = 1.0f;
    const float sizeScale = tool.sizeScale;
    const TPathSeg& seg = tool.curSeg;
    const TTint tint = TintOf(tool.prms.colourMode, tool.prms.option, tool.pathLength, sizeScale);
    const int16_t variant = tool.prms.variant;
    const float dragLength = tool.secondSizeF;
    const bool fromEarlier = tool.brushBuilt != 0;
    const float* table = tool.falloff;
    const int32_t tableLength = pen.tableLength;
    const float spacing = pen.toothSpacing;

    TPathProbe probe = TPathProbe::Around(seg, pen.radius, pen.footTolerance);
    probe.foldAboveTwoPi = pen.foldAboveTwoPi;

    const int32_t ex = TruncOr(seg.endX, tool.lastX), ey = TruncOr(seg.endY, tool.lastY);
    TFootprint fp{std::min(ex, tool.lastX) - pen.margin, std::max(ex, tool.lastX) + pen.margin + 1,
                  std::min(ey, tool.lastY) - pen.margin, std::max(ey, tool.lastY) + pen.margin + 1};
    fp = ClipFootprint(fp, frame.clipLeft, frame.clipEnd, frame.clipTop, frame.clipEndY);
    fp = ClipToPicture(fp, *frame.target);

    auto map = [&](float sx, float sy) -> TSample {
        TPathHit hit;
        if (!probe.Classify(sx, sy, hit))
            return SkippedSample();
        float toothK = 0.0f, j = hit.dist;
        if (spacing > 0.0f)
            j = ToothDistance(hit.dist, spacing, pen.evenTeeth, toothK);
        // Rounds to the nearest tenth of a pixel: 3.27 gives entry 33. An index off the table
        // means weight 0.
        const int32_t i = TruncOr(j * 10.0f + 0.5f, tableLength);
        const float w = (i >= 0 && i < tableLength) ? table[i] : 0.0f;

        float srcX, srcY;
        if (Sideways(variant)) {
            float d = w;
            if (spacing > 0.0f) {
                // Undoes the half-spacing shift, giving the tooth's real distance from the path;
                // the sample then stays on its own side of that tooth.
                const float line = pen.evenTeeth ? toothK - spacing * 0.5f : toothK;
                d = hit.dist < line ? line - w : line + w;
            }
            PointBeside(seg, hit, d, srcX, srcY);
        } else {
            const float u = RunPosition(tool, hit);
            // With a drag length of 50 the limit is 80: at u = 40 the drag is 24 times the weight,
            // from 80 on it is 50 times the weight.
            const float drag = u < kShortDragEnd * dragLength ? w * u * kShortDrag : w * dragLength;
            DragSource(tool, hit, sx, sy, drag, fromEarlier, srcX, srcY);
        }
        TSample out;
        out.kind = TSampleKind::Colour;
        out.colour = LookupSource(frame, srcX, srcY);
        if (tint.on) {
            const float mx = srcX - sx, my = srcY - sy;
            const float moved = float(std::sqrt(double(mx * mx + my * my))) / sizeScale;
            const int32_t k = TruncOr(std::min(moved, kFarTint) + 0.5f, 0);
            out.colour.b += k * tint.b;
            out.colour.g += k * tint.g;
            out.colour.r += k * tint.r;
            if (tint.limit) {
                out.colour.b = ClampByte(out.colour.b);
                out.colour.g = ClampByte(out.colour.g);
                out.colour.r = ClampByte(out.colour.r);
            }
        }
        return out;
    };
    TWrittenPixels written(fp);
    RunWarpRows(frame, fp, tool.quality != 0, map, [&](int32_t x, int32_t y) { written.Mark(x, y); });
    written.LayTrail(tool, *frame.target);

    tool.AddPathSegment();
    tool.PaintTrail(tool.canvas->snapshot.get(), false);
    tool.renderedQuality = tool.quality;
}
