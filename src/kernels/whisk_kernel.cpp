// Whisk: stamps a brush cut from the picture (or a shape filled with it) at each step and drags
// a streak of the brush's edge colours back along the step, like a whisk drawn across wet paint.
#include <QPoint>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/img_mask.h"
#include "engine/region_copy.h"
#include "engine/shared_ctx.h"
#include "kernels/parallel_warp.h"
#include "kernels/path_sampling.h"
#include "kernels/tool_warp_frame.h"
#include "platform/math_consts.h"
#include "tools/whisk_tool.h"

namespace {

// Level written for pixels kept by the bright and dark masks. It lies above both kCopyLevel and
// kSolidLevel, so such a pixel is copied unchanged and also counts as solid when streaks start.
constexpr uint8_t kInsideLevel = 252;
// The bright and dark masks keep levels from a tenth above the mask's mean: a mean of 120 gives a
// threshold of 132.
constexpr float kThresholdShare = 1.1f;
constexpr int32_t kSolidLevel = 202;   // strip levels above this are the brush itself
constexpr int32_t kCopyLevel = 128;    // brush levels above this are copied unchanged
constexpr int32_t kStreakExtra = 2;    // a streak runs this much past the step's length
constexpr uint32_t kWhite = 0xFFFFFF;

enum TShape : int16_t { kRectangle = 0, kEllipse = 1, kDiamond = 2, kTriangle = 3, kBright = 4, kDark = 5 };

void MakeBlack(TDib& dib)
{
    dib.SetBrush(0);
    dib.Fill();
}

// White shapes without outline on black: the brush's mask.
void DrawShapes(TDib& dib, int16_t variant, bool small, int32_t w, int32_t h)
{
    // A brush 52 wide gives g = 50, cx = 26, m = 10 and o = 20. Coordinates run from 1 to g and
    // from 1 to b, which leaves a black margin round the shape. The small form uses four pieces,
    // each about two fifths of the brush across, instead of one large shape.
    const int32_t g = w - 2, b = h - 2, cx = g / 2 + 1, cy = b / 2 + 1;
    const int32_t m = g / 5, o = 2 * m, t = b / 5, u = 2 * t;
    dib.SetBrush(kWhite);
    dib.SetNullPen();
    auto polygon = [&](std::initializer_list<QPoint> points) { dib.Polygon(points.begin(), int(points.size())); };
    switch (variant) {
    case kEllipse:
        if (!small) {
            dib.Ellipse(1, 1, g, b);
        } else {
            dib.Ellipse(1, cy - t, o + 1, cy + t);
            dib.Ellipse(cx - m, 1, cx + m, u + 1);
            dib.Ellipse(g - o, cy - t, g, cy + t);
            dib.Ellipse(cx - m, b - u, cx + m, b);
        }
        break;
    case kDiamond:
        if (!small) {
            polygon({{1, cy}, {cx, 1}, {g, cy}, {cx, b}});
        } else {
            polygon({{cx - m, t + 1}, {cx, 1}, {cx + m, t + 1}, {cx, u + 1}});
            polygon({{cx - m, b - t}, {cx, b - u}, {cx + m, b - t}, {cx, b}});
            polygon({{1, cy}, {m + 1, cy - t}, {o + 1, cy}, {m + 1, cy + t}});
            polygon({{g - o, cy}, {g - m, cy - t}, {g, cy}, {g - m, cy + t}});
        }
        break;
    case kTriangle:
        if (!small) {
            polygon({{1, b}, {cx, 1}, {g, b}});
        } else {
            // The small triangles are enlarged by an eighth: m = 10 gives mm = 11, so each is 22
            // wide. Integer division adds nothing while m is below 8.
            const int32_t mm = m + m / 8, uu = 2 * (t + t / 8);
            polygon({{cx - mm, uu + 1}, {cx, 1}, {cx + mm, uu + 1}});
            polygon({{1, b}, {mm + 1, b - uu}, {2 * mm + 1, b}});
            polygon({{g - 2 * mm, b}, {g - mm, b - uu}, {g, b}});
        }
        break;
    // The rectangle also serves every variant without a case of its own. Bright and dark do not
    // get here, because BuildWhiskStamp makes their masks from the picture.
    default:
        if (!small) {
            dib.Rectangle(1, 1, g, b);
        } else {
            dib.Rectangle(1, 1, o + 1, u + 1);
            dib.Rectangle(g - o, 1, g, u + 1);
            dib.Rectangle(1, b - u, o + 1, b);
            dib.Rectangle(g - o, b - u, g, b);
        }
        break;
    }
}

// A picture of colours and levels, rows from the top.
struct TStrip {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bgr;
    std::vector<uint8_t> level;

    // Sizes both planes and clears them, so level 0 means that nothing has been drawn at a pixel.
    // Width and height are set only after both allocations succeed; on false the strip must not be
    // read.
    bool Make(int32_t w, int32_t h)
    {
        try {
            // The product is taken in 64 bits, since two int32_t sides could overflow before the
            // conversion to size_t.
            const size_t n = size_t(int64_t(w) * h);
            bgr.assign(n * 3, 0);
            level.assign(n, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        width = w;
        height = h;
        return true;
    }
    uint8_t* Px(int32_t x, int32_t y) { return bgr.data() + (int64_t(y) * width + x) * 3; }
    const uint8_t* Px(int32_t x, int32_t y) const { return bgr.data() + (int64_t(y) * width + x) * 3; }
    uint8_t& Level(int32_t x, int32_t y) { return level[size_t(int64_t(y) * width + x)]; }
    int32_t Level(int32_t x, int32_t y) const { return level[size_t(int64_t(y) * width + x)]; }
};

// Bilinear blend whose four weights add up to 1. c10 is the neighbour in x and c01 the neighbour
// in y, so the argument order matters: c00 = 0 and c10 = 200 with fx = 0.25 and fy = 0 give 50.
float Lerp4(float c00, float c10, float c01, float c11, float fx, float fy)
{
    return c00 * (1.0f - fx) * (1.0f - fy) + c10 * fx * (1.0f - fy) + c01 * (1.0f - fx) * fy + c11 * fx * fy;
}

// The brush mask level at brush point (x, y), rows of the plane bottom-up.
int32_t MaskLevel(const TImgMask& mask, int32_t x, int32_t y)
{
    // Row y is counted from the other end of the plane: with height 10, y = 0 reads stored row 9.
    // There is no range check, so callers must keep x and y inside the mask.
    return mask.levels[size_t(int64_t(mask.height - 1 - y) * mask.width + x)];
}

}  // namespace

// Cuts the brush around the last point and makes a mask of the same size. The old pair is dropped
// first and the new one is built in locals, so after a failure both members are empty and
// ApplyWarp returns without drawing.
bool WhiskTool::BuildWhiskStamp()
{
    const int32_t w = brushSize, h = prms.size3;
    brushW = w;
    brushH = h;
    brushCx = float(lastX);
    brushCy = float(lastY);
    brush.reset();
    brushMask.reset();
    if (!canvas || !canvas->work)
        return false;
    auto image = std::make_unique<TDib>();
    auto mask = std::make_unique<TImgMask>();
    if (!image->Create(w, h, 0, 0) || !mask->Resize(w, h))
        return false;
    MakeBlack(*image);
    // The offset puts the last point at brush pixel (w / 2, h / 2), the same centre that ApplyWarp
    // uses. The copy must come before the mask is made, because the bright and dark variants
    // derive their mask from these pixels.
    CopyRegionWrapped(*canvas, canvas->work.get(), image.get(), lastX - w / 2, lastY - h / 2);
    const bool small = prms.size2 != 0;

    if (prms.variant == kBright || prms.variant == kDark) {
        if (!mask->FromDib(image.get(), prms.variant == kDark, 100, 0))
            return false;
        const int32_t threshold = int32_t(float(mask->meanLevel) * kThresholdShare);
        const int32_t g = w - 2, b = h - 2;
        // For w = 52, o is 20, so the corner test accepts columns 0 to 20 and 31 to 51. The border
        // test then removes 0 and 51, leaving two blocks of 20 columns; rows work the same way.
        const int32_t o = 2 * (g / 5), u = 2 * (b / 5);
        for (int32_t row = 0; row < h; ++row) {
            uint8_t* levels = mask->LevelRow(row);
            for (int32_t col = 0; col < w; ++col) {
                const bool border = row == 0 || col == 0 || row == h - 1 || col == w - 1;
                const bool corner = (col < o + 1 || col >= w - 1 - o) && (row < u + 1 || row >= h - 1 - u);
                // The mask becomes two-valued here. The outermost pixels are forced to 0 whatever
                // the picture holds, and the small form keeps only the four corner blocks.
                levels[col] = (!border && levels[col] >= threshold && (!small || corner)) ? kInsideLevel : 0;
            }
        }
    } else {
        // The shape is drawn on a bitmap of its own, so that the brush image keeps the picture's
        // colours and only the mask takes the outline.
        TDib shape;
        if (!shape.Create(w, h, 0, 0))
            return false;
        MakeBlack(shape);
        DrawShapes(shape, prms.variant, small, w, h);
        if (!mask->FromDib(&shape, false, 100, 0))
            return false;
    }
    // Ownership passes to the tool only when image and mask are both complete, so the two members
    // are set together.
    brush = std::move(image);
    brushMask = std::move(mask);
    return true;
}

void WhiskTool::ApplyWarp()
{
    TWarpFrame frame;
    if (!record || !brush || !brush->HasPixels() || !brushMask || !brushMask->HasLevels() || !WarpFrameOf(*this, frame))
        return;
    const int32_t w = brushW, h = brushH;
    // The loops below index image and mask with the same w and h and check nothing further, so all
    // sizes must agree before any pixel is read.
    if (brush->width != w || brush->height != h || brushMask->width != w || brushMask->height != h)
        return;
    const TDib& stamp = *brush;
    const TImgMask& mask = *brushMask;
    const int32_t halfW = w / 2, halfH = h / 2;
    // p1 is the end of the step, where the brush lands, and p0 is its start.
    const int32_t p1x = pointAX, p1y = pointAY, p0x = pointBX, p0y = pointBY;

    const float dx = float(p1x - p0x), dy = float(p0y - p1y);
    // Adding 0.5 before truncation rounds to the nearest pixel: a step of (10, 5) is 11.18 long
    // and gives 11. The sign of dy has no effect here, since it is squared.
    const int32_t stepLength = TruncOr(float(std::sqrt(double(dx * dx + dy * dy))) + 0.5f, 0);
    const float theta = TravelDirection(float(p0x), float(p0y), float(p1x), float(p1y));
    // This angle turns the step onto the strip's rows so that increasing columns lead back from p1
    // towards p0. Both rotations below share its sine and cosine and must stay inverses of each
    // other.
    double phi = kPiD - double(theta);
    if (phi < 0.0)
        phi += 2.0 * kPiD;
    const float sn = float(std::sin(phi)), cs = float(std::cos(phi));

    const int32_t d0 = TruncOr(float(std::sqrt(double(w) * w + double(h) * h)) + 0.5f, 0);
    // The square must hold the brush at any angle, so its side comes from the diagonal and is made
    // even. A 50 by 50 brush has a diagonal of 71 and a side of 72; a 30 by 40 brush has 50 and
    // 52.
    const int32_t side = d0 % 2 == 0 ? d0 + 2 : d0 + 1;
    // The turned brush fills the left square and the columns after it leave room for the streaks.
    // With side 72 and step 12 the sum is 85, which is rounded up to an even 86.
    int32_t stripW = side + stepLength + 1;
    if (stripW % 2 != 0)
        ++stripW;
    TStrip strip;
    if (!strip.Make(stripW, side))
        return;
    const float centre = float(side / 2);
    const bool nine = quality != 0;
    const int sampleCount = nine ? 9 : 1;

    // The brush turned so that the step runs along the strip's rows.
    TWarpFrame brushFrame = frame;
    // The copy keeps the sampling settings of the tool's frame but reads from the stamp. Wrapping
    // is off and the clip box is the whole brush; clipLastX and clipLastY are inclusive, while
    // clipEnd and clipEndY lie one past the end.
    brushFrame.source = &stamp;
    brushFrame.wrapX = brushFrame.wrapY = false;
    brushFrame.clipLeft = brushFrame.clipTop = 0;
    brushFrame.clipLastX = w - 1;
    brushFrame.clipLastY = h - 1;
    brushFrame.clipEnd = w;
    brushFrame.clipEndY = h;
    // Rows can be shared among threads because each writes only its own strip row, and stamp and
    // mask are only read.
    platform::ParallelRows(0, side, [&](int32_t y0, int32_t y1) {
        for (int32_t row = y0; row < y1; ++row)
            for (int32_t col = 0; col < side; ++col) {
                TAdaptiveSum sum(nine, frame.threshold);
                int32_t levels = 0;
                for (int k = 0; k < sampleCount; ++k) {
                    const float sx = float(col) + frame.subX[k] - centre;
                    const float sy = float(row) + frame.subY[k] - centre;
                    // Rotates a strip point about the square's centre into brush coordinates; the
                    // centre itself lands on (halfW, halfH).
                    const float bx = sx * cs - sy * sn + float(halfW);
                    const float by = sy * cs + sx * sn + float(halfH);
                    const int32_t ix = TruncOr(bx, -1), iy = TruncOr(by, -1);
                    // Samples outside the brush are left out of the count as well as the sum, so
                    // edge pixels average only what lies inside and are not darkened.
                    if (ix < 0 || iy < 0 || ix >= w || iy >= h)
                        continue;
                    const TColour c = LookupSource(brushFrame, bx, by);
                    // On the last column or row the neighbour is the pixel itself and the fraction
                    // is 0, so the mask is not read past its edge.
                    const int32_t jx = std::min(ix + 1, w - 1), jy = std::min(iy + 1, h - 1);
                    const float fx = ix == w - 1 ? 0.0f : bx - float(ix);
                    const float fy = iy == h - 1 ? 0.0f : by - float(iy);
                    levels += int32_t(Lerp4(float(MaskLevel(mask, ix, iy)), float(MaskLevel(mask, jx, iy)),
                                            float(MaskLevel(mask, ix, jy)), float(MaskLevel(mask, jx, jy)), fx, fy));
                    // Sampling may stop early. The level is added before this test, so levels and
                    // colour sums cover the same samples and share one divisor.
                    if (sum.Add(c, k))
                        break;
                }
                // Pixels with no sample inside the brush keep the black colour and level 0 set by
                // Make.
                if (sum.count == 0)
                    continue;
                const float inv = frame.recip[sum.count];
                uint8_t* px = strip.Px(col, row);
                px[0] = uint8_t(sum.count > 1 ? int32_t(float(sum.sumB) * inv) : sum.sumB);
                px[1] = uint8_t(sum.count > 1 ? int32_t(float(sum.sumG) * inv) : sum.sumG);
                px[2] = uint8_t(sum.count > 1 ? int32_t(float(sum.sumR) * inv) : sum.sumR);
                strip.Level(col, row) = uint8_t(sum.count > 1 ? int32_t(float(levels) * inv) : levels);
            }
    });

    // Streaks: every row carries its last solid colour back along the step. Rows run from the
    // top, each reading the row above as already streaked.
    for (int32_t row = 0; row < side; ++row) {
        // Both values of -1 mean that this row has no solid pixel yet and no streak running.
        int32_t lastSolid = -1, streakEnd = -1;
        int32_t streak[4] = {0, 0, 0, 0};  // B, G, R, level
        for (int32_t col = 0; col < stripW; ++col) {
            // Solid pixels are never overwritten and end the running streak. The next gap
            // therefore starts again from the newest solid pixel, also between separate pieces of
            // a brush.
            if (strip.Level(col, row) > kSolidLevel) {
                lastSolid = col;
                streakEnd = -1;
                continue;
            }
            // True only for the first pixel after a solid run. The streak's colour is worked out
            // once here and reused for the rest of the gap.
            if (lastSolid >= 0 && col == lastSolid + 1) {
                const uint8_t* solid = strip.Px(lastSolid, row);
                const int32_t solidLevel = strip.Level(lastSolid, row);
                // A neighbour outside the strip, or below the solid level, is replaced by the
                // row's own solid pixel, so the background does not bleed into the streak.
                auto neighbour = [&](int32_t r, int32_t i) {
                    if (r < 0 || r >= side || strip.Level(lastSolid, r) < kSolidLevel)
                        return i < 3 ? int32_t(solid[i]) : solidLevel;
                    return i < 3 ? int32_t(strip.Px(lastSolid, r)[i]) : strip.Level(lastSolid, r);
                };
                for (int i = 0; i < 4; ++i) {
                    const int32_t mid = i < 3 ? solid[i] : solidLevel;
                    // Weights of a quarter, a half and a quarter smooth the streaks across rows:
                    // 100, 200 and 100 give 150. The fourth value, the level, is smoothed the same
                    // way.
                    streak[i] = int32_t(0.25f * float(neighbour(row - 1, i)) + 0.5f * float(mid) +
                                        0.25f * float(neighbour(row + 1, i)));
                }
                // The end is exclusive: a last solid column of 60 and a step of 11 give 73, so
                // columns 61 to 72 are filled unless a solid pixel or the strip's end comes first.
                streakEnd = lastSolid + stepLength + kStreakExtra;
            }
            if (col < streakEnd && streak[3] != 0) {
                uint8_t* px = strip.Px(col, row);
                px[0] = uint8_t(streak[0]);
                px[1] = uint8_t(streak[1]);
                px[2] = uint8_t(streak[2]);
                strip.Level(col, row) = uint8_t(streak[3]);
            }
        }
    }

    // The strip turned back onto the work image: the brush lands with its centre on the step's end.
    TFootprint fp{std::min(p0x, p1x) - halfW - 1, std::max(p0x, p1x) + halfW + 1, std::min(p0y, p1y) - halfH - 1,
                  std::max(p0y, p1y) + halfH + 1};
    // The footprint is cut to the frame's clip box and then to the target picture, so that the row
    // and column offsets below stay within the image.
    fp = ClipFootprint(fp, frame.clipLeft, frame.clipEnd, frame.clipTop, frame.clipEndY);
    fp = ClipToPicture(fp, *frame.target);
    TDib& work = *frame.target;
    platform::ParallelRows(fp.top, fp.endY, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            uint8_t* row = work.Row(y);
            for (int32_t x = fp.left; x < fp.end; ++x) {
                uint8_t* out = row + int64_t(x) * 3;
                // Places the brush centre on p1: with w = 51 and p1x = 100, x = 75 is brush column
                // 0 and x = 125 is column 50.
                const int32_t bx = x - p1x + halfW, by = y - p1y + halfH;
                // The brush's body is taken straight from the stamp without resampling, which
                // keeps it sharp. Only the remaining pixels go through the turned strip.
                if (bx >= 0 && by >= 0 && bx < w && by < h && MaskLevel(mask, bx, by) > kCopyLevel) {
                    const uint8_t* in = stamp.Row(by) + int64_t(bx) * 3;
                    out[0] = in[0];
                    out[1] = in[1];
                    out[2] = in[2];
                    continue;
                }
                TAdaptiveSum sum(nine, frame.threshold);
                int32_t levels = 0;
                for (int k = 0; k < sampleCount; ++k) {
                    const float ex = float(x) + frame.subX[k] - float(p1x);
                    const float ey = float(p1y) - (float(y) + frame.subY[k]);
                    // Inverse of the rotation that filled the strip, with ey measured upwards, so
                    // p1 lands on the square's centre.
                    const float qx = ex * cs - ey * sn + centre;
                    const float qy = centre - (ex * sn + ey * cs);
                    const int32_t ix = TruncOr(qx, -1), iy = TruncOr(qy, -1);
                    // The blend reads columns ix and ix + 1 and rows iy and iy + 1, so the last
                    // usable index is two below each size.
                    if (ix < 0 || iy < 0 || ix > stripW - 2 || iy > side - 2)
                        continue;
                    const float fx = qx - float(ix), fy = qy - float(iy);
                    const int32_t level = int32_t(Lerp4(float(strip.Level(ix, iy)), float(strip.Level(ix + 1, iy)),
                                                        float(strip.Level(ix, iy + 1)), float(strip.Level(ix + 1, iy + 1)),
                                                        fx, fy));
                    // Weak samples add neither colour nor level, so the strip's black background
                    // stays out of the average.
                    if (level <= kSolidLevel)
                        continue;
                    const uint8_t* a = strip.Px(ix, iy);
                    const uint8_t* b = strip.Px(ix + 1, iy);
                    const uint8_t* c = strip.Px(ix, iy + 1);
                    const uint8_t* d = strip.Px(ix + 1, iy + 1);
                    TColour colour;
                    colour.b = int32_t(Lerp4(a[0], b[0], c[0], d[0], fx, fy));
                    colour.g = int32_t(Lerp4(a[1], b[1], c[1], d[1], fx, fy));
                    colour.r = int32_t(Lerp4(a[2], b[2], c[2], d[2], fx, fy));
                    levels += level;
                    if (sum.Add(colour, k))
                        break;
                }
                // With no solid sample the pixel keeps what the work image already holds.
                if (sum.count == 0)
                    continue;
                const float inv = frame.recip[sum.count];
                const int32_t level = sum.count > 1 ? int32_t(float(levels) * inv) : levels;
                if (level <= kSolidLevel)
                    continue;
                out[0] = uint8_t(sum.count > 1 ? int32_t(float(sum.sumB) * inv) : sum.sumB);
                out[1] = uint8_t(sum.count > 1 ? int32_t(float(sum.sumG) * inv) : sum.sumG);
                out[2] = uint8_t(sum.count > 1 ? int32_t(float(sum.sumR) * inv) : sum.sumR);
            }
        }
    });
    // Recorded only after drawing; the early returns leave the old value.
    renderedQuality = quality;
}
