// Droste: the picture inside a frame whose hole holds the same picture again, smaller by the zoom
// and turned, and so on inwards for up to twenty levels; with arms the copies wind into spirals.
//
// The frame is a shape mask (0 = hole, 255 = frame): a circle or a rectangle with a hole in its
// middle, a shape without a hole, or the transparent area of the picture's alpha plane. Each
// sample maps its position through a complex power into the spiral plane and walks the levels
// inwards, adding the picture of each level by the share of it that the frame covers, until the
// shares reach 255.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/dib_sampler.h"
#include "kernels/figure_maps.h"
#include "kernels/radial_maps.h"
#include "kernels/sample_average.h"
#include "kernels/tool_warp_frame.h"
#include "platform/math_consts.h"
#include "platform/narrowed_math.h"
#include "platform/parallel_rows.h"
#include "platform/lanes/upper_halves.h"
#include "tools/droste_tool.h"

namespace {

constexpr int32_t kMinShapeSide = 10;
constexpr float kMinShapeRadius = 5.0f;
constexpr int32_t kMaxFadeWidth = 20;
constexpr float kMinZoom = 0.1f;
constexpr int32_t kFullCover = 255;
constexpr float kInv255 = 0.003921569f;
// Starting value for the smallest-so-far bounds, above any mask coordinate, so the first hole
// pixel found replaces it.
constexpr int32_t kNoBound = 999999999;
constexpr float kFitSpread = 1.81f;
constexpr float kFitLimit = 0.98f;
constexpr float kFitLargest = 0.9f;
constexpr float kFitSmallest = 0.05f;
constexpr float kFitMargin = 1.05f;
constexpr float kHoleMaskMargin = 6.0f;

bool RectangularHole(int16_t variant)
{
    // Variant 13 is rectangular here but has no hole in HasHole, so it is a plain rectangle whose
    // outer edge is still tested as one; variants 0, 3 and 14 have round holes.
    switch (variant) {
    case 1: case 2: case 4: case 5: case 6: case 7: case 12: case 13: return true;
    default: return false;
    }
}

bool HasHole(int16_t variant) { return (variant >= 0 && variant <= 7) || variant == 12 || variant == 14; }

// trunc(v) when it is a safe integer; far or undefined values are no position at all.
bool TruncPosition(float v, int32_t& out)
{
    // The comparison is negated so that NaN fails too. The test has to come before the cast,
    // because converting an out-of-range float to an integer is undefined.
    if (!(std::fabs(v) <= kFarCoordinate))
        return false;
    // The cast cuts towards zero, so -0.5 lands in cell 0 and passes a later test for j >= 0.
    out = int32_t(v);
    return true;
}

// Level of mask row i (from the top), column j.
int32_t MaskLevel(const TImgMask& m, int32_t j, int32_t i) { return m.levels[int64_t(m.height - 1 - i) * m.width + j]; }

// Everything one run of the kernel needs, fixed before the pixel loop.
struct TDrosteRun {
    // The three pointers are borrowed from ApplyWarp and the tool and must outlive the row loop.
    // The methods are const, so all row workers share one run.
    const TWarpFrame* frame = nullptr;
    const TImgMask* shape = nullptr;
    const TImgMask* hole = nullptr;  // only when the hole mask is in use
    int32_t w = 0, h = 0;
    float cx = 0.0f, cy = 0.0f;   // shape centre in the mask
    float ox = 0.0f, oy = 0.0f;   // shape centre in the frame
    // Inclusive bounds of the hole in mask pixels. Outside them Walk takes the mask as 255 without
    // reading it.
    int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    // r0 is the length in pixels that counts as 1 in the spiral plane; ax and ay are the half
    // sides of a rectangular frame in that unit, the shorter one being 1.
    float r0 = 1.0f, ax = 1.0f, ay = 1.0f;
    float p1 = 0.0f, p2 = 0.0f;
    float holeX = 0.0f, holeY = 0.0f;
    bool circular = false, alphaShape = false, wrap = false;
    float zoom = kMinZoom;
    float cr = 0.0f, ci = 0.0f;   // rotation factor c
    float powA = 0.0f, powB = 0.0f;  // exponent beta = A + iB
    // Complex factors that Walk multiplies a point by to reach the next level. For a full-frame
    // shape ApplyWarp gives both pairs the same value.
    float pr = 0.0f, pi = 0.0f;   // one level inwards
    float qr = 0.0f, qi = 0.0f;   // one level outwards
    float sigma = 1.0f;
    int32_t levels = 14;

    TColour Source(float sx, float sy) const
    {
        if (!ResolveSpanSource(*frame, wrap, sx, sy))
            return TColour{frame->bgBlue, frame->bgGreen, frame->bgRed};
        return Bilinear(sx, sy);
    }

    // BilinearSource's read, blended here: a sample reads a level or two a pixel, each far from the
    // last, and a call per read keeps them from overlapping.
    [[gnu::always_inline]] TColour Bilinear(float sx, float sy) const
    {
        const TDib& src = *frame->source;
        // Tested before the casts below, which are undefined for floats outside the integer range.
        if (dib_sampler::IsFarOutside(sx) || dib_sampler::IsFarOutside(sy))
            return TColour{frame->bgBlue, frame->bgGreen, frame->bgRed};
        const int32_t i = int32_t(sx);
        const int32_t j = int32_t(sy);
        if (i < 0 || j < 0 || i >= src.width || j >= src.height)
            return TColour{frame->bgBlue, frame->bgGreen, frame->bgRed};
        using dib_sampler::TEdgeCut;
        const bool right = dib_sampler::HasNext(i, frame->clipLastX, src.width, TEdgeCut::AtLast);
        const bool below = dib_sampler::HasNext(j, frame->clipLastY, src.height, TEdgeCut::AtLast);
        const dib_sampler::TInt4 c = dib_sampler::BlendCellLanes(src.Row(j) + int64_t(i) * 3, src.stride, right, below,
                                                                 sx - float(i), sy - float(j),
                                                                 dib_sampler::TEdgeBlend::ZeroFraction);
        return TColour{ClampByte(c[0]), ClampByte(c[1]), ClampByte(c[2])};
    }

    // Bilinear level of the shape mask at (sx, sy) inside the mask, cell (j, i).
    int32_t ShapeLevel(int32_t j, int32_t i, float sx, float sy) const
    {
        // The caller passes j and i as the truncated sx and sy, already known to be inside the
        // mask, since the first level is read without a check.
        float fx = sx - float(j), fy = sy - float(i);
        const bool right = j < w - 1, below = i < h - 1;
        // On the last column or row the missing neighbour counts as 0. A zero fraction keeps all
        // the weight on the existing pixel; otherwise the mask's edge would fade towards a hole.
        if (!right)
            fx = 0.0f;
        if (!below)
            fy = 0.0f;
        const int32_t m00 = MaskLevel(*shape, j, i);
        const int32_t m10 = right ? MaskLevel(*shape, j + 1, i) : 0;
        const int32_t m01 = below ? MaskLevel(*shape, j, i + 1) : 0;
        const int32_t m11 = right && below ? MaskLevel(*shape, j + 1, i + 1) : 0;
        // With fx 0.25, fy 0, m00 0 and m10 255 this gives 63.75, cut to 63: a pixel at the hole's
        // rim is about a quarter frame.
        const float v = (float(m11) * fx + float(m01) * (1.0f - fx)) * fy + (float(m10) * fx + float(m00) * (1.0f - fx)) * (1.0f - fy);
        return std::clamp(int32_t(v), 0, kFullCover);
    }

    // Whether the level's point lies inside the frame's outer boundary by the hole mask.
    bool InsideHoleMask(float zr, float zi) const
    {
        int32_t hj, hi;
        // The hole mask is the hole's inverted outline enlarged by 1 / zoom, so the shape of the
        // hole also serves as the outer edge of the frame. A point that has no position or falls
        // off this mask is outside.
        if (!TruncPosition(p1 + holeX - r0 * zr, hj) || !TruncPosition(p2 + holeY + sigma * r0 * zi, hi))
            return false;
        if (hj < 0 || hi < 0 || hj >= hole->width || hi >= hole->height)
            return false;
        return MaskLevel(*hole, hj, hi) != 0;
    }

    // The spiral plane's points of n samples at (u[i], v[i]), in units of r0 about the spiral
    // centre, as their lengths e and angles -e2 (a point is e (cos e2, -sin e2)); u and v are
    // overwritten. The arc tangents follow each other, and the logarithms and exponentials go
    // through in lanes, between passes over the samples.
    void SpiralPoints(float* u, float* v, int32_t n, float* e, float* e2, float* theta, float* m2) const
    {
        for (int32_t i = 0; i < n; ++i) {
            // Complex multiplication by c, which turns and scales the sample before the power is
            // taken.
            const float x = u[i] * cr - v[i] * ci;
            const float y = v[i] * cr + u[i] * ci;
            u[i] = x;
            v[i] = y;
            // The squared length is kept because half its logarithm is the logarithm of the
            // length, which saves a square root.
            m2[i] = x * x + y * y;
        }
        for (int32_t i = 0; i < n; ++i)
            theta[i] = PolarAngle(u[i], v[i]);
        platform::ClearUpperHalves();  // after the library's arc tangents
        narrowed_math::LogNarrowedMany(m2, e, n);
        for (int32_t i = 0; i < n; ++i) {
            // The centre itself has no logarithm; 0 stands in so that the sample stays finite.
            const float l = m2[i] == 0.0f ? 0.0f : e[i] * 0.5f;
            // The power is taken on the logarithm: e1 is the new log length and e2 the negated new
            // angle. With powA 1 and powB 0, e1 is l and e2 is -theta, so the point (e cos e2, -e
            // sin e2) is the one that went in.
            const float e1 = powA * l + powB * theta[i];
            e2[i] = powB * l - powA * theta[i];
            e[i] = e1;
        }
        narrowed_math::ExpNarrowedMany(e, e, n);
        // Offsets the division by a9 inside c: with secondSizeF 1, a9 equals zoom, and for an
        // exponent of 1 the point returns to its original distance.
        for (int32_t i = 0; i < n; ++i)
            e[i] = zoom * e[i];
    }

    // Colour of the spiral plane's point (zr, zi) = e (cos e2, -sin e2) of a sample: the levels
    // inwards from it.
    TColour Walk(float zr, float zi) const
    {
        int32_t total = 0, level = 0;
        // The walk starts inwards. Once a point turns out to lie beyond the frame's outer edge,
        // the step changes to the outward factor and keeps it for the rest of this walk.
        float gr = pr, gi = pi;
        TColour acc;
        while (level < levels && total < kFullCover) {
            int32_t cover = 0;
            // The same offset is laid from the centre in the frame, to read the picture, and from
            // the centre in the mask, to read the cover. The minus on zr undoes the minus that
            // ApplyWarp puts into c.
            const float sx = ox - r0 * zr, sy = oy + sigma * r0 * zi;
            const float mx = cx - r0 * zr, my = cy + sigma * r0 * zi;
            int32_t j = -1, i = -1;
            const bool placed = TruncPosition(mx, j) && TruncPosition(my, i);
            const bool inMask = placed && j >= 0 && j < w && i >= 0 && i < h;
            // Points off the mask or outside the hole's bounds count as full frame, subject to the
            // outer edge test below.
            int32_t m = kFullCover;
            if (inMask && j >= x0 && j <= x1 && i >= y0 && i <= y1)
                m = ShapeLevel(j, i, mx, my);
            if (m > 0) {
                bool inside;
                // The outer edge is the unit circle, the enlarged hole mask or the ax by ay
                // rectangle, in that order of preference. An alpha shape without a hole mask has
                // no edge of its own, so a point on the mask is taken as inside.
                if (circular)
                    inside = zr * zr + zi * zi < 1.0f;
                else if (hole)
                    inside = InsideHoleMask(zr, zi);
                else if (!alphaShape || !inMask)
                    inside = std::fabs(zr) < ax && std::fabs(zi) < ay;
                else
                    inside = true;
                if (inside)
                    cover = m;
                else {
                    // The point is outside the frame at this level, so the level adds nothing and
                    // the next step goes the other way.
                    gr = qr;
                    gi = qi;
                }
            }
            total += cover;
            bool last;
            if (total >= kFullCover) {
                // Cuts the final share so that the shares sum to 255: 200 gathered and a cover of
                // 100 make 300, so 45 is taken off and 55 remains.
                cover -= total - kFullCover;
                last = true;
            } else {
                ++level;
                // Complex multiplication by the step. sx and sy were computed before it, so the
                // colour read below still belongs to the current level.
                const float nr = zr * gr - zi * gi;
                zi = zi * gr + zr * gi;
                zr = nr;
                last = level >= levels;
            }
            // The last level is read even with no cover, to fill whatever share is still open.
            if (cover > 0 || last) {
                const TColour c = Source(sx, sy);
                // A single level with full cover needs no blending. A total of 0 means no level
                // covered the point, which then takes the deepest level's picture instead of
                // staying black.
                if (cover == kFullCover || total == 0) {
                    acc = c;
                } else {
                    // A last level without cover gets the remainder: with 200 gathered its weight
                    // is 55 / 255.
                    const float wgt = float(cover > 0 ? cover : kFullCover - total) * kInv255;
                    acc.b += int32_t(float(c.b) * wgt);
                    acc.g += int32_t(float(c.g) * wgt);
                    acc.r += int32_t(float(c.r) * wgt);
                }
            }
        }
        return acc;
    }
};

}  // namespace

bool DrosteTool::EnsureDrosteShape()
{
    // After this call a false result means the mask could not be built, for example because its
    // memory was not available; the caller must then not draw.
    if (!shapeMask || !shapeMask->HasLevels()) {
        shapeReady = 0;  // a missing mask is built from the start, as at the stroke's start
        BuildDrosteShape();
    }
    return shapeMask && shapeMask->HasLevels();
}

void DrosteTool::BuildDrosteShape()
{
    const float p3 = shapeShifts[2], p4 = shapeShifts[3];
    // An alpha shape that is already built keeps its mask, and only the centre and bounds are
    // worked out anew. The centre starts again from the middle so that repeated calls do not add
    // up the shifts: width 200 with p3 0.5 gives 100 + 50 = 150.
    if (shapeReady != 0 && alphaShape != 0 && shapeMask) {
        shapeCx = shapeWidth / 2 + int32_t(float(shapeWidth / 2) * p3);
        shapeCy = shapeHeight / 2 - int32_t(float(shapeHeight / 2) * p4);
        if (fullFrame == 0)
            FindShapeBounds();
        return;
    }
    // Dropped first, so that a failed Resize below leaves no mask rather than one of the old size.
    shapeMask.reset();
    const TCanvasGeom* geom = Geom();
    if (prms.As<TDrostePrms>().wholePicture != 0 && geom) {
        shapeWidth = geom->tileWidth;
        shapeHeight = geom->tileHeight;
        fadeOn = 0;
    } else {
        shapeWidth = shapeHeight = 2 * int32_t(prms.size);
        fadeOn = prms.As<TDrostePrms>().edgeFade != 0 ? 1 : 0;
    }
    // The minimum side keeps both halves at 5 or more, so the aspect divisions below cannot divide
    // by zero.
    shapeWidth = std::max(shapeWidth, kMinShapeSide);
    shapeHeight = std::max(shapeHeight, kMinShapeSide);
    auto mask = std::make_unique<TImgMask>();
    if (!mask->Resize(shapeWidth, shapeHeight) || !mask->HasLevels())
        return;
    shapeMask = std::move(mask);

    shapeCx = shapeWidth / 2;
    shapeCy = shapeHeight / 2;
    const float a = float(shapeCx), b = float(shapeCy);
    // The shorter half side becomes the radius and the longer one a ratio to it: 300 by 200 gives
    // radius 100, aspectX 1.5 and aspectY 1.
    if (b > a) {
        aspectY = b / a;
        aspectX = 1.0f;
        shapeRadius = a;
    } else {
        aspectX = a / b;
        aspectY = 1.0f;
        shapeRadius = b;
    }
    shapeRadius = std::max(shapeRadius, kMinShapeRadius);
    const int16_t variant = prms.variant;
    float holeRadius = 0.0f;
    if (RectangularHole(variant)) {
        circular = 0;
        holeHalfW = int32_t(float(shapeWidth) * zoom * 0.5f);
        holeHalfH = int32_t(float(shapeHeight) * zoom * 0.5f);
    } else {
        circular = 1;
        holeRadius = zoom * shapeRadius;
        holeHalfW = holeHalfH = int32_t(holeRadius);
    }
    // Held to half of each side so that the fades from opposite borders do not overlap.
    fadeWidth = std::min({kMaxFadeWidth, shapeCx, shapeCy});

    alphaShape = 0;
    fullFrame = 0;
    const TDib* source = canvas ? canvas->source.get() : nullptr;
    // The alpha plane is tried first on a fresh build. If FindShapeBounds finds transparent
    // pixels, it has filled the mask and shifted the centre itself, so the drawing and shifting
    // below must be skipped. If it finds none, the variant's own shape is drawn over the mask.
    if (shapeReady == 0 && source && !source->alpha.empty() && prms.As<TDrostePrms>().alphaShape != 0) {
        FindShapeBounds();
        if (alphaShape != 0) {
            shapeReady = 1;
            return;
        }
    }

    shapeCx += int32_t(float(shapeCx) * p3);
    // Mask rows count downwards from the top, so a positive vertical shift moves the centre up by
    // subtracting.
    shapeCy -= int32_t(float(shapeCy) * p4);
    TImgMask& m = *shapeMask;
    const int32_t w = shapeWidth, h = shapeHeight, cx = shapeCx, cy = shapeCy;
    if (HasHole(variant)) {
        // A shifted hole may reach past the mask; the bounds are not clipped here because Walk
        // also tests that a point is on the mask.
        holeX0 = cx - holeHalfW;
        holeX1 = cx + holeHalfW;
        holeY0 = cy - holeHalfH;
        holeY1 = cy + holeHalfH;
        const bool rect = circular == 0;
        const int32_t hx = holeHalfW, hy = holeHalfH;
        const float r2 = holeRadius * holeRadius;
        // Each worker writes its own rows, so no locking is needed. The distance is squared in 64
        // bits so that it cannot overflow before the comparison with r2.
        platform::ParallelRows(0, h, [&](int32_t first, int32_t end) {
            for (int32_t i = first; i < end; ++i) {
                uint8_t* row = m.levels + int64_t(h - 1 - i) * w;
                const int32_t dy = i - cy;
                for (int32_t j = 0; j < w; ++j) {
                    const int32_t dx = j - cx;
                    const bool inHole = rect ? std::abs(dx) <= hx && std::abs(dy) <= hy
                                             : float(int64_t(dx) * dx + int64_t(dy) * dy) <= r2;
                    row[j] = inHole ? 0 : 255;
                }
            }
        });
    } else {
        std::fill(m.levels, m.levels + int64_t(w) * h, uint8_t(255));
        // Without a hole the mask is 255 throughout, so the bounds can shrink to the centre:
        // points outside them get the same level unread.
        holeX0 = holeX1 = cx;
        holeY0 = holeY1 = cy;
    }
    shapeReady = 1;
}

void DrosteTool::FindShapeBounds()
{
    if (!shapeMask || !shapeMask->HasLevels())
        return;
    // Dropped before any later return, so the mask of an earlier hole cannot be used with new
    // bounds.
    holeMask.reset();
    TImgMask& shape = *shapeMask;
    const int32_t w = shapeWidth, h = shapeHeight;
    if (shape.width != w || shape.height != h)
        return;
    int32_t minX = kNoBound, maxX = -1, minY = kNoBound, maxY = -1;
    int64_t holePixels = 0;
    const auto widen = [&](int32_t j, int32_t i) {
        ++holePixels;
        minX = std::min(minX, j);
        maxX = std::max(maxX, j);
        minY = std::min(minY, i);
        maxY = std::max(maxY, i);
    };
    const TCanvasGeom* geom = Geom();
    const TDib* source = canvas ? canvas->source.get() : nullptr;
    // The plane is read on the first build alone. Later calls scan the mask it left behind, which
    // is why shapeReady must stay 0 until this call returns. The size test keeps the reads inside
    // the plane.
    const bool fromAlpha = shapeReady == 0 && geom && source && source->width > 0 && source->height > 0 &&
                           source->alpha.size() == size_t(int64_t(source->width) * source->height);
    if (fromAlpha) {
        // The plane at the picture's placed size.
        const uint8_t* plane = source->alpha.data();
        int32_t planeW = source->width, planeH = source->height;
        TImgMask placed;
        bool scanned = true;
        // If the picture is placed at another size than its pixels, the plane is scaled to match.
        // On failure nothing is scanned, and the empty hole count makes the function return
        // without an alpha shape.
        if (planeW != geom->picWidth || planeH != geom->picHeight) {
            scanned = placed.Resize(geom->picWidth, geom->picHeight) &&
                      placed.FromBytes(geom->picWidth, geom->picHeight, plane, planeW, planeH) && placed.HasLevels();
            plane = placed.levels;
            planeW = geom->picWidth;
            planeH = geom->picHeight;
        }
        if (scanned) {
            // Position of the mask's top left corner on the canvas: the tile's corner, or that of
            // the brush square around the start point.
            const int32_t left = prms.As<TDrostePrms>().wholePicture != 0 ? geom->tileLeft : startX - prms.size;
            const int32_t top = prms.As<TDrostePrms>().wholePicture != 0 ? geom->tileTop : startY - prms.size;
            for (int32_t i = 0; i < h; ++i) {
                uint8_t* row = shape.levels + int64_t(h - 1 - i) * w;
                const int64_t pr = int64_t(i) + top - geom->picTop;
                for (int32_t j = 0; j < w; ++j) {
                    const int64_t pc = int64_t(j) + left - geom->picLeft;
                    uint8_t level = 255;
                    // Mask pixels off the picture keep 255 and count as frame.
                    if (pc >= 0 && pc < planeW && pr >= 0 && pr < planeH)
                        level = plane[(int64_t(planeH) - 1 - pr) * planeW + pc];
                    row[j] = level;
                    // A pixel widens the bounds when it is fully transparent. Partly transparent
                    // ones keep their level in the mask, but Walk reads it just where it falls
                    // inside these bounds.
                    if (level == 0)
                        widen(j, i);
                }
            }
        }
        if (holePixels == 0)
            return;
        alphaShape = 1;
        circular = 0;
        // Must run before the shift below, because it measures from the unshifted centre and
        // replaces shapeShifts[2] and [3].
        if (fitToHole != 0)
            FitZoomToHole(minX, maxX, minY, maxY);
        shapeCx += int32_t(float(shapeCx) * shapeShifts[2]);
        shapeCy -= int32_t(float(shapeCy) * shapeShifts[3]);
    } else {
        for (int32_t i = 0; i < h; ++i) {
            const uint8_t* row = shape.levels + int64_t(h - 1 - i) * w;
            for (int32_t j = 0; j < w; ++j)
                if (row[j] == 0)
                    widen(j, i);
        }
    }
    if (holePixels == 0)
        return;
    // A hole that reaches two opposite edges leaves no frame around it. The whole mask becomes the
    // bounds, no hole mask is made, and ApplyWarp uses the same step in both directions.
    if ((minX == 0 && maxX == w - 1) || (minY == 0 && maxY == h - 1)) {
        fullFrame = 1;
        holeX0 = 0;
        holeX1 = w - 1;
        holeY0 = 0;
        holeY1 = h - 1;
        return;
    }
    holeX0 = minX;
    holeX1 = maxX;
    holeY0 = minY;
    holeY1 = maxY;
    // These are distances between the outermost hole columns and rows, so a hole one pixel wide or
    // high gives 0 and gets no hole mask.
    const int32_t hw = maxX - minX, hh = maxY - minY;
    if (hw < 1 || hw >= w || hh < 1 || hh >= h)
        return;
    auto hole = std::make_unique<TImgMask>();
    if (!hole->Resize(hw, hh) || !hole->HasLevels())
        return;
    // The copy is inverted, so transparent pixels become 255 and count as inside in
    // InsideHoleMask.
    for (int32_t r = 0; r < hh; ++r) {
        uint8_t* out = hole->levels + int64_t(hh - 1 - r) * hw;
        for (int32_t c = 0; c < hw; ++c)
            out[c] = uint8_t(255 - MaskLevel(shape, minX + c, minY + r));
    }
    // The floor keeps the divisions finite for a zoom of 0.
    const float z = std::max(zoom, 1.0e-3f);
    // Where the shape's centre falls in the enlarged hole mask. With shapeCx 80, minX 50, hw 40
    // and z 0.5 this is 10 / 0.5 + 80 * 0.5 = 60, which is the distance 30 from the hole's left
    // edge at double size.
    holeOffsetX = float(shapeCx - hw / 2 - minX) / z + (float(hw) / z) * 0.5f;
    holeOffsetY = float(shapeCy - hh / 2 - minY) / z + (float(hh) / z) * 0.5f;
    // The cap is applied while the size is still a float, so a tiny zoom can neither overflow the
    // cast nor ask for an enormous mask.
    const float scaledW = std::min(float(hw) / z + kHoleMaskMargin, 1.0e5f);
    const float scaledH = std::min(float(hh) / z + kHoleMaskMargin, 1.0e5f);
    if (!hole->FromBytes(int32_t(scaledW), int32_t(scaledH), nullptr, 0, 0) || !hole->HasLevels())
        return;
    // Kept on full success alone; otherwise holeMask stays empty and Walk goes without it.
    holeMask = std::move(hole);
}

void DrosteTool::FitZoomToHole(int32_t minX, int32_t maxX, int32_t minY, int32_t maxY)
{
    const int32_t mx = minX + (maxX - minX) / 2, my = minY + (maxY - minY) / 2;
    const auto spread = [](float v) {
        // An offset of 0.3 of the half side becomes 0.543; from about 0.54 on the result stays at
        // 0.98, so the centre stays short of the mask's edge.
        return std::clamp(std::clamp(v, -1.0f, 1.0f) * kFitSpread, -kFitLimit, kFitLimit);
    };
    shapeShifts[2] = spread(float(mx - shapeCx) / float(std::max(shapeCx, 1)));
    // Negated because rows count downwards while a positive shift moves up. The lower limit of 1
    // prevents division by zero.
    shapeShifts[3] = spread(-float(my - shapeCy) / float(std::max(shapeCy, 1)));
    for (int n = 0; n < 4; ++n) {
        // The parameters hold whole percents cut towards zero, 0.543 as 54, while shapeShifts
        // keeps the exact value for this run.
        const int8_t v = int8_t(shapeShifts[n] * 100.0f);
        prms.As<TDrostePrms>().shifts[n] = v;
        if (record)
            record->prms3.As<TDrostePrms>().shifts[n] = v;
    }
    const float fx = float(maxX - minX) / float(shapeWidth);
    const float fy = float(maxY - minY) / float(shapeHeight);
    // A hole that is very small or nearly fills the shape in either direction leaves zoom, radius
    // and aspect as they were.
    if (fx < kFitLargest && fy < kFitLargest && fx > kFitSmallest && fy > kFitSmallest) {
        // The larger share decides, plus five percent: a hole 80 wide in a shape of 200 gives 0.4
        // * 1.05 = 0.42, and the shape at that zoom is 84 wide, a little more than the hole.
        const float z = std::max(fx, fy) * kFitMargin;
        if (z != zoom) {
            zoom = z;
            // Rounded to whole percent and written to the option block, the parameters and the
            // record alike, so that the three agree.
            const int16_t size3 = int16_t(z * 100.0f + 0.5f);
            TDrosteBlock block = OptionBlock<TDrosteBlock>();
            block.zoom = size3;
            StoreOptionBlock(block);
            prms.size3 = size3;
            if (record)
                record->prms3.size3 = size3;
        }
        // The frame's outer half sides are the hole's divided by zoom, so that shrinking the frame
        // one level gives the hole's size again. A hole 80 by 40 at 0.42 gives about 95.2 and
        // 47.6, hence radius 47.6 and aspectX 2.
        float ax = float(maxX - minX) / zoom * 0.5f;
        float ay = float(maxY - minY) / zoom * 0.5f;
        if (ay > ax) {
            aspectY = ay / ax;
            shapeRadius = ax;
            aspectX = 1.0f;
        } else {
            aspectX = ax / ay;
            shapeRadius = ay;
            aspectY = 1.0f;
        }
    }
    if (record)
        record->prms = prms;
}

void DrosteTool::ApplyWarp()
{
    if (!canvas || !canvas->work || !canvas->snapshot || brushBuilt == 0 || !record || !shapeMask ||
        !shapeMask->HasLevels())
        return;
    TDib& work = *canvas->work;
    const TDib& snap = *canvas->snapshot;
    const TCanvasGeom* geom = Geom();
    // A snapshot of an earlier frame size must not replace the frame.
    if (!geom || snap.width != geom->spaceWidth || snap.height != geom->spaceHeight || !snap.HasPixels())
        return;
    // Only what the previous step drew goes back where that is known; a small figure on a large
    // frame would otherwise copy the whole frame at every step.
    if (!RestoreWorkForRender() || !work.HasPixels())
        return;
    TWarpFrame frame;
    if (!WarpFrameOf(*this, frame))
        return;
    // Walk indexes the mask with shapeWidth and shapeHeight, so a mask of any other size must not
    // reach it.
    if (shapeMask->width != shapeWidth || shapeMask->height != shapeHeight)
        return;

    const int32_t size = prms.size;
    TFootprint fp;
    TDrosteRun run;
    if (prms.As<TDrostePrms>().wholePicture != 0) {
        // The edges are half open: end and endY are one past the last pixel. The start point moves
        // to the tile's middle in this mode.
        fp = {geom->tileLeft, geom->tileEndX, geom->tileTop, geom->tileEndY};
        startX = geom->tileLeft + geom->tileWidth / 2;
        startY = geom->tileTop + geom->tileHeight / 2;
        run.ox = float(geom->tileLeft + shapeCx);
        run.oy = float(geom->tileTop + shapeCy);
    } else {
        fp = ClipFootprint({startX - size, startX + size, startY - size, startY + size}, geom->clipLeft,
                           geom->clipEndX, geom->clipTop, geom->clipEndY);
        run.ox = float(startX - size + shapeCx);
        run.oy = float(startY - size + shapeCy);
    }
    // Rows are written straight into the work picture, so the footprint must end inside it. The
    // area is noted after this clip and so matches what the rows below write.
    fp = ClipFootprint(fp, 0, work.width, 0, work.height);
    NoteRenderArea(fp.left, fp.end, fp.top, fp.endY);

    const bool holeInUse = alphaShape != 0 && fullFrame == 0 && holeMask && holeMask->HasLevels();
    // The level count is taken from zoom before the floor of 0.1 is applied; the floor then
    // protects the divisions by zoom further down.
    const int32_t levels = TDrosteForm::LevelsFor(zoom);
    zoom = std::max(zoom, kMinZoom);
    // Zero arms count as one, which also keeps the division for psi valid. A negative count
    // reverses the turn.
    const float armsValue = arms == 0.0f ? 1.0f : arms;
    const TDrosteForm form = TDrosteForm::For(prms.variant, armsValue, zoom, levels);
    float turn = (float(angle) + form.turnDegrees) * kDegToRad;
    if (armsValue < 0.0f)
        turn = -turn;
    // The sample scale: secondSizeF 1 gives just zoom, and 51 adds 0.5 to it.
    const float a9 = (secondSizeF - 1.0f) / 100.0f + zoom;
    // The turn between two levels. When form.arms equals the size of armsValue it is a full
    // circle, so the copies are not turned against each other.
    const float psi = kTwoPi * form.arms / std::fabs(armsValue);
    const float cosPsi = float(std::cos(double(psi))), sinPsi = float(std::sin(double(psi)));

    run.frame = &frame;
    run.shape = shapeMask.get();
    run.hole = holeInUse ? holeMask.get() : nullptr;
    run.w = shapeWidth;
    run.h = shapeHeight;
    run.cx = float(shapeCx);
    run.cy = float(shapeCy);
    run.x0 = holeX0;
    run.x1 = holeX1;
    run.y0 = holeY0;
    run.y1 = holeY1;
    run.r0 = shapeRadius;
    run.ax = aspectX;
    run.ay = aspectY;
    run.p1 = shapeShifts[0];
    run.p2 = shapeShifts[1];
    run.holeX = holeOffsetX;
    run.holeY = holeOffsetY;
    run.circular = circular != 0;
    run.alphaShape = alphaShape != 0;
    run.wrap = prms.useCanvasWrap != 0;
    run.zoom = zoom;
    // The factor c is minus a unit turn divided by a9; Walk subtracts r0 * zr, so with no turn the
    // picture stays upright.
    run.cr = -float(std::cos(double(turn))) / a9;
    run.ci = -float(std::sin(double(turn))) / a9;
    run.qr = zoom * cosPsi;
    run.qi = -zoom * sinPsi;
    // With a full-frame shape the inward step also multiplies by zoom, so the points draw together
    // at every level instead of spreading out.
    if (fullFrame != 0) {
        run.pr = run.qr;
        run.pi = run.qi;
    } else {
        run.pr = cosPsi / zoom;
        run.pi = -sinPsi / zoom;
    }
    float pa = float(std::cos(double(form.phi))) * form.k;
    float pb = -float(std::sin(double(form.phi))) * form.k;
    float pn = pa * pa + pb * pb;
    // The exponent is form.arms divided by the complex number pa + i pb. A zero divisor is
    // replaced by 1 + i to keep the result finite; phi 0 and k 1 give just form.arms.
    if (pn == 0.0f)
        pa = pb = pn = 1.0f;
    run.powA = form.arms * pa / pn;
    run.powB = -form.arms * pb / pn;
    run.sigma = form.sigma;
    run.levels = form.levels;

    const bool fade = fadeOn != 0 && prms.As<TDrostePrms>().wholePicture == 0;
    // Maps the distance from the border to a quarter sine wave: with a fade width of 20, a pixel
    // 10 inside gets sin(45 degrees), about 0.71, and from 20 on the full share.
    const float fadeFactor = float((kHalfPiD) / double(std::max(fadeWidth, 1)));
    const float fadeLimit = float(fadeWidth);
    const int sampleCount = quality != 0 ? 9 : 1;
    const int32_t midX = startX, midY = startY;

    // The border fade's share of a pixel, when it fades.
    const auto fadeShare = [&](int32_t x, float rowShare, bool rowFades, float& share) {
        share = rowShare;
        bool fades = rowFades;
        if (fade) {
            const float ex = float(size - std::abs(x - midX));
            if (ex < fadeLimit) {
                // Column and row shares multiply, so a corner pixel 10 inside both borders gets
                // about 0.5.
                share = float(std::sin(double(ex * fadeFactor))) * rowShare;
                fades = true;
            }
        }
        return fades;
    };
    const auto put = [&](uint8_t* row, int32_t x, TColour out, bool fades, float share) {
        uint8_t* p = row + int64_t(x) * 3;
        // The fade mixes with what the work picture holds at this pixel, so it relies on the
        // restore above; without it, each step would fade into the previous one's result.
        if (fades)
            out = FadeColour(out, TColour{p[0], p[1], p[2]}, share);
        p[0] = uint8_t(ClampByte(out.b));
        p[1] = uint8_t(ClampByte(out.g));
        p[2] = uint8_t(ClampByte(out.r));
    };
    const fast_trig::TManyPath trigPath = fast_trig::WidestManyPath();
    // A pixel takes its first samples (one, or five with quality) and, where those differ, the
    // other four. A row maps each round's spiral points for all its pixels first, takes the sines
    // and cosines of their angles in lanes, then walks the levels of every sample in order.
    constexpr int kFirstQualitySamples = 5;
    const int firstSamples = quality != 0 ? kFirstQualitySamples : 1;
    platform::ParallelRows(fp.top, fp.endY, [&](int32_t first, int32_t end) {
        // Clipping can leave an empty footprint, and a negative width must not become a vector
        // size.
        const int32_t n = std::max(0, fp.end - fp.left);
        std::vector<TSampleAverage> averages;
        std::vector<int32_t> pixels(static_cast<size_t>(n)), more;
        std::vector<float> us, vs, length, angle, sinA, cosA;
        // Samples [k0, k1) of the row's pixels in `list` (offsets from fp.left); true for those
        // whose average needs no more samples.
        const auto addSamples = [&](float py, const std::vector<int32_t>& list, int k0, int k1,
                                    std::vector<uint8_t>& done) {
            // Samples lie pixel by pixel, each pixel's round side by side, so sample k of list
            // entry i is at i * per + (k - k0).
            const size_t per = size_t(k1 - k0), total = list.size() * per;
            us.resize(total);
            vs.resize(total);
            length.resize(total);
            angle.resize(total);
            sinA.resize(total);
            cosA.resize(total);
            for (size_t i = 0; i < list.size(); ++i) {
                const float px = float(fp.left + list[i]) - run.ox;
                for (int k = k0; k < k1; ++k) {
                    // The sample offsets are in pixels, so they are added before the division by
                    // r0 turns the position into shape units.
                    us[i * per + size_t(k - k0)] = (px + frame.subX[k]) / run.r0 - run.p1;
                    vs[i * per + size_t(k - k0)] = (py + frame.subY[k]) / run.r0 - run.p2;
                }
            }
            // sinA and cosA hold the angles and squared lengths until the sines take them.
            run.SpiralPoints(us.data(), vs.data(), int32_t(total), length.data(), angle.data(), sinA.data(), cosA.data());
            narrowed_math::SinAndCosNarrowedManyOn(trigPath, angle.data(), sinA.data(), cosA.data(), int32_t(total));
            done.assign(list.size(), 0);
            for (size_t i = 0; i < list.size(); ++i) {
                TSampleAverage& average = averages[size_t(list[i])];
                // Samples go in one after another and stop once the average has enough. The spiral
                // points of the rest are already computed, but their walk, with its picture reads,
                // is saved.
                for (int k = k0; k < k1 && done[i] == 0; ++k) {
                    const size_t j = i * per + size_t(k - k0);
                    done[i] = average.Add(run.Walk(length[j] * cosA[j], -length[j] * sinA[j]), k) ? 1 : 0;
                }
            }
        };
        std::vector<uint8_t> done, doneMore;
        for (int32_t i = 0; i < n; ++i)
            pixels[size_t(i)] = i;
        for (int32_t y = first; y < end; ++y) {
            float rowShare = 1.0f;
            bool rowFades = false;
            if (fade) {
                const float ey = float(size - std::abs(midY - y));
                if (ey < fadeLimit) {
                    rowShare = float(std::sin(double(ey * fadeFactor)));
                    rowFades = true;
                }
            }
            // Measured upwards from the centre, opposite to the row count; together with the minus
            // in c this brings a sample back to its own row when nothing is turned.
            const float py = run.oy - float(y);
            averages.assign(size_t(n), TSampleAverage(quality != 0, frame.threshold));
            addSamples(py, pixels, 0, firstSamples, done);
            more.clear();
            // Without quality, sampleCount equals firstSamples and the list stays empty. Otherwise
            // samples 5 to 8 go into the same averages as the first five, so the mean covers both
            // rounds.
            for (int32_t i = 0; i < n && sampleCount > firstSamples; ++i)
                if (done[size_t(i)] == 0)
                    more.push_back(i);
            if (!more.empty())
                addSamples(py, more, firstSamples, sampleCount, doneMore);
            uint8_t* row = work.Row(y);
            for (int32_t x = fp.left; x < fp.end; ++x) {
                float share;
                const bool fades = fadeShare(x, rowShare, rowFades, share);
                put(row, x, averages[size_t(x - fp.left)].Mean(frame.recip), fades, share);
            }
        }
    });
    renderedQuality = quality;
}
