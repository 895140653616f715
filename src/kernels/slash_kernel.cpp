// Slash: cuts into the picture along the stroke. A band round the path tapers to nothing at both
// ends of the run; the cut variants open a coloured gap in it and push the picture to its edges,
// the warp variants fold, pull or swirl the picture across it.
#include <algorithm>
#include <cmath>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "kernels/parallel_warp.h"
#include "kernels/path_sampling.h"
#include "kernels/radial_maps.h"
#include "kernels/tool_warp_frame.h"
#include "platform/math_consts.h"
#include "tools/slash_tool.h"

namespace {

constexpr float kFootTolerance = 0.01f;
constexpr float kTaperExponent = 0.7692308f;  // 1 / 1.3
constexpr float kWaveAlong = 18.849556f;       // 6 pi: waves of the wavy cut per band radius
constexpr float kWaveDepth = 0.06f;
constexpr float kThinCut = 0.001f;
constexpr float kMinBand = 0.002f;
constexpr float kEdgeBlend = 5.0f;  // pixels over which a warp fades into the picture at the band edge
constexpr float kFoldAt = 0.75f;
constexpr float kPullAt = 0.44f;

enum class TFill : uint8_t { Colour, Blend, BlendToEdge };

// Mode 0 is the plain colour and mode 2 the blend to the edge. Every other value, known or not,
// falls to the blend between the two colours.
TFill FillOf(uint8_t mode)
{
    if (mode == 0)
        return TFill::Colour;
    return mode == 2 ? TFill::BlendToEdge : TFill::Blend;
}

// The pixel whose sample position this is (sub-samples lie within a third of it).
int32_t PixelOf(float v) { return TruncOr(std::floor(v + 0.5f), -1); }

}  // namespace

// Draws curSeg alone. The map below turns each sample into a colour, from its distance to the path
// (m) and its place on the whole run (g). It reads pathLength as the length of the run including
// this segment, which DrawStep arranges before the call.
void SlashTool::ApplyWarp()
{
    TWarpFrame frame;
    if (!record || !WarpFrameOf(*this, frame))
        return;
    const TPathSeg& seg = curSeg;
    const float cut = brushSizeF;
    const float band = secondSizeF;
    const float taper = cutLength;
    const float runLength = pathLength;
    const int16_t variant = prms.variant;
    const TFill fill = FillOf(prms.As<TSlashPrms>().fill);
    const bool shading = prms.strength != 0;
    const float shade = shadeScale * spacing;
    const TDib& work = *frame.target;
    const TDib& snap = *frame.source;

    TPathProbe probe = TPathProbe::Around(seg, band, kFootTolerance);
    probe.skipOnRadius = true;
    const int32_t sx0 = TruncOr(seg.startX, 0), sx1 = TruncOr(seg.endX, 0);
    const int32_t sy0 = TruncOr(seg.startY, 0), sy1 = TruncOr(seg.endY, 0);
    const int32_t margin = secondSizeInt;
    // The box round both ends of the segment, grown by the band. The end sides are exclusive: x
    // from 100 to 140 with a margin of 20 gives 79 to 161, so column 160 is the last one visited.
    TFootprint fp{std::min(sx0, sx1) - margin - 1, std::max(sx0, sx1) + margin + 1, std::min(sy0, sy1) - margin - 1,
                  std::max(sy0, sy1) + margin + 1};
    fp = ClipFootprint(fp, frame.clipLeft, frame.clipEnd, frame.clipTop, frame.clipEndY);
    fp = ClipToPicture(fp, work);

    // The Rgb arrays are read back to front, since TColour, like the picture rows, holds blue
    // first.
    const TColour cutColour{firstRgb[2], firstRgb[1], firstRgb[0]};
    const TColour secondColour{secondRgb[2], secondRgb[1], secondRgb[0]};

    // The work pixel at the cut's edge, as drawn so far, or the cut colour where there is none.
    auto edgeColour = [&](const TPathHit& hit, float w) {
        // Reads work and not the snapshot, so the answer depends on which rows are finished. That
        // is why this fill is sent to a different runner at the end of ApplyWarp.
        float ex, ey;
        PointBeside(seg, hit, w, ex, ey);
        int32_t ix = TruncOr(ex, -1), iy = TruncOr(ey, -1);
        if (frame.wrapX)
            ix = int32_t(ReflectOnSpan(float(ix), frame.spanLeft, frame.spanLastX, frame.spanWidth));
        else if (ix < frame.clipLeft || ix > frame.clipLastX)
            return cutColour;
        if (frame.wrapY)
            iy = int32_t(ReflectOnSpan(float(iy), frame.spanTop, frame.spanLastY, frame.spanHeight));
        else if (iy < frame.clipTop || iy > frame.clipLastY)
            return cutColour;
        if (ix < 0 || iy < 0 || ix >= work.width || iy >= work.height)
            return cutColour;
        const uint8_t* p = work.Row(iy) + int64_t(ix) * 3;
        return TColour{p[0], p[1], p[2]};
    };

    auto map = [&](float sx, float sy) -> TSample {
        TPathHit hit;
        if (!probe.Classify(sx, sy, hit))
            return SkippedSample();
        const float m = hit.dist;
        const float g = seg.runBefore + hit.along;
        // The distance along the path to the nearer end of the run, so one formula tapers both the
        // start and the tip.
        const float e = std::min(g, runLength - g);
        float w = cut;
        // With a cut of 10 and a taper of 40, a sample 20 from the end gets a w of about 5.9. A
        // sample beyond either end has a negative e and gets 0. A taper of 0 gives the full cut
        // wherever e is not negative.
        if (!(e >= taper))
            w = e / taper > 0.0f ? float(std::pow(double(e / taper), double(kTaperExponent))) * cut : 0.0f;

        float srcX = sx, srcY = sy;
        bool nearEdge = false;
        float k = 0.0f;
        if (variant < 2) {
            if (variant == 1) {
                // Three waves fit in one band radius, at most 0.06 of the band deep: 3 pixels for
                // a band of 50. arcSign gives the two sides opposite changes, so the cut sways
                // sideways while its width stays about the same. Where w drops below zero no
                // sample is coloured.
                const float v = float(std::sin(double(kWaveAlong / band * g))) * band * kWaveDepth * hit.arcSign;
                w -= v * float(std::cos(double(kTwoPi / band * g)));
            }
            if (m <= w) {
                TSample s;
                s.kind = TSampleKind::Colour;
                if (fill == TFill::Colour) {
                    s.colour = cutColour;
                    return s;
                }
                float t = m / w;
                TColour other = secondColour;
                if (fill == TFill::BlendToEdge) {
                    other = edgeColour(hit, w);
                    // Squaring holds the cut colour longer: halfway out only a quarter of the edge
                    // colour is mixed in.
                    t *= t;
                }
                // On the path of a closed cut m and w are both 0 and t is 0 / 0. Setting it to 0
                // here, before the conversions to int, keeps a NaN out of them and leaves the
                // plain cut colour.
                if (w <= kThinCut)
                    t = 0.0f;
                s.colour.b = int32_t(float(cutColour.b) * (1.0f - t) + float(other.b) * t);
                s.colour.g = int32_t(float(cutColour.g) * (1.0f - t) + float(other.g) * t);
                s.colour.r = int32_t(float(cutColour.r) * (1.0f - t) + float(other.r) * t);
                return s;
            }
            // Stretches what lay between the path and the band edge over the strip from the cut to
            // the band edge. With a band of 30 and w 10, a sample at 20 reads the picture at 15;
            // one at the cut reads the path itself, and at the band edge nothing moves, so no seam
            // shows there.
            PointBeside(seg, hit, (m - w) / (band - w) * band, srcX, srcY);
        } else {
            // The band radius after the taper: with a band of 30 and a cut of 10, a w of 5 gives
            // 15. Samples outside it keep srcX and srcY at their own position.
            const float big = band / cut * w;
            if (!(m > big || big < kMinBand)) {
                const float h = big * 0.5f;
                // q is 1 on the path and at the edge and 0 midway between; u grows from 0 on the
                // path to 1 at the edge. The variants below build their shifts and turns on these
                // two.
                const float q = ((m - h) / h) * ((m - h) / h);
                const float u = (m / big) * (m / big);
                if (big - m < kEdgeBlend) {
                    nearEdge = true;
                    // The share of the warped colour: 0 at the edge, 0.4 two pixels inside, and 1
                    // from five pixels on.
                    k = (big - m) * 0.2f;
                }
                double turn = 0.0;
                float pivotX = hit.corner ? seg.startX : hit.footX;
                float pivotY = hit.corner ? seg.startY : hit.footY;
                switch (variant) {
                case 2: {
                    const float fold = kFoldAt * big;
                    // Two curves that meet at h. With big 40 the fold is 30: a sample at 10 reads
                    // 7.5, at 20 reads 30, at 30 reads 32.5, and at 40 reads 40, so the picture
                    // joins up again at the edge.
                    const float d = m < h ? (m / h) * (m / h) * fold : (big - fold) * q + fold;
                    PointBeside(seg, hit, d, srcX, srcY);
                    break;
                }
                // With big 40 a sample at 20 reads 4.4. At the edge it would read 17.6, a jump
                // that only the edge blend hides.
                case 3: PointBeside(seg, hit, u * kPullAt * big, srcX, srcY); break;
                case 4: {
                    const float r = 1.0f - m / big;
                    // Half a turn on the path, dying away to none at the edge.
                    turn = std::sin(double(r * r * kHalfPi)) * kPiD * double(hit.arcSign);
                    break;
                }
                // No turn on the path and a full one at the edge, which lands on the same spot and
                // so meets the picture outside.
                case 5: turn = std::sin(double(u * kHalfPi)) * 2.0 * kPiD * double(hit.arcSign); break;
                case 6:
                    // The pivot moves off the path to the middle of this side, giving each side
                    // its own swirl. The turn is zero on the path, at the pivot's distance and at
                    // the edge, with a quarter turn at most between them.
                    PointBeside(seg, hit, h, pivotX, pivotY);
                    turn = std::sin(double(q * kPi)) * kPiD / 2.0 * double(hit.arcSign);
                    break;
                // Without arcSign both sides turn the same way: half a turn on the path and at the
                // edge, none midway.
                default: turn = std::sin(double(q * kHalfPi)) * kPiD; break;
                }
                if (variant >= 4) {
                    const float x = float(turn);
                    const float c = float(std::cos(double(x))), s = float(std::sin(double(x)));
                    // Rows grow downwards, so dy is flipped here and srcY flips it back. For a
                    // quarter turn the sample right of the pivot reads the one below it.
                    const float dx = sx - pivotX, dy = pivotY - sy;
                    srcX = pivotX + c * dx + s * dy;
                    srcY = pivotY + s * dx - c * dy;
                }
            }
        }
        TSample s;
        s.kind = TSampleKind::Colour;
        s.colour = LookupSource(frame, srcX, srcY);
        if (shading) {
            // Shades by how far the picture was moved: with a shade of 0.5 and arcSign 1, a sample
            // that reads from 6 pixels to its left gets 3 levels brighter in all three channels.
            // Unmoved samples get nothing.
            const float a = shade * ((sx - srcX) - (sy - srcY)) * hit.arcSign;
            const int32_t add = TruncOr(std::clamp(a, -1000.0f, 1000.0f), 0);
            s.colour.b = ClampByte(s.colour.b + add);
            s.colour.g = ClampByte(s.colour.g + add);
            s.colour.r = ClampByte(s.colour.r + add);
        }
        if (nearEdge) {
            const int32_t px = std::clamp(PixelOf(sx), 0, snap.width - 1);
            const int32_t py = std::clamp(PixelOf(sy), 0, snap.height - 1);
            const uint8_t* own = snap.Row(py) + int64_t(px) * 3;
            s.colour.b = int32_t(float(own[0]) * (1.0f - k) + float(s.colour.b) * k);
            s.colour.g = int32_t(float(own[1]) * (1.0f - k) + float(s.colour.g) * k);
            s.colour.r = int32_t(float(own[2]) * (1.0f - k) + float(s.colour.r) * k);
        }
        return s;
    };

    TWrittenPixels written(fp);
    auto mark = [&](int32_t x, int32_t y) { written.Mark(x, y); };
    // Filling up to the cut's edge reads what this run has already drawn: rows in order.
    if (variant < 2 && fill == TFill::BlendToEdge)
        RunWarpKernel(frame, fp, quality != 0, map, mark);
    else
        RunWarpRows(frame, fp, quality != 0, map, mark);
    written.LayTrail(*this, work);
    renderedQuality = quality;
}

void SlashTool::DrawStep()
{
    // Saved because the totals are raised only while this step draws. Without the raise, a run of
    // 100 plus a segment of 20 would give every sample of the segment a negative distance to the
    // end, and so a w of 0.
    const float savedPath = pathLength, savedLeft = leftEdgeLength, savedRight = rightEdgeLength;
    // The kernel sees the run including this segment.
    pathLength += curSeg.length;
    leftEdgeLength += curSeg.length + curSeg.leftStartOffset;
    rightEdgeLength += curSeg.length + curSeg.rightStartOffset;
    if (curSeg.kind == 1) {
        // The arc of a corner lengthens one edge only, the one turnSide picks.
        if (curSeg.turnSide == 1)
            leftEdgeLength += curSeg.arcLength;
        else
            rightEdgeLength += curSeg.arcLength;
    }

    // A round corner: draw the earlier segments back to the taper length again, so that the
    // corner and the taper stay continuous.
    if (curSeg.kind == 1 && segCount > 0 && segs) {
        const TPathSeg kept = curSeg;
        float d = 0.0f;
        int32_t first = segCount - 1;
        for (;;) {
            // Walks back over kind 1 segments until their lengths add up to the taper. With a
            // cutLength of 50 and segments of 20 it stops at the third. The segment it stops on is
            // drawn again too, whatever its kind.
            d += segs[first].length;
            if (segs[first].kind != 1 || d >= cutLength || first == 0)
                break;
            --first;
        }
        // Oldest first, so later segments lie on top as they did before. pathLength now includes
        // the corner, so the taper moves on from the old end of the run.
        for (int32_t j = first; j < segCount; ++j) {
            curSeg = segs[j];
            curSeg.firstTrail = int32_t(trailCount);
            curSeg.trailCount = 0;
            if (j + 1 < paintedSeg) {
                paintedSeg = j + 1;
                PaintedLength() = pathLength - d;
            }
            d -= curSeg.length;
            ApplyWarp();
            // Stored back because ApplyWarp works on curSeg; otherwise the trail values reset
            // above would be lost to segs.
            segs[j] = curSeg;
        }
        // ApplyWarp reads only curSeg, so the corner has to be put back before it is drawn, last
        // of all.
        curSeg = kept;
    }
    ApplyWarp();

    pathLength = savedPath;
    leftEdgeLength = savedLeft;
    rightEdgeLength = savedRight;
}
