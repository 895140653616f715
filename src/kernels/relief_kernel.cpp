// Relief: embosses a capsule along the step (a band about the line from the last point to the
// current point, with round ends). Each pixel compares a value at its place with the value k
// pixels up and to the left and brightens or darkens itself by the quantised difference. Every
// step reads the snapshot, so overlapping steps agree and the relief does not build up.
#include <algorithm>
#include <cmath>

#include "engine/canvas.h"
#include "kernels/figure_maps.h"
#include "kernels/sample_average.h"
#include "kernels/tool_warp_frame.h"
#include "platform/parallel_rows.h"
#include "tools/relief_tool.h"

namespace {

// A foot point computed in floats can land a hair outside the box of the end points. A nearly
// level step has an almost flat box, and without this slack it would lose pixels between its ends.
constexpr float kBoxSlack = 0.01f;
constexpr int16_t kProportionalMode = 1;

}  // namespace

void ReliefTool::ApplyWarp()
{
    TWarpFrame frame;
    if (!WarpFrameOf(*this, frame))
        return;
    const int32_t curX = curPt.x, curY = curPt.y;
    // The box of both end points grown by the brush size; end and endY are exclusive. With lastX
    // 10, curX 14 and brushSize 5 it covers columns 5 to 18.
    TFootprint fp{std::min(lastX, curX) - brushSize, std::max(lastX, curX) + brushSize,
                  std::min(lastY, curY) - brushSize, std::max(lastY, curY) + brushSize};
    fp = ClipFootprint(fp, frame.clipLeft, frame.clipEnd, frame.clipTop, frame.clipEndY);
    // Set before the empty test, so a step that lies wholly outside the clip rectangle still
    // records its quality.
    renderedQuality = quality;
    if (fp.left >= fp.end || fp.top >= fp.endY)
        return;

    const float boxLeft = std::min(fromX, toX) - kBoxSlack, boxRight = std::max(fromX, toX) + kBoxSlack;
    const float boxTop = std::min(fromY, toY) - kBoxSlack, boxBottom = std::max(fromY, toY) + kBoxSlack;
    const float s2 = brushSizeF * brushSizeF;
    // At least one pixel: with a distance of 0 both lookups would hit the same point and no
    // difference could arise.
    const float k = prms.strength < 1 ? 1.0f : float(prms.strength);
    const int32_t variant = prms.variant;
    const int32_t step = prms.size3;
    const bool proportional = prms.colourMode == kProportionalMode;
    const float gain = secondSizeF;
    const int32_t f1 = triple[0], f2 = triple[1], f3 = triple[2];
    const TPathSeg seg = curSeg;
    const float clipLeft = float(frame.clipLeft), clipTop = float(frame.clipTop);
    const int sampleCount = quality != 0 ? 9 : 1;

    platform::ParallelRows(fp.top, fp.endY, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            uint8_t* row = frame.target->Row(y);
            const float py = float(y);
            for (int32_t x = fp.left; x < fp.end; ++x) {
                const float px = float(x);
                float fx, fy;
                // (fx, fy) is the foot of the perpendicular from the pixel to the endless line y =
                // -(slope x + intercept). Upright and level lines have their own branches because
                // the general one needs both a slope and its inverse. With slope 1, intercept 0
                // and invSlopeSum 0.5, pixel (4, 0) gives fx = 2 and fy = -2.
                if (seg.vertical != 0) {
                    fx = toX;
                    fy = py;
                } else if (seg.horizontal != 0) {
                    fx = px;
                    fy = toY;
                } else {
                    fx = (px * seg.invSlope - py - seg.intercept) * seg.invSlopeSum;
                    fy = -(seg.slope * fx + seg.intercept);
                }
                const float d2 = (px - fx) * (px - fx) + (py - fy) * (py - fy);
                // Written as a negated "less than" so that a NaN distance also skips the pixel.
                if (!(d2 < s2))
                    continue;
                // The foot lies on the line, so being inside the box of the end points means being
                // between them. Beyond the ends the pixel must lie within the brush size of the
                // nearer end point, which gives the round ends.
                const bool inBox = fx >= boxLeft && fx <= boxRight && fy >= boxTop && fy <= boxBottom;
                if (!inBox) {
                    const float a2 = (px - fromX) * (px - fromX) + (py - fromY) * (py - fromY);
                    const float b2 = (px - toX) * (px - toX) + (py - toY) * (py - toY);
                    if (!(std::min(a2, b2) <= s2))
                        continue;
                }

                TSampleAverage average(quality != 0, frame.threshold);
                for (int i = 0; i < sampleCount; ++i) {
                    const float ax = std::max(clipLeft, px + frame.subX[i]);
                    const float ay = std::max(clipTop, py + frame.subY[i]);
                    // Held at the clip edge, so the compared distance shrinks there: with clipLeft
                    // 0, ax 3 and k 5 the other point is at 0, only 3 pixels away.
                    const float bx = std::max(clipLeft, ax - k);
                    const float by = std::max(clipTop, ay - k);
                    const TColour a = BilinearSource(frame, ax, ay);
                    const TColour b = BilinearSource(frame, bx, by);
                    const int32_t dv = ReliefQuantise(ReliefValue(variant, a) - ReliefValue(variant, b), step);
                    TColour c = a;
                    if (dv != 0) {
                        const float e = float(dv) * gain;
                        if (proportional) {
                            const int32_t sum = a.r + a.g + a.b;
                            // A black sample has no channel shares to divide by and stays black.
                            if (sum > 0) {
                                const float fs = float(sum);
                                // Each channel takes its share of e: for b 50, g 100, r 50 and e
                                // 40 the additions are 10, 20 and 10, which roughly keeps the hue.
                                c.b = ClampByte(a.b + int32_t(float(a.b) / fs * e + 0.5f));
                                c.g = ClampByte(a.g + int32_t(float(a.g) / fs * e + 0.5f));
                                c.r = ClampByte(a.r + int32_t(float(a.r) / fs * e + 0.5f));
                            }
                        } else {
                            // The bound keeps the cast defined and the products below within int32
                            // for factors up to 2147. The cast truncates, so dv 3 with gain 0.25
                            // gives 0 and no change.
                            const int32_t t = int32_t(std::clamp(e, -1.0e6f, 1.0e6f));
                            c.b = ClampByte(a.b + f1 * t);
                            c.g = ClampByte(a.g + f2 * t);
                            c.r = ClampByte(a.r + f3 * t);
                        }
                    }
                    // The finished colours are compared, not the raw lookups, so a pixel stops
                    // after five samples only when its embossed result is even.
                    if (average.Add(c, i))
                        break;
                }
                const TColour out = average.Mean(frame.recip);
                uint8_t* p = row + int64_t(x) * 3;
                p[0] = uint8_t(ClampByte(out.b));
                p[1] = uint8_t(ClampByte(out.g));
                p[2] = uint8_t(ClampByte(out.r));
            }
        }
    });
}
