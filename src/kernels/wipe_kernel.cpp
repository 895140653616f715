// Wipe: wipes a colour change over the capsule of a step (a band about the line from the last
// point to the current point, with round ends), like a cloth: back toward the original picture,
// brighter or darker, toward a colour, inverted, with channels exchanged or folded. The coverage
// buffer remembers how far each pixel was wiped in this stroke, so a second pass never wipes it
// twice; the soft edge fades the wipe in over the outer 10 pixels of the band.
#include <algorithm>
#include <cmath>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "kernels/figure_maps.h"
#include "kernels/sample_average.h"
#include "kernels/tool_warp_frame.h"
#include "platform/parallel_rows.h"
#include "tools/wipe_tool.h"

namespace {

// The foot point is computed in floats, so the box gets a little slack to keep rounding at the
// segment's ends from pushing it outside.
constexpr float kBoxSlack = 0.01f;
constexpr float kSoftBand = 10.0f;
// Starting value for the edge distance, chosen above kSoftBand so that it cannot pass for a soft
// one.
constexpr float kNotSoft = 11.0f;
// Turns a distance within the 10 pixel band into a weight from 0 to 1: 4 pixels give 0.4.
constexpr float kSoftStep = 0.1f;
constexpr float kInv255 = 0.003921569f;
// Full coverage. A pixel at this value is skipped by later steps that use the same coverage
// buffer.
constexpr uint8_t kWiped = 255;
constexpr int16_t kLastVariant = 15;

bool SameColour(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// p and f are independent weights, so the result can leave 0 to 255 and is clamped only when
// ApplyWarp writes it. Target 200 and own 100 with p = 0.25 and f = 0.75 give 125.
int32_t Mix(int32_t target, int32_t own, float p, float f) { return int32_t(float(target) * p + float(own) * f); }

// Target colour of the variants that need no sampling. Channels are B, G, R.
TColour TargetColour(int16_t variant, const TColour& s, const TColour& o, const TColour& wipe, float p, float f)
{
    const auto toward = [&](const TColour& c) {
        return TColour{Mix(c.b, s.b, p, f), Mix(c.g, s.g, p, f), Mix(c.r, s.r, p, f)};
    };
    switch (variant) {
    case 1:
    // Both variants share one formula, and the direction depends on f alone: 1.5 turns 100 into
    // 150, and 0.5 turns it into 50.
    case 2: return TColour{int32_t(float(s.b) * f), int32_t(float(s.g) * f), int32_t(float(s.r) * f)};
    case 3: return toward(wipe);
    case 4:
        // Both colours are inverted before mixing. With o = 200, s = 100, p = 0.25 and f = 0.75
        // this gives 130, the inverse of the plain mix of 125.
        return TColour{Mix(255 - o.b, 255 - s.b, p, f), Mix(255 - o.g, 255 - s.g, p, f), Mix(255 - o.r, 255 - s.r, p, f)};
    // Cases 5 to 9 mix towards the five possible reorderings of the channels: 5, 8 and 9 swap one
    // pair, while 6 and 7 rotate all three.
    case 5: return toward(TColour{s.r, s.g, s.b});
    case 6: return toward(TColour{s.g, s.r, s.b});
    case 7: return toward(TColour{s.r, s.b, s.g});
    case 8: return toward(TColour{s.b, s.r, s.g});
    case 9: return toward(TColour{s.g, s.b, s.r});
    case 10: return TColour{WipeFold(s.b), WipeFold(s.g), WipeFold(s.r)};
    // Cases 12 to 14 invert and scale one channel, red, green and blue in turn, and keep the other
    // two: red 55 with p = 0.5 becomes 100.
    case 12: return TColour{s.b, s.g, int32_t(float(255 - s.r) * p)};
    case 13: return TColour{s.b, int32_t(float(255 - s.g) * p), s.r};
    case 14: return TColour{int32_t(float(255 - s.b) * p), s.g, s.r};
    default: return toward(o);  // 0
    }
}

}  // namespace

// Colours are computed from the snapshot and original and written to the frame's target, so
// overlapping steps of a stroke do not compound. Coverage carries the strength already reached
// from one step to the next.
void WipeTool::ApplyWarp()
{
    if (!canvas || !canvas->work || !canvas->snapshot || !canvas->original)
        return;
    const TDib& snap = *canvas->snapshot;
    const TDib& orig = *canvas->original;
    const TCanvasGeom* geom = Geom();
    if (!geom || !snap.HasPixels() || !orig.HasPixels() || !canvas->work->HasPixels())
        return;
    const int32_t w = geom->spaceWidth, h = geom->spaceHeight;
    // The snapshot, original and coverage buffer are addressed with the same x and y, so all must
    // have the canvas size before the loops start.
    if (snap.width != w || snap.height != h || orig.width != w || orig.height != h || coverageWidth != w ||
        coverageHeight != h || coverage.size() != size_t(int64_t(w) * h))
        return;
    TWarpFrame frame;
    if (!WarpFrameOf(*this, frame))
        return;

    const TPathSeg seg = curSeg;
    const int32_t curX = curPt.x, curY = curPt.y;
    // The box round both points is widened by the full brush size on each side, because brushSizeF
    // serves as a radius below.
    TFootprint fp{std::min(lastX, curX) - brushSize, std::max(lastX, curX) + brushSize,
                  std::min(lastY, curY) - brushSize, std::max(lastY, curY) + brushSize};
    fp = ClipFootprint(fp, frame.clipLeft, frame.clipEnd, frame.clipTop, frame.clipEndY);
    if (fp.left >= fp.end || fp.top >= fp.endY)
        return;

    const float boxLeft = std::min(seg.startX, seg.endX) - kBoxSlack;
    const float boxRight = std::max(seg.startX, seg.endX) + kBoxSlack;
    const float boxTop = std::min(seg.startY, seg.endY) - kBoxSlack;
    const float boxBottom = std::max(seg.startY, seg.endY) + kBoxSlack;
    // Variants beyond the table wipe back toward the original picture.
    const int16_t variant = prms.variant < 0 || prms.variant > kLastVariant ? int16_t(0) : prms.variant;
    const bool keepOriginal = prms.option != 0;
    const bool compare = variant == 0 || variant == 4 || keepOriginal;
    const bool soft = prms.strength != 0;
    const float s = brushSizeF;
    const float s2 = s * s;
    const float p = secondSizeF, f = factor;
    // The tint is stored as R, G, B while TColour takes B, G, R, hence the reversed indices.
    const TColour wipe{tintRgb[2], tintRgb[1], tintRgb[0]};
    const bool sampled = variant == 11 || variant == 15;
    const int sampleCount = quality != 0 ? 9 : 1;
    uint8_t* cover = coverage.data();

    // Each row writes only its own part of the target and of the coverage buffer, so threads do
    // not share pixels.
    platform::ParallelRows(fp.top, fp.endY, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            uint8_t* row = frame.target->Row(y);
            const uint8_t* snapRow = snap.Row(y);
            const uint8_t* origRow = orig.Row(y);
            uint8_t* coverRow = cover + int64_t(y) * w;
            const float py = float(y);
            for (int32_t x = fp.left; x < fp.end; ++x) {
                if (coverRow[x] == kWiped)
                    continue;
                const uint8_t* sp = snapRow + int64_t(x) * 3;
                const uint8_t* op = origRow + int64_t(x) * 3;
                // With the option set, pixels whose snapshot still equals the original are left
                // alone, and their coverage does not change.
                if (compare && keepOriginal && SameColour(sp, op))
                    continue;
                const float px = float(x);
                float fx, fy;
                // Finds the foot of the perpendicular from the pixel to the step's line. Vertical
                // and horizontal steps are handled first because the slope or its inverse has no
                // finite value there.
                if (seg.vertical != 0) {
                    fx = seg.endX;
                    fy = py;
                } else if (seg.horizontal != 0) {
                    fx = px;
                    fy = seg.endY;
                } else {
                    // The line is held with y pointing up, hence the negated result. For slope 1,
                    // intercept 0, invSlope 1 and invSlopeSum 0.5, pixel (10, 0) gives the foot
                    // (5, -5).
                    fx = (px * seg.invSlope - py - seg.intercept) * seg.invSlopeSum;
                    fy = -(seg.slope * fx + seg.intercept);
                }
                const float d2 = (px - fx) * (px - fx) + (py - fy) * (py - fy);
                // Written as a negation so that a NaN distance is rejected too.
                if (!(d2 <= s2))
                    continue;
                const bool inBox = fx >= boxLeft && fx <= boxRight && fy >= boxTop && fy <= boxBottom;
                float end2 = 0.0f;
                // The foot lies beyond the segment, so the nearer end point decides. This gives
                // the band its round ends.
                if (!inBox) {
                    const float a2 = (px - seg.startX) * (px - seg.startX) + (py - seg.startY) * (py - seg.startY);
                    const float b2 = (px - seg.endX) * (px - seg.endX) + (py - seg.endY) * (py - seg.endY);
                    end2 = std::min(a2, b2);
                    if (end2 > s2)
                        continue;
                }

                float t = kNotSoft;
                bool softPixel = false;
                if (soft) {
                    if (!inBox) {
                        const float t1 = s - float(std::sqrt(double(end2)));
                        if (t1 < kSoftBand) {
                            t = t1;
                            softPixel = true;
                        }
                    }
                    const float t2 = s - float(std::sqrt(double(d2)));
                    // The distance inward from the edge is s minus the distance to the line or
                    // end, and the smaller one wins. With s = 20, a pixel 14 from the line has t =
                    // 6.
                    if (t2 < kSoftBand && (!softPixel || t > t2)) {
                        t = t2;
                        softPixel = true;
                    }
                }

                const TColour sc{sp[0], sp[1], sp[2]};
                TColour target;
                if (sampled) {
                    TSampleAverage average(quality != 0, frame.threshold);
                    for (int i = 0; i < sampleCount; ++i) {
                        const float sx = px + frame.subX[i], sy = py + frame.subY[i];
                        // Conversion truncates towards zero, so only coordinates of -1 or less are
                        // replaced by the pixel's own snapshot colour.
                        TColour c = int32_t(sx) < 0 || int32_t(sy) < 0 ? sc : BilinearSource(frame, sx, sy);
                        // Each sample is converted before averaging. Converting the average
                        // instead could give another colour where neighbouring samples differ.
                        if (variant == 11)
                            c = TColour{WipeLift(c.b), WipeLift(c.g), WipeLift(c.r)};
                        else
                            c = TColour{WipeFoldDown(c.b), WipeFoldDown(c.g), WipeFoldDown(c.r)};
                        if (average.Add(c, i))
                            break;
                    }
                    target = average.Mean(frame.recip);
                } else {
                    target = TargetColour(variant, sc, TColour{op[0], op[1], op[2]}, wipe, p, f);
                }

                TColour out = target;
                if (softPixel) {
                    const float a = t * kSoftStep;
                    const int32_t c = int32_t(a * 255.0f);
                    float weight;
                    // Coverage only grows. A distance of 4 stores 102; a later step reaching less
                    // than that reuses 102 / 255 = 0.4, so the pixel does not fade back.
                    if (c > coverRow[x]) {
                        coverRow[x] = uint8_t(std::min(c, 255));
                        weight = a;
                    } else {
                        weight = float(coverRow[x]) * kInv255;
                    }
                    out = FadeColour(target, sc, weight);
                } else {
                    // Outside the soft band the wipe is applied in full, and the pixel is closed
                    // to later steps.
                    coverRow[x] = kWiped;
                }
                uint8_t* q = row + int64_t(x) * 3;
                // Scaling and mixing can leave the byte range, so the values are clamped before
                // they are narrowed.
                q[0] = uint8_t(ClampByte(out.b));
                q[1] = uint8_t(ClampByte(out.g));
                q[2] = uint8_t(ClampByte(out.r));
            }
        }
    });
    renderedQuality = quality;
}
