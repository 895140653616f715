#include "kernels/warp_sampler.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/dib.h"
#include "engine/dib_sampler.h"
#include "kernels/warp_lanes.h"

namespace {

using dib_sampler::IsFarOutside;

constexpr float kInv255 = 0.003921569f;

// The tools' bilinear rule: only the clip's last column and row cut their neighbours, and a cut
// neighbour's fraction counts as 0.
dib_sampler::TBilinearRule ToolRule(int32_t lastCol, int32_t lastRow)
{
    return {lastCol, lastRow, dib_sampler::TEdgeCut::AtLast, dib_sampler::TEdgeBlend::ZeroFraction};
}

// Bilinear colour of pixel (i, j) of `dib` moved by (fx, fy), clamped to bytes.
TColour Bilinear(const TDib& dib, const dib_sampler::TBilinearRule& rule, int32_t i, int32_t j, float fx, float fy)
{
    int32_t bgr[3];
    dib_sampler::ReadBilinear(dib, rule, i, j, fx, fy, bgr);
    return TColour{ClampByte(bgr[0]), ClampByte(bgr[1]), ClampByte(bgr[2])};
}

// Resolves one axis of a source position: mirror wrap, or the clip test. Answers false when the
// position counts as outside (background colour).
bool ResolveAxis(float& v, bool wrap, float first, float last, int32_t period, int32_t clipFirst,
                 int32_t clipLast)
{
    if (IsFarOutside(v))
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
    return Bilinear(src, ToolRule(f.clipLastX, f.clipLastY), i, j, sx - float(i), sy - float(j));
}

TColour BilinearSource(const TWarpFrame& f, float sx, float sy)
{
    const TDib& src = *f.source;
    if (IsFarOutside(sx) || IsFarOutside(sy))
        return TColour{f.bgBlue, f.bgGreen, f.bgRed};
    const int32_t i = int32_t(sx);
    const int32_t j = int32_t(sy);
    if (i < 0 || j < 0 || i >= src.width || j >= src.height)
        return TColour{f.bgBlue, f.bgGreen, f.bgRed};
    return Bilinear(src, ToolRule(f.clipLastX, f.clipLastY), i, j, sx - float(i), sy - float(j));
}

bool LookupBrush(const TWarpFrame& f, float sx, float sy, const TColour& own, TColour& out)
{
    const int32_t side = f.brushSide;
    if (!f.brush || !f.brushMask || side <= 0 || IsFarOutside(sx) || IsFarOutside(sy))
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
    const TColour c = Bilinear(brush, ToolRule(side - 1, side - 1), ix, iy, sx - float(ix), sy - float(iy));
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

bool TSourceReader::HasWideReadLanes() { return warp_lanes::FloatLanes() > 1; }

bool TSourceReader::HasReadLanes(TReadLanes lanes) { return lanes == TReadLanes::Four || HasWideReadLanes(); }

TReadLanes TSourceReader::WidestReadLanes() { return HasWideReadLanes() ? TReadLanes::Wide : TReadLanes::Four; }

namespace {

constexpr int kGroupLanes = 4;

// The samples of `Groups` groups of four read on the wide lanes (the vector layer's hand-written
// ones where `hand`) into lane k of b[h], g[h], r[h]: false, with nothing written, unless all lie in
// the interior window.
template <int Groups>
bool ReadInteriorGroups(bool hand, const TInteriorCells& cells, const dib_sampler::TFloat4 (&sx)[Groups],
                        const dib_sampler::TFloat4 (&sy)[Groups], dib_sampler::TInt4 (&b)[Groups],
                        dib_sampler::TInt4 (&g)[Groups], dib_sampler::TInt4 (&r)[Groups])
{
    constexpr int kSamples = kGroupLanes * Groups;
    // The groups' lanes are read and written in place: a vector type aliases its lanes.
    const float* x = reinterpret_cast<const float*>(sx);
    const float* y = reinterpret_cast<const float*>(sy);
    int32_t* blue = reinterpret_cast<int32_t*>(b);
    int32_t* green = reinterpret_cast<int32_t*>(g);
    int32_t* red = reinterpret_cast<int32_t*>(r);
    return hand ? platform::lanes::ReadWarpInteriorBySixteen(cells, x, y, kSamples, blue, green, red)
                : warp_lanes::ReadInteriorSamples(cells, x, y, kSamples, blue, green, red);
}

}  // namespace

void TSourceReader::SixteenChannels(const dib_sampler::TFloat4 (&sx)[4], const dib_sampler::TFloat4 (&sy)[4],
                                    dib_sampler::TInt4 (&b)[4], dib_sampler::TInt4 (&g)[4],
                                    dib_sampler::TInt4 (&r)[4]) const
{
    if (lanes_ == TReadLanes::Wide && ReadInteriorGroups(handLanes_, Cells(), sx, sy, b, g, r))
        return;
    for (int h = 0; h < 4; h += 2) {
        dib_sampler::TInt4 pairB[2], pairG[2], pairR[2];
        EightChannels({sx[h], sx[h + 1]}, {sy[h], sy[h + 1]}, pairB, pairG, pairR);
        for (int k = 0; k < 2; ++k) {
            b[h + k] = pairB[k];
            g[h + k] = pairG[k];
            r[h + k] = pairR[k];
        }
    }
}

void TSourceReader::EightChannels(const dib_sampler::TFloat4 (&sx)[2], const dib_sampler::TFloat4 (&sy)[2],
                                  dib_sampler::TInt4 (&b)[2], dib_sampler::TInt4 (&g)[2],
                                  dib_sampler::TInt4 (&r)[2]) const
{
    if (lanes_ == TReadLanes::Wide) {
        const TInteriorCells cells = Cells();
        if (ReadInteriorGroups(handLanes_, cells, sx, sy, b, g, r))
            return;
        // A group that FourChannels would blend in the window, mirrored or not, is blended here.
        dib_sampler::TFloat4 x[2] = {sx[0], sx[1]}, y[2] = {sy[0], sy[1]};
        auto inWindow = [&](int h) { return AllInterior(x[h], y[h]) || ReflectIntoInterior(x[h], y[h]); };
        if (inWindow(0) && inWindow(1)) {
            ReadInteriorGroups(handLanes_, cells, x, y, b, g, r);  // all reflected into the window
            return;
        }
    }
    for (int h = 0; h < 2; ++h)
        FourChannels(sx[h], sy[h], b[h], g[h], r[h]);
}

TColour TSourceReader::Edge(float sx, float sy) const
{
    const TWarpFrame& f = *frame_;
    if ((f.wrapX || f.wrapY) && !IsFarOutside(sx) && !IsFarOutside(sy)) {
        // LookupSource reflects each mirrored axis first and then reads the reflected cell; an
        // axis without mirror keeps its position (inside the window, it passes the clip test).
        const float rx = f.wrapX && f.spanWidth > 0 ? ReflectOnSpan(sx, f.spanLeft, f.spanLastX, f.spanWidth) : sx;
        const float ry = f.wrapY && f.spanHeight > 0 ? ReflectOnSpan(sy, f.spanTop, f.spanLastY, f.spanHeight) : sy;
        if (rx >= loX_ && rx < hiX_ && ry >= loY_ && ry < hiY_)
            return Interior(rx, ry);
    }
    return LookupSource(f, sx, sy);
}

namespace {

// |v| of each lane (a NaN stays a NaN).
dib_sampler::TFloat4 Magnitude(dib_sampler::TFloat4 v)
{
    return dib_sampler::TFloat4(dib_sampler::TInt4(v) & 0x7fffffff);
}

// ReflectOnSpan of four values, where none lies a whole period or more beyond the span (a
// reflection then needs no division): false otherwise, and v is kept.
bool ReflectFourWithinPeriod(dib_sampler::TFloat4& v, float first, float last, int32_t period)
{
    using dib_sampler::TInt4;
    constexpr int32_t kExactPeriods = 1 << 24;  // a period that converts to float exactly
    if (period > kExactPeriods)
        return false;
    const dib_sampler::TFloat4 before = first - v, beyond = v - last;
    const TInt4 isBefore = v < first, isBeyond = v > last;
    const float p = float(period);
    const TInt4 farther = (isBefore & (before >= p)) | (isBeyond & (beyond >= p));
    if ((farther[0] | farther[1] | farther[2] | farther[3]) != 0)
        return false;
    // Within a period the reflection is the excess taken back from the edge.
    v = isBefore ? first + before : (isBeyond ? last - beyond : v);
    return true;
}

// ReflectOnSpan of each of four values.
void ReflectFour(dib_sampler::TFloat4& v, float first, float last, int32_t period)
{
    if (!ReflectFourWithinPeriod(v, first, last, period))
        for (int k = 0; k < 4; ++k)
            v[k] = ReflectOnSpan(v[k], first, last, period);
}

}  // namespace

bool TSourceReader::ReflectIntoInterior(dib_sampler::TFloat4& sx, dib_sampler::TFloat4& sy) const
{
    const TWarpFrame& f = *frame_;
    if (!f.wrapX && !f.wrapY)
        return false;
    const dib_sampler::TInt4 near = (Magnitude(sx) < dib_sampler::kFarOutside) & (Magnitude(sy) < dib_sampler::kFarOutside);
    if ((near[0] & near[1] & near[2] & near[3]) == 0)
        return false;
    dib_sampler::TFloat4 rx = sx, ry = sy;
    if (f.wrapX && f.spanWidth > 0)
        ReflectFour(rx, f.spanLeft, f.spanLastX, f.spanWidth);
    if (f.wrapY && f.spanHeight > 0)
        ReflectFour(ry, f.spanTop, f.spanLastY, f.spanHeight);
    if (!AllInterior(rx, ry))
        return false;
    sx = rx;
    sy = ry;
    return true;
}

TSourceReader::TSourceReader(const TWarpFrame& f, TReadLanes lanes) : frame_(&f)
{
    const TDib& src = *f.source;
    if (!src.HasPixels())
        return;  // an empty window: every lookup takes the checked path
    // The wide read takes its cells' byte offsets in 32 bits.
    constexpr int64_t kLargestWidePicture = INT32_MAX;
    if (src.ByteSize() > kLargestWidePicture || !HasReadLanes(lanes))
        lanes = TReadLanes::Four;
    lanes_ = lanes;
    handLanes_ = lanes == TReadLanes::Wide && platform::lanes::WarpReadsBySixteenRun();
    pixels_ = src.pixels;
    stride_ = src.stride;
    lastRow_ = src.height - 1;
    InteriorWindow(f.wrapX, f.spanLeft, f.spanLastX, f.spanWidth, f.clipLeft, f.clipLastX, src.width, loX_, hiX_);
    InteriorWindow(f.wrapY, f.spanTop, f.spanLastY, f.spanHeight, f.clipTop, f.clipLastY, src.height, loY_, hiY_);
}

int32_t WarpTargetWidth(const TWarpFrame& f) { return f.target && f.target->HasPixels() ? f.target->width : 0; }
int32_t WarpTargetHeight(const TWarpFrame& f) { return f.target && f.target->HasPixels() ? f.target->height : 0; }
uint8_t* WarpTargetRow(const TWarpFrame& f, int32_t y) { return f.target->Row(y); }
