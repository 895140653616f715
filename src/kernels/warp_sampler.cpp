#include "kernels/warp_sampler.h"

#include <algorithm>

#include "engine/dib.h"

namespace {

constexpr float kInv255 = 0.003921569f;

bool IsFar(float v) { return !(std::fabs(v) <= kFarCoordinate); }  // also true for NaN

// Resolves one axis of a source position: mirror wrap, or the clip test. Answers false when the
// position counts as outside (background colour).
bool ResolveAxis(float& v, bool wrap, float first, float last, int32_t period, int32_t clipFirst,
                 int32_t clipLast)
{
    if (IsFar(v))
        return false;
    if (wrap) {
        if (period <= 0)
            return false;
        v = ReflectOnSpan(v, first, last, period);
        return true;
    }
    const int32_t i = int32_t(v);
    return i >= clipFirst && i <= clipLast;
}

const uint8_t* PixelAt(const TDib& dib, int32_t x, int32_t y) { return dib.Row(y) + int64_t(x) * 3; }

// Bilinear lookup at (i + fx, j + fy) with the neighbours to the right and below read only when
// they exist; a missing neighbour gets the fraction 0.
TColour Bilinear(const TDib& dib, int32_t i, int32_t j, float fx, float fy, bool hasRight, bool hasBelow)
{
    if (!hasRight)
        fx = 0.0f;
    if (!hasBelow)
        fy = 0.0f;
    const uint8_t* p00 = PixelAt(dib, i, j);
    const uint8_t* p10 = hasRight ? p00 + 3 : p00;
    const uint8_t* p01 = hasBelow ? PixelAt(dib, i, j + 1) : p00;
    const uint8_t* p11 = hasBelow ? (hasRight ? p01 + 3 : p01) : p10;
    TColour c;
    c.b = Blend4(p00[0], hasRight ? p10[0] : 0, hasBelow ? p01[0] : 0, hasRight && hasBelow ? p11[0] : 0, fx, fy);
    c.g = Blend4(p00[1], hasRight ? p10[1] : 0, hasBelow ? p01[1] : 0, hasRight && hasBelow ? p11[1] : 0, fx, fy);
    c.r = Blend4(p00[2], hasRight ? p10[2] : 0, hasBelow ? p01[2] : 0, hasRight && hasBelow ? p11[2] : 0, fx, fy);
    return c;
}

}  // namespace

TFootprint ClipFootprint(TFootprint fp, int32_t left, int32_t end, int32_t top, int32_t endY)
{
    fp.left = std::max(fp.left, left);
    fp.end = std::min(fp.end, end);
    fp.top = std::max(fp.top, top);
    fp.endY = std::min(fp.endY, endY);
    return fp;
}

float ReflectOnSpan(float v, float first, float last, int32_t period)
{
    if (v < first) {
        const float e = first - v;
        const int32_t q = int32_t(e) / period;
        const float d = e - float(q * period);
        return (q % 2 == 0) ? first + d : last - d;
    }
    if (v > last) {
        const float e = v - last;
        const int32_t q = int32_t(e) / period;
        const float d = e - float(q * period);
        return (q % 2 == 0) ? last - d : first + d;
    }
    return v;
}

TColour LookupSource(const TWarpFrame& f, float sx, float sy, bool* isBackground)
{
    const TColour background{f.bgBlue, f.bgGreen, f.bgRed};
    const TDib& src = *f.source;
    if (isBackground)
        *isBackground = true;
    if (!ResolveAxis(sx, f.wrapX, f.spanLeft, f.spanLastX, f.spanWidth, f.clipLeft, f.clipLastX) ||
        !ResolveAxis(sy, f.wrapY, f.spanTop, f.spanLastY, f.spanHeight, f.clipTop, f.clipLastY))
        return background;
    const int32_t i = int32_t(sx);
    const int32_t j = int32_t(sy);
    // A reflected position may lie beyond the clip rectangle; it is read only where the
    // picture has pixels.
    if (i < 0 || j < 0 || i >= src.width || j >= src.height)
        return background;
    if (isBackground)
        *isBackground = false;
    const bool hasRight = i != f.clipLastX && i + 1 < src.width;
    const bool hasBelow = j != f.clipLastY && j + 1 < src.height;
    return Bilinear(src, i, j, sx - float(i), sy - float(j), hasRight, hasBelow);
}

TColour BilinearSource(const TWarpFrame& f, float sx, float sy)
{
    const TDib& src = *f.source;
    if (IsFar(sx) || IsFar(sy))
        return TColour{f.bgBlue, f.bgGreen, f.bgRed};
    const int32_t i = int32_t(sx);
    const int32_t j = int32_t(sy);
    if (i < 0 || j < 0 || i >= src.width || j >= src.height)
        return TColour{f.bgBlue, f.bgGreen, f.bgRed};
    const bool hasRight = i != f.clipLastX && i + 1 < src.width;
    const bool hasBelow = j != f.clipLastY && j + 1 < src.height;
    return Bilinear(src, i, j, sx - float(i), sy - float(j), hasRight, hasBelow);
}

bool LookupBrush(const TWarpFrame& f, float sx, float sy, const TColour& own, TColour& out)
{
    const int32_t side = f.brushSide;
    if (!f.brush || !f.brushMask || side <= 0 || IsFar(sx) || IsFar(sy))
        return false;
    const TDib& brush = *f.brush;
    if (brush.width < side || brush.height < side)
        return false;
    const int32_t ix = int32_t(sx);
    const int32_t iy = int32_t(sy);
    if (ix < 0 || iy < 0 || ix >= side || iy >= side)
        return false;
    const int32_t level = f.brushMask[int64_t(side - 1 - iy) * side + ix];
    if (level < f.brushMinLevel)
        return false;
    const bool hasRight = ix != side - 1;
    const bool hasBelow = iy != side - 1;
    const TColour c = Bilinear(brush, ix, iy, sx - float(ix), sy - float(iy), hasRight, hasBelow);
    if (level >= f.brushFullLevel) {
        out = c;
        return true;
    }
    const float w = float(level) * kInv255;
    const float keep = 1.0f - w;
    out.b = ClampByte(int32_t(float(c.b) * w + float(own.b) * keep));
    out.g = ClampByte(int32_t(float(c.g) * w + float(own.g) * keep));
    out.r = ClampByte(int32_t(float(c.r) * w + float(own.r) * keep));
    return true;
}

namespace {

// The interior window of one axis: positions v in [lo, hi) whose cell [trunc v, trunc v + 1] lies
// in the picture (`size` pixels) and the clip (`clipFirst`..`clipLast`) with both neighbours, and,
// with mirror wrap, inside the span so that no reflection applies.
void InteriorWindow(bool wrap, float spanFirst, float spanLast, int32_t period, int32_t clipFirst, int32_t clipLast,
                    int32_t size, float& lo, float& hi)
{
    lo = std::max(0.0f, wrap ? spanFirst : float(clipFirst));
    // trunc v < clipLast and trunc v + 1 < size, for v >= 0.
    hi = float(std::min(clipLast, size - 1));
    if (wrap)
        hi = period > 0 ? std::min(hi, std::nextafter(spanLast, INFINITY)) : lo;
}

}  // namespace

TSourceReader::TSourceReader(const TWarpFrame& f) : frame_(&f)
{
    const TDib& src = *f.source;
    if (!src.HasPixels())
        return;  // an empty window: every lookup takes the checked path
    pixels_ = src.pixels;
    stride_ = src.stride;
    lastRow_ = src.height - 1;
    InteriorWindow(f.wrapX, f.spanLeft, f.spanLastX, f.spanWidth, f.clipLeft, f.clipLastX, src.width, loX_, hiX_);
    InteriorWindow(f.wrapY, f.spanTop, f.spanLastY, f.spanHeight, f.clipTop, f.clipLastY, src.height, loY_, hiY_);
}

int32_t WarpTargetWidth(const TWarpFrame& f) { return f.target && f.target->HasPixels() ? f.target->width : 0; }
int32_t WarpTargetHeight(const TWarpFrame& f) { return f.target && f.target->HasPixels() ? f.target->height : 0; }
uint8_t* WarpTargetRow(const TWarpFrame& f, int32_t y) { return f.target->Row(y); }
