// The sampling scheme of the effect render cores that move pixels: every pixel of the clip
// rectangle is redrawn from the snapshot at a displaced position, with adaptive 5-or-9
// sub-sampling in quality mode, a mirror fold or a clamp at the edges and bilinear reads.
//
// The sampler knows pictures and rectangles only; the effect base class fills the rectangles
// from its canvas geometry and the sub-sample tables from the shared context.
#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "effects/ellipse_rows.h"
#include "engine/bgr_colour.h"
#include "engine/dib.h"
#include "engine/dib_sampler.h"
#include "platform/float_atan.h"
#include "platform/lanes/four_lanes.h"
#include "platform/math_consts.h"
#include "platform/parallel_rows.h"

// One axis of the mirror range: a coordinate beyond [lo, hi] is reflected back into it with the
// period hi - lo + 1.
struct TMirrorAxis {
    int32_t lo = 0;
    int32_t hi = 0;
    int32_t period = 1;
    float loF = 0.0f;
    float hiF = 0.0f;
};

// Where the samples of one frame may come from.
struct TSampleArea {
    int32_t firstCol = 0;  // the clip rectangle, inclusive
    int32_t lastCol = 0;
    int32_t firstRow = 0;
    int32_t lastRow = 0;
    TMirrorAxis mirrorX;
    TMirrorAxis mirrorY;
    bool edgeX = false;  // fold at the mirror range instead of clamping to the clip rectangle
    bool edgeY = false;
    // Without a fold, a sample whose column or row lies outside the clip rectangle takes the
    // background colour instead of being clamped to its edge.
    bool backgroundOutside = false;
    uint8_t background[3] = {0, 0, 0};  // B, G, R of a sample that lies outside
};

// An inclusive rectangle of frame pixels to redraw.
struct TPixelBox {
    int32_t firstCol = 0;
    int32_t lastCol = -1;
    int32_t firstRow = 0;
    int32_t lastRow = -1;
};

// The shared sub-sample offsets, the 1/n weights (index n) and the colour threshold.
struct TSubSamples {
    const float* offX = nullptr;  // nine offsets
    const float* offY = nullptr;
    const float* recip = nullptr;  // recip[n] = 1/n for n = 1 to 9
    int32_t threshold = 30;
};

namespace displaced {

inline constexpr int kMaxSamples = 9;
inline constexpr int kAdaptiveSamples = 5;  // compared before deciding on all nine
inline constexpr int kKeptSamples = 4;

// Reflects a coordinate lying beyond [lo, hi] back into the range: an odd number of whole
// periods beyond a bound lands near the other bound.
float FoldMirror(float s, float lo, float hi, int32_t period);
// The same on integers, by remainder.
int64_t FoldMirrorInt(int64_t s, int32_t lo, int32_t hi, int32_t period);

// Moves one sample coordinate into the picture: folds it at the mirror range when `mirror` is
// set, else clamps its integer part to [first, last]. False when the coordinate is not finite or
// lies far outside, or, with `outsideIsBackground`, when its integer part lies outside
// [first, last]; the caller then uses the background colour.
inline bool PlaceCoord(float& s, bool mirror, const TMirrorAxis& axis, int32_t first, int32_t last,
                       bool outsideIsBackground = false)
{
    if (dib_sampler::IsFarOutside(s))
        return false;
    if (mirror && axis.period >= 1) {
        if (s < axis.loF || s > axis.hiF)
            s = FoldMirror(s, axis.loF, axis.hiF, axis.period);
        return true;
    }
    const int32_t column = int32_t(s);
    if (outsideIsBackground && (column < first || column > last))
        return false;
    if (column < first)
        s = float(first);
    else if (column > last)
        s = float(last);
    return true;
}

// The integer variant: folds at the mirror range or clamps to [first, last].
inline int64_t PlaceCoordInt(int64_t s, bool mirror, const TMirrorAxis& axis, int32_t first, int32_t last)
{
    if (mirror && axis.period >= 1) {
        if (s < axis.lo || s > axis.hi)
            s = FoldMirrorInt(s, axis.lo, axis.hi, axis.period);
        return s;
    }
    return std::clamp<int64_t>(s, first, last);
}

// Bilinear read of the four pixels around (sx, sy); neighbours right of the last column or below
// the last row of the area are not read, their fraction counting as 0. Channels are truncated
// toward zero, not clamped.
inline TColour SampleBilinear(const TDib& picture, float sx, float sy, const TSampleArea& area)
{
    int32_t ix = int32_t(sx);
    int32_t iy = int32_t(sy);
    float fx = sx - float(ix);
    float fy = sy - float(iy);
    // A mirror range reaching past the picture must still never read outside its memory.
    if (ix < 0 || ix >= picture.width) {
        ix = std::clamp(ix, 0, picture.width - 1);
        fx = 0.0f;
    }
    if (iy < 0 || iy >= picture.height) {
        iy = std::clamp(iy, 0, picture.height - 1);
        fy = 0.0f;
    }
    const dib_sampler::TBilinearRule rule{area.lastCol, area.lastRow, dib_sampler::TEdgeCut::AtLastOrBeyond,
                                          dib_sampler::TEdgeBlend::ZeroFraction};
    int32_t bgr[3];
    dib_sampler::ReadBilinear(picture, rule, ix, iy, fx, fy, bgr);
    return TColour{bgr[0], bgr[1], bgr[2]};
}

inline TColour PixelAt(const TDib& picture, int32_t x, int32_t y)
{
    const uint8_t* p = picture.Row(y) + int64_t(x) * 3;
    return TColour{p[0], p[1], p[2]};
}

inline TColour Background(const TSampleArea& area)
{
    return TColour{area.background[0], area.background[1], area.background[2]};
}

inline int32_t ColourDistance(const TColour& a, const TColour& b)
{
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

inline void ClampColour(TColour& colour)
{
    for (int c = 0; c < 3; ++c)
        colour[c] = std::clamp(colour[c], 0, 255);
}

// The colour of the snapshot at a displaced position: placed, then read bilinearly, or the
// background colour when the position is no position.
inline TColour SampleDisplaced(const TDib& picture, float sx, float sy, const TSampleArea& area)
{
    if (!PlaceCoord(sx, area.edgeX, area.mirrorX, area.firstCol, area.lastCol, area.backgroundOutside) ||
        !PlaceCoord(sy, area.edgeY, area.mirrorY, area.firstRow, area.lastRow, area.backgroundOutside))
        return Background(area);
    return SampleBilinear(picture, sx, sy, area);
}

// One pixel from sub-samples: the first alone without quality; with quality five, and all nine
// as soon as one of the first five differs from an earlier kept one by more than the threshold.
// `sample(ox, oy)` gives one sample's colour; the pixel is the per-channel sum x 1/n, truncated.
template <class Sample>
inline TColour AverageSubSamples(const TSubSamples& sub, bool quality, Sample&& sample)
{
    if (!quality || !sub.offX || !sub.offY || !sub.recip)
        return sample(sub.offX ? sub.offX[0] : 0.0f, sub.offY ? sub.offY[0] : 0.0f);
    int32_t sum[3] = {0, 0, 0};
    auto accumulate = [&](const TColour& colour) {
        for (int c = 0; c < 3; ++c)
            sum[c] += colour[c];
    };
    TColour kept[kKeptSamples];
    bool allNine = false;
    for (int i = 0; i < kAdaptiveSamples; ++i) {
        const TColour colour = sample(sub.offX[i], sub.offY[i]);
        accumulate(colour);
        for (int k = 0; !allNine && k < std::min(i, kKeptSamples); ++k)
            allNine = ColourDistance(colour, kept[k]) > sub.threshold;
        if (i < kKeptSamples)
            kept[i] = colour;
    }
    int taken = kAdaptiveSamples;
    if (allNine) {
        for (int i = kAdaptiveSamples; i < kMaxSamples; ++i)
            accumulate(sample(sub.offX[i], sub.offY[i]));
        taken = kMaxSamples;
    }
    TColour out;
    for (int c = 0; c < 3; ++c)
        out[c] = int32_t(float(sum[c]) * sub.recip[taken]);
    return out;
}

// The polar angle of (dx, dy) in 0..2pi, y pointing up: pi/2 straight up and 3pi/2 straight down
// on the vertical axis.
inline float PolarAngle(float dx, float dy)
{
    if (dx == 0.0f)
        return dy >= 0.0f ? kHalfPi : 3.0f * kHalfPi;
    float a = float(std::atan2(double(dy), double(dx)));
    if (a < 0.0f)
        a += kTwoPi;
    return a;
}

// PolarAngle of (dx[i], dy[i]) for i in [0, n) into out, with the same bits, the arc tangents
// taken four at a time.
inline void PolarAngles(const float* dx, const float* dy, float* out, int32_t n)
{
    platform::Atan2ToFloatMany(dy, dx, out, n);
    for (int32_t i = 0; i < n; ++i) {
        if (dx[i] == 0.0f)
            out[i] = dy[i] >= 0.0f ? kHalfPi : 3.0f * kHalfPi;
        else if (out[i] < 0.0f)
            out[i] += kTwoPi;
    }
}

// The polar angles of the samples of a row that every pixel takes (the only one of a plain
// frame, the first five of a quality one), found many at a time for an effect that asks for
// the angles sample by sample. A sample at another offset is not held.
struct TRowAngles {
    int32_t lines = 0;
    int32_t columns = 0;
    float offX[kAdaptiveSamples] = {};
    float offY[kAdaptiveSamples] = {};
    std::vector<float> dx, dy, angle;  // angle[line * columns + column]

    // offsets(column, ox, oy, dx, dy) gives the sample's offsets from the centre, with the same
    // float operations the effect's sample takes.
    template <class Offsets>
    void Fill(const TSubSamples& sub, bool quality, int32_t count, Offsets&& offsets)
    {
        const bool all = quality && sub.offX && sub.offY && sub.recip;
        lines = all ? kAdaptiveSamples : 1;
        columns = std::max(count, 0);
        for (int32_t k = 0; k < lines; ++k) {
            offX[k] = sub.offX ? sub.offX[k] : 0.0f;
            offY[k] = sub.offY ? sub.offY[k] : 0.0f;
        }
        const size_t size = size_t(lines) * size_t(columns);
        dx.resize(size);
        dy.resize(size);
        angle.resize(size);
        for (int32_t k = 0; k < lines; ++k)
            for (int32_t i = 0; i < columns; ++i)
                offsets(i, offX[k], offY[k], dx[size_t(k * columns + i)], dy[size_t(k * columns + i)]);
        PolarAngles(dx.data(), dy.data(), angle.data(), int32_t(size));
    }

    // The angles of the line of the samples at offset (ox, oy), or null.
    const float* Line(float ox, float oy) const
    {
        for (int32_t k = 0; k < lines; ++k)
            if (std::bit_cast<uint32_t>(ox) == std::bit_cast<uint32_t>(offX[k]) &&
                std::bit_cast<uint32_t>(oy) == std::bit_cast<uint32_t>(offY[k]))
                return angle.data() + size_t(k) * size_t(columns);
        return nullptr;
    }
};

// The distance of an offset (dx, dy) from a centre, squared and not, its direction (c, sn) -
// (0, 1) at the centre - and an ellipse's stretch along it: U c^2 + sn^2 for an ellipse lying
// wide, U sn^2 + c^2 for a tall one. Float square roots are the double ones narrowed (a double
// holds more than twice a float's digits).
inline void EllipseGeometryOne(float dx, float dy, float U, bool wide, float& rho2, float& rho, float& c, float& sn,
                               float& stretch)
{
    rho2 = dx * dx + dy * dy;
    rho = std::sqrt(rho2);
    c = rho > 0.0f ? dx / rho : 0.0f;
    sn = rho > 0.0f ? dy / rho : 1.0f;
    stretch = wide ? U * c * c + sn * sn : U * sn * sn + c * c;
}

// The samples every pixel of a row takes, as TRowAngles holds them, with their EllipseGeometryOne
// worked out a vector at a time by the same float operations.
struct TRowEllipse {
    TRowAngles angles;
    std::vector<float> rho2, rho, c, sn, stretch;

    template <class Offsets>
    void Fill(const TSubSamples& sub, bool quality, int32_t count, Offsets&& offsets, float U, bool wide)
    {
        angles.Fill(sub, quality, count, offsets);
        const size_t size = angles.dx.size();
        for (std::vector<float>* v : {&rho2, &rho, &c, &sn, &stretch})
            v->resize(size);
        ellipse_rows::FillGeometry(angles.dx.data(), angles.dy.data(), int32_t(size), U, wide,
                                   {rho2.data(), rho.data(), c.data(), sn.data(), stretch.data()});
    }

    // Where the line of the samples at offset (ox, oy) holds column i, or -1.
    int64_t At(float ox, float oy, int32_t i) const
    {
        const float* line = angles.Line(ox, oy);
        return line ? int64_t(line - angles.angle.data()) + i : -1;
    }
};

// PolarAngle of (dx, dy) with the cosine and sine of that float angle (computed in double and
// narrowed), taken from the direction (dx, dy) / |(dx, dy)| instead of calling cos and sin: the
// float angle differs from the arc tangent's angle by a tiny delta (below 1e-6), applied by its
// Taylor terms to about 1e-15. Where that error could move a narrowed result to the next float,
// the library functions are called after all, so the results are always theirs.
inline void PolarAngleDirection(float dx, float dy, float& theta, float& cosA, float& sinA)
{
    constexpr double kTwoPiError = double(kTwoPi) - kTwoPiD - 2.4492935982947064e-16;  // kTwoPi - 2 pi
    constexpr double kSlack = 4.0e-15;
    auto called = [&] {
        cosA = float(std::cos(double(theta)));
        sinA = float(std::sin(double(theta)));
    };
    if (dx == 0.0f) {
        theta = PolarAngle(dx, dy);
        called();
        return;
    }
    // atan2's angle from atan (far cheaper): the float angle is the same wherever both lie within
    // the slack of the exact angle and no float boundary lies within it.
    double t;
    if (dy == 0.0f) {
        t = std::atan2(double(dy), double(dx));
    } else {
        t = std::atan(double(dy) / double(dx));
        if (dx < 0.0f)
            t += dy > 0.0f ? kPiD : -kPiD;
        if (float(t - kSlack) != float(t + kSlack))
            t = std::atan2(double(dy), double(dx));
    }
    theta = float(t);
    double delta = double(theta) - t;  // theta - the exact angle of (dx, dy)
    if (theta < 0.0f) {
        theta += kTwoPi;
        delta = ((double(theta) - double(kTwoPi)) - t) + kTwoPiError;
    }
    const double length = std::sqrt(double(dx) * double(dx) + double(dy) * double(dy));
    const double cosT = double(dx) / length;
    const double sinT = double(dy) / length;
    const double half = 0.5 * delta * delta;
    const double c = cosT * (1.0 - half) - sinT * delta;
    const double s = sinT * (1.0 - half) + cosT * delta;
    cosA = float(c);
    sinA = float(s);
    if (float(c - kSlack) != float(c + kSlack) || float(s - kSlack) != float(s + kSlack))
        called();
}

// Adds nothing: for the render cores without a colour term.
struct TNoTint {
    void operator()(float, float, float, float, TColour&) const {}
};

// A colour term k truncated to an integer, kept within +-limit (a term that strong already
// saturates every channel); a term that is no number adds nothing.
inline int32_t TintTerm(float k, int32_t limit)
{
    if (k != k)
        return 0;
    const float bound = float(limit);
    if (k >= bound)
        return limit;
    if (k <= -bound)
        return -limit;
    return int32_t(k);
}

// Adds weight[c] x term to every channel.
inline void AddTint(TColour& colour, const int16_t weights[3], int32_t term)
{
    for (int c = 0; c < 3; ++c)
        colour[c] += weights[c] * term;
}

// One sample's colour from its displacement (dx, dy) at (px, py): the pixel's own where nothing
// moves it.
template <class Tint>
inline TColour DisplacedColour(const TDib& source, const TSampleArea& area, float px, float py, float dx, float dy,
                               const TColour& still, bool& moved, Tint& tint)
{
    if (dx == 0.0f && dy == 0.0f)
        return still;
    moved = true;
    TColour colour = SampleDisplaced(source, px - dx, py - dy, area);
    tint(px, py, dx, dy, colour);
    ClampColour(colour);
    return colour;
}

// Redraws pixel (x, y) of `out` (its row) from `source`; see RenderDisplaced.
template <class Displace, class Tint>
inline void RenderPixel(const TDib& source, uint8_t* outRow, const TSampleArea& area,
                        const TSubSamples& sub, bool quality, int32_t x, int32_t y,
                        Displace& displace, Tint& tint)
{
    const TColour still = PixelAt(source, x, y);
    bool moved = false;

    auto sampleAt = [&](int i) {
        const float px = float(x) + sub.offX[i];
        const float py = float(y) + sub.offY[i];
        float dx = 0.0f;
        float dy = 0.0f;
        displace(px, py, dx, dy);
        return DisplacedColour(source, area, px, py, dx, dy, still, moved, tint);
    };

    int32_t sum[3] = {0, 0, 0};
    auto accumulate = [&](const TColour& colour) {
        sum[0] += colour[0];
        sum[1] += colour[1];
        sum[2] += colour[2];
    };

    int taken = 1;
    if (!quality) {
        accumulate(sampleAt(0));
    } else {
        TColour kept[kKeptSamples];
        bool allNine = false;
        for (int i = 0; i < kAdaptiveSamples; ++i) {
            const TColour colour = sampleAt(i);
            accumulate(colour);
            for (int k = 0; !allNine && k < std::min(i, kKeptSamples); ++k)
                allNine = ColourDistance(colour, kept[k]) > sub.threshold;
            if (i < kKeptSamples)
                kept[i] = colour;
        }
        taken = kAdaptiveSamples;
        if (allNine) {
            for (int i = kAdaptiveSamples; i < kMaxSamples; ++i)
                accumulate(sampleAt(i));
            taken = kMaxSamples;
        }
    }
    if (!moved)
        return;
    uint8_t* p = outRow + int64_t(x) * 3;
    for (int c = 0; c < 3; ++c)
        p[c] = uint8_t(std::clamp(int32_t(float(sum[c]) * sub.recip[taken]), 0, 255));
}

// The columns of a row whose samples are displaced together.
inline constexpr int32_t kRunLength = 64;


// The next float above v, as std::nextafter(v, +infinity) gives it, without a library call (the
// spans are made once a run): +infinity and no number stay, either zero steps to the smallest
// positive float.
inline float NextFloatUp(float v)
{
    if (!(v == v) || v == std::numeric_limits<float>::infinity())
        return v;
    if (v == 0.0f)
        return std::numeric_limits<float>::denorm_min();
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    bits = v > 0.0f ? bits + 1 : bits - 1;
    std::memcpy(&v, &bits, sizeof(v));
    return v;
}

// The positions on one axis that PlaceCoord leaves as they are and whose bilinear cell has its next
// neighbour inside the area and the picture: [lo, end), and at most hi where the axis folds.
struct TInteriorSpan {
    float lo = 0.0f;
    float end = 0.0f;
    float hi = 0.0f;

    TInteriorSpan(bool mirror, const TMirrorAxis& axis, int32_t first, int32_t last, int32_t size)
    {
        const bool folds = mirror && axis.period >= 1;
        lo = folds ? std::max(axis.loF, 0.0f) : float(std::max(first, 0));
        end = float(std::min(last, size - 1));
        hi = folds ? axis.hiF : end;
    }

    bool Holds(float s) const { return s >= lo && s < end && s <= hi; }

    // One bound for s < end and s <= hi together: s <= hi holds exactly where s lies below the
    // next float above hi (and nowhere where hi is no number).
    float Limit() const
    {
        if (!(hi == hi))
            return -std::numeric_limits<float>::infinity();
        return std::min(end, NextFloatUp(hi));
    }
};

// Both axes' interior spans as lanes, made once a run, with where the picture's rows lie.
struct TInteriorLanes {
    dib_sampler::TFloat4 loX, limitX, loY, limitY;
    const uint8_t* rowZero;  // row y lies y strides below it
    int64_t stride;
    bool offsetsFit;  // every pixel lies within 32-bit byte offsets of rowZero

    TInteriorLanes(const TDib& source, const TSampleArea& area)
    {
        const TInteriorSpan spanX(area.edgeX, area.mirrorX, area.firstCol, area.lastCol, source.width);
        const TInteriorSpan spanY(area.edgeY, area.mirrorY, area.firstRow, area.lastRow, source.height);
        const dib_sampler::TFloat4 none = {};
        loX = none + spanX.lo;
        limitX = none + spanX.Limit();
        loY = none + spanY.lo;
        limitY = none + spanY.Limit();
        rowZero = source.Row(0);
        stride = source.stride;
        offsetsFit = source.ByteSize() < std::numeric_limits<int32_t>::max();
    }
};

// The colours of four displaced samples of one row (x at px[k], displaced by dx[k], dy[k]) where
// all four moved and lie inside both spans: their cells blended side by side by BlendFourCells,
// which gives SampleBilinear's channels there, with the colour term added, not yet clamped.
// False, with nothing written, where one of them does not.
template <class Tint>
inline bool ColoursFourInterior(const TInteriorLanes& lanes, const float* px, float py, const float* dx,
                                const float* dy, Tint& tint, dib_sampler::TInt4& b, dib_sampler::TInt4& g,
                                dib_sampler::TInt4& r)
{
    using dib_sampler::TFloat4;
    using dib_sampler::TInt4;
    // The four lanes side by side, each with the float operations of one sample.
    TFloat4 lanePx, laneDx, laneDy;
    std::memcpy(&lanePx, px, sizeof(lanePx));
    std::memcpy(&laneDx, dx, sizeof(laneDx));
    std::memcpy(&laneDy, dy, sizeof(laneDy));
    const TFloat4 none = {};
    const TFloat4 sx = lanePx - laneDx;
    const TFloat4 sy = (none + py) - laneDy;
    const TInt4 inside = ((laneDx != none) | (laneDy != none)) & (sx >= lanes.loX) & (sx < lanes.limitX) &
                         (sy >= lanes.loY) & (sy < lanes.limitY);
    if (platform::lanes::MaskBits(inside) != 0xF)
        return false;
    // Every lane lies in the spans, so its position converts.
    const TInt4 ix = __builtin_convertvector(sx, TInt4);
    const TInt4 iy = __builtin_convertvector(sy, TInt4);
    const TFloat4 fx = sx - __builtin_convertvector(ix, TFloat4);
    const TFloat4 fy = sy - __builtin_convertvector(iy, TFloat4);
    const uint8_t* p00[4];
    for (int k = 0; k < 4; ++k)
        p00[k] = lanes.rowZero - iy[k] * lanes.stride + int64_t(ix[k]) * 3;
    dib_sampler::BlendFourCells(p00, lanes.stride, fx, fy, b, g, r);
    if constexpr (!std::is_same_v<std::remove_cv_t<Tint>, TNoTint>) {
        // The tinted lanes are put together anew: writing them back one by one would make every
        // later read of the lanes wait for its stores.
        TColour colour[4];
        for (int k = 0; k < 4; ++k) {
            colour[k] = TColour{b[k], g[k], r[k]};
            tint(px[k], py, dx[k], dy[k], colour[k]);
        }
        b = TInt4{colour[0][0], colour[1][0], colour[2][0], colour[3][0]};
        g = TInt4{colour[0][1], colour[1][1], colour[2][1], colour[3][1]};
        r = TInt4{colour[0][2], colour[1][2], colour[2][2], colour[3][2]};
    }
    return true;
}

// Writes four neighbouring pixels from p on: channel lanes b, g, r (pixel k in lane k) clamped to
// 0..255, as a one-sample pixel's sum x 1/1 is written.
inline void WriteFourClamped(uint8_t* p, dib_sampler::TInt4 b, dib_sampler::TInt4 g, dib_sampler::TInt4 r)
{
    platform::lanes::StoreFourClampedPixels(p, b, g, r);
}

// Four displaced samples of one row at once where all four moved and lie inside both spans, as
// ColoursFourInterior finds them, written as one-sample pixels. False, with nothing written, where
// one of them does not.
template <class Tint>
inline bool RenderFourInterior(const TInteriorLanes& lanes, uint8_t* outRow, float weight, const float* px, float py,
                               const float* dx, const float* dy, int32_t x0, Tint& tint)
{
    dib_sampler::TInt4 b = {}, g = {}, r = {};
    if (!ColoursFourInterior(lanes, px, py, dx, dy, tint, b, g, r))
        return false;
    uint8_t* p = outRow + int64_t(x0) * 3;
    // A clamped channel times 1/1 is itself; any other weight goes through the product.
    if (weight == 1.0f) {
        WriteFourClamped(p, b, g, r);
        return true;
    }
    for (int k = 0; k < 4; ++k) {
        TColour colour{b[k], g[k], r[k]};
        ClampColour(colour);
        for (int c = 0; c < 3; ++c)
            p[3 * k + c] = uint8_t(std::clamp(int32_t(float(colour[c]) * weight), 0, 255));
    }
    return true;
}

// How many samples RenderInteriorGroups blends at once on the lanes the processor has (0 where
// they are narrower than eight, and it leaves every group to the caller).
int32_t InteriorGroupWidth();

// RenderFourInterior of a vector of neighbouring one-sample pixels at a time, weighed 1/1 and
// without a colour term, over the n pixels of a run from column x0 (samples at px[j], displaced
// by dx[j], dy[j]): a group of InteriorGroupWidth() pixels where all moved and lie inside both
// spans is blended in lanes by the same float operations, lane by lane, as four lanes blend it,
// and written. Answers the pixels written, pixel j in bit j; the other groups are left to the
// caller.
uint64_t RenderInteriorGroups(const TInteriorLanes& lanes, uint8_t* outRow, int32_t x0, const float* px, float py,
                              const float* dx, const float* dy, int32_t n);

// A run's sample colours as channel planes, pixel j's in b[j], g[j], r[j], so that four pixels'
// channels load side by side.
struct TRunPlanes {
    int32_t b[kRunLength];
    int32_t g[kRunLength];
    int32_t r[kRunLength];

    void Set(int32_t j, const TColour& colour)
    {
        b[j] = colour[0];
        g[j] = colour[1];
        r[j] = colour[2];
    }

    void Add(int32_t j, const TColour& colour)
    {
        b[j] += colour[0];
        g[j] += colour[1];
        r[j] += colour[2];
    }

    TColour At(int32_t j) const { return TColour{b[j], g[j], r[j]}; }
};

inline dib_sampler::TInt4 LoadLanes(const int32_t* p)
{
    dib_sampler::TInt4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline void StoreLanes(int32_t* p, dib_sampler::TInt4 v) { std::memcpy(p, &v, sizeof(v)); }

// Each lane clamped to 0..255, as ClampColour clamps a channel.
inline dib_sampler::TInt4 ClampLanes(dib_sampler::TInt4 v)
{
    const dib_sampler::TInt4 zero = {};
    const dib_sampler::TInt4 top = zero + 255;
    v &= ~(v < zero);
    const dib_sampler::TInt4 over = v > top;
    return (v & ~over) | (top & over);
}

// Whether none of the four samples moves: their pixels keep their colour.
inline bool StillFour(const float* dx, const float* dy)
{
    dib_sampler::TFloat4 laneDx, laneDy;
    std::memcpy(&laneDx, dx, sizeof(laneDx));
    std::memcpy(&laneDy, dy, sizeof(laneDy));
    const dib_sampler::TFloat4 none = {};
    return platform::lanes::MaskBits((laneDx == none) & (laneDy == none)) == 0xF;
}

// The colours of a run's first samples (sample i of pixel j in colours[i], clamped), four pixels
// at a time where ColoursFourInterior takes them, else one by one; `moved[j]` tells whether any of
// pixel j's samples moved.
template <class Tint>
inline void FirstSampleColours(const TDib& source, const TSampleArea& area, const TSubSamples& sub, int first,
                               int32_t x0, int32_t n, int32_t y, const float (*dx)[kRunLength],
                               const float (*dy)[kRunLength], Tint& tint, TRunPlanes* colours, bool* moved)
{
    const TInteriorLanes lanes(source, area);
    std::fill(moved, moved + n, false);
    for (int i = 0; i < first; ++i) {
        float px[kRunLength];
        for (int32_t j = 0; j < n; ++j)
            px[j] = float(x0 + j) + sub.offX[i];
        const float py = float(y) + sub.offY[i];
        TRunPlanes& plane = colours[i];
        int32_t j = 0;
        for (; j + 4 <= n; j += 4) {
            dib_sampler::TInt4 b = {}, g = {}, r = {};
            if (ColoursFourInterior(lanes, px + j, py, dx[i] + j, dy[i] + j, tint, b, g, r)) {
                StoreLanes(plane.b + j, ClampLanes(b));
                StoreLanes(plane.g + j, ClampLanes(g));
                StoreLanes(plane.r + j, ClampLanes(r));
                moved[j] = moved[j + 1] = moved[j + 2] = moved[j + 3] = true;
                continue;
            }
            for (int k = 0; k < 4; ++k)
                plane.Set(j + k, DisplacedColour(source, area, px[j + k], py, dx[i][j + k], dy[i][j + k],
                                                 PixelAt(source, x0 + j + k, y), moved[j + k], tint));
        }
        for (; j < n; ++j)
            plane.Set(j, DisplacedColour(source, area, px[j], py, dx[i][j], dy[i][j], PixelAt(source, x0 + j, y),
                                         moved[j], tint));
    }
}

// Pixels j to j + 3 from their five first sample colours: their sums into `sum`, and the pixels
// that need all nine samples (lane k in bit k), where two of the five differ by more than the
// threshold. Taking every pair decides as comparing each sample with the kept earlier ones does.
inline int SumFirstFive(const TRunPlanes* colours, int32_t j, int32_t threshold, TRunPlanes& sum)
{
    using dib_sampler::TInt4;
    TInt4 b[kAdaptiveSamples], g[kAdaptiveSamples], r[kAdaptiveSamples];
    TInt4 sumB = {}, sumG = {}, sumR = {}, far = {};
    const TInt4 zero = {};
    const TInt4 limit = zero + threshold;
    auto absolute = [&](TInt4 v) {
        const TInt4 negative = v < zero;
        return (v ^ negative) - negative;
    };
    for (int i = 0; i < kAdaptiveSamples; ++i) {
        b[i] = LoadLanes(colours[i].b + j);
        g[i] = LoadLanes(colours[i].g + j);
        r[i] = LoadLanes(colours[i].r + j);
        sumB += b[i];
        sumG += g[i];
        sumR += r[i];
        for (int k = 0; k < std::min(i, kKeptSamples); ++k)
            far |= absolute(b[i] - b[k]) + absolute(g[i] - g[k]) + absolute(r[i] - r[k]) > limit;
    }
    StoreLanes(sum.b + j, sumB);
    StoreLanes(sum.g + j, sumG);
    StoreLanes(sum.r + j, sumR);
    return platform::lanes::MaskBits(far);
}

// Writes pixel j of the run: its sum x recip per channel, truncated and clamped to 0..255.
inline void WriteAverage(uint8_t* outRow, int32_t x0, int32_t j, const TRunPlanes& sum, float recip)
{
    uint8_t* p = outRow + int64_t(x0 + j) * 3;
    const TColour total = sum.At(j);
    for (int c = 0; c < 3; ++c)
        p[c] = uint8_t(std::clamp(int32_t(float(total[c]) * recip), 0, 255));
}

// A run of one-sample pixels: four at a time where all four stay (nothing written) or
// ColoursFourInterior takes them, else one by one.
template <class Tint>
inline void RenderPlainRun(const TDib& source, uint8_t* outRow, const TSampleArea& area, const TSubSamples& sub,
                           int32_t x0, int32_t n, int32_t y, const float* px, const float* dx, const float* dy,
                           Tint& tint)
{
    const TInteriorLanes lanes(source, area);
    const float py = float(y) + sub.offY[0];
    const float weight = sub.recip[1];
    static_assert(kRunLength <= 64, "one bit a pixel");
    uint64_t done = 0;  // pixel j in bit j
    if constexpr (std::is_same_v<std::remove_cv_t<Tint>, TNoTint>) {
        if (weight == 1.0f)
            done = RenderInteriorGroups(lanes, outRow, x0, px, py, dx, dy, n);
    }
    for (int32_t j = 0; j + 4 <= n; j += 4)
        if (!((done >> j) & 1) &&
            (RenderFourInterior(lanes, outRow, weight, px + j, py, dx + j, dy + j, x0 + j, tint) ||
             StillFour(dx + j, dy + j)))
            done |= uint64_t(0xF) << j;
    if (done == (n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1))
        return;
    for (int32_t j = 0; j < n; ++j) {
        if ((done >> j) & 1)
            continue;
        const int32_t x = x0 + j;
        bool moved = false;
        const TColour colour =
            DisplacedColour(source, area, px[j], py, dx[j], dy[j], PixelAt(source, x, y), moved, tint);
        if (!moved)
            continue;
        uint8_t* p = outRow + int64_t(x) * 3;
        for (int c = 0; c < 3; ++c)
            p[c] = uint8_t(std::clamp(int32_t(float(colour[c]) * weight), 0, 255));
    }
}

// Redraws the n pixels from column x0 of row y as RenderPixel does, with each sub-sample's
// displacement for the whole run from one call of `displaceRun(px, py, count, dx, dy)`; the
// pixels that need all nine samples ask for the last four together.
template <class DisplaceRun, class Tint>
inline void RenderRun(const TDib& source, uint8_t* outRow, const TSampleArea& area, const TSubSamples& sub,
                      bool quality, int32_t x0, int32_t n, int32_t y, DisplaceRun& displaceRun, Tint& tint)
{
    const int first = quality ? kAdaptiveSamples : 1;
    float px[kRunLength], dx[kAdaptiveSamples][kRunLength], dy[kAdaptiveSamples][kRunLength];
    for (int i = 0; i < first; ++i) {
        for (int32_t j = 0; j < n; ++j)
            px[j] = float(x0 + j) + sub.offX[i];
        displaceRun(static_cast<const float*>(px), float(y) + sub.offY[i], n, dx[i], dy[i]);
    }
    if (!quality) {
        RenderPlainRun(source, outRow, area, sub, x0, n, y, px, dx[0], dy[0], tint);
        return;
    }
    // Every first sample's colour first, four pixels at a time where their cells allow; then each
    // pixel's sum and whether it needs all nine, as one pixel at a time decides.
    TRunPlanes colours[kAdaptiveSamples];
    bool moved[kRunLength];
    FirstSampleColours(source, area, sub, first, x0, n, y, dx, dy, tint, colours, moved);
    TRunPlanes sum;
    bool allNine[kRunLength];
    int32_t nine[kRunLength];
    int32_t nines = 0;
    int32_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const int far = SumFirstFive(colours, j, sub.threshold, sum);
        for (int lane = 0; lane < 4; ++lane) {
            allNine[j + lane] = (far >> lane) & 1;
            if (allNine[j + lane])
                nine[nines++] = j + lane;
        }
    }
    for (; j < n; ++j) {
        sum.Set(j, TColour{0, 0, 0});
        bool far = false;
        for (int i = 0; i < kAdaptiveSamples; ++i) {
            const TColour colour = colours[i].At(j);
            sum.Add(j, colour);
            for (int k = 0; !far && k < std::min(i, kKeptSamples); ++k)
                far = ColourDistance(colour, colours[k].At(j)) > sub.threshold;
        }
        allNine[j] = far;
        if (far)
            nine[nines++] = j;
    }
    if (nines > 0) {
        const TInteriorLanes lanes(source, area);
        float gx[kRunLength], gdx[kRunLength], gdy[kRunLength];
        for (int i = kAdaptiveSamples; i < kMaxSamples; ++i) {
            for (int32_t k = 0; k < nines; ++k)
                gx[k] = float(x0 + nine[k]) + sub.offX[i];
            const float py = float(y) + sub.offY[i];
            displaceRun(static_cast<const float*>(gx), py, nines, gdx, gdy);
            auto addOne = [&](int32_t k) {
                const int32_t at = nine[k];
                const TColour still = PixelAt(source, x0 + at, y);
                sum.Add(at, DisplacedColour(source, area, gx[k], py, gdx[k], gdy[k], still, moved[at], tint));
            };
            int32_t k = 0;
            for (; k + 4 <= nines; k += 4) {
                dib_sampler::TInt4 b = {}, g = {}, r = {};
                if (!ColoursFourInterior(lanes, gx + k, py, gdx + k, gdy + k, tint, b, g, r)) {
                    for (int lane = 0; lane < 4; ++lane)
                        addOne(k + lane);
                    continue;
                }
                b = ClampLanes(b);
                g = ClampLanes(g);
                r = ClampLanes(r);
                for (int lane = 0; lane < 4; ++lane)
                    sum.Add(nine[k + lane], TColour{b[lane], g[lane], r[lane]});
            }
            for (; k < nines; ++k)
                addOne(k);
        }
    }
    // Four moved pixels are weighted and written side by side; a pixel none of whose samples
    // moved keeps its colour.
    const float recipFive = sub.recip[kAdaptiveSamples];
    const float recipNine = sub.recip[kMaxSamples];
    j = 0;
    for (; j + 4 <= n; j += 4) {
        if (moved[j] && moved[j + 1] && moved[j + 2] && moved[j + 3]) {
            using dib_sampler::TFloat4;
            using dib_sampler::TInt4;
            const TFloat4 recip = {allNine[j] ? recipNine : recipFive, allNine[j + 1] ? recipNine : recipFive,
                                   allNine[j + 2] ? recipNine : recipFive, allNine[j + 3] ? recipNine : recipFive};
            auto weigh = [&](const int32_t* total) {
                return __builtin_convertvector(__builtin_convertvector(LoadLanes(total + j), TFloat4) * recip, TInt4);
            };
            WriteFourClamped(outRow + int64_t(x0 + j) * 3, weigh(sum.b), weigh(sum.g), weigh(sum.r));
            continue;
        }
        for (int lane = 0; lane < 4; ++lane)
            if (moved[j + lane])
                WriteAverage(outRow, x0, j + lane, sum, allNine[j + lane] ? recipNine : recipFive);
    }
    for (; j < n; ++j)
        if (moved[j])
            WriteAverage(outRow, x0, j, sum, allNine[j] ? recipNine : recipFive);
}

}  // namespace displaced

// Redraws the pixels of `box` in `work` from `source`, rows in parallel, with a displacement
// made once per row: `rowDisplace(y)` gives the displacement for the samples of row y, so that a
// row can leave out the events that cannot reach it. `tint` and what the displacements read must
// be shared state only read. A pixel whose samples were all undisplaced keeps its colour.
template <class RowDisplace, class Tint = displaced::TNoTint>
void RenderDisplacedBoxByRow(const TDib& source, TDib& work, const TSampleArea& area,
                             const TSubSamples& sub, bool quality, const TPixelBox& box,
                             RowDisplace&& rowDisplace, Tint&& tint = {})
{
    if (box.lastRow < box.firstRow || box.lastCol < box.firstCol)
        return;
    platform::ParallelRows(box.firstRow, box.lastRow + 1, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            auto&& displace = rowDisplace(y);
            uint8_t* out = work.Row(y);
            for (int32_t x = box.firstCol; x <= box.lastCol; ++x)
                displaced::RenderPixel(source, out, area, sub, quality, x, y, displace, tint);
        }
    });
}

namespace displaced {

// A run displacement that asks `displace` for each sample in turn, its dx and dy first 0 as
// RenderPixel gives them.
template <class Displace>
inline auto EachOfRun(Displace& displace)
{
    return [&displace](const float* px, float py, int32_t n, float* dx, float* dy) {
        for (int32_t j = 0; j < n; ++j) {
            dx[j] = 0.0f;
            dy[j] = 0.0f;
            displace(px[j], py, dx[j], dy[j]);
        }
    };
}

}  // namespace displaced

// RenderDisplacedBox for displacements that take a run of samples of one row at once:
// `displaceRun(px, py, n, dx, dy)` gives the displacements of the n samples (px[k], py), as n calls
// of RenderDisplacedBox's displace would, so that what depends on the row alone is worked out once
// a run and neighbouring samples can be computed side by side. The bytes are RenderDisplacedBox's.
template <class DisplaceRun, class Tint = displaced::TNoTint>
void RenderDisplacedBoxRuns(const TDib& source, TDib& work, const TSampleArea& area, const TSubSamples& sub,
                            bool quality, const TPixelBox& box, DisplaceRun&& displaceRun, Tint&& tint = {})
{
    if (box.lastRow < box.firstRow || box.lastCol < box.firstCol)
        return;
    platform::ParallelRows(box.firstRow, box.lastRow + 1, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            uint8_t* out = work.Row(y);
            for (int32_t x0 = box.firstCol; x0 <= box.lastCol; x0 += displaced::kRunLength) {
                const int32_t n = std::min(displaced::kRunLength, box.lastCol + 1 - x0);
                displaced::RenderRun(source, out, area, sub, quality, x0, n, y, displaceRun, tint);
            }
        }
    });
}

namespace displaced {

// A run displacement that can tell, for a rectangle of sample positions, that it moves none of
// them (every dx and dy it would give is +0).
template <class DisplaceRun>
concept StillWhereSaid = requires(const DisplaceRun& d, double v) {
    { d.MovesNoneWithin(v, v, v, v) } -> std::convertible_to<bool>;
};

// The smallest and largest of the first `count` offsets.
inline void OffsetRange(const float* offsets, int count, float& lo, float& hi)
{
    lo = hi = offsets[0];
    for (int i = 1; i < count; ++i) {
        lo = std::min(lo, offsets[i]);
        hi = std::max(hi, offsets[i]);
    }
}

}  // namespace displaced

// RenderDisplacedBoxRuns over a work picture that need not hold the source inside `box`: each run
// first takes the source's pixels and is then redrawn over them while its row is in cache, so the
// box is restored and rendered in one pass. A run whose samples the displacement says it moves
// none of keeps the source's pixels without being sampled. Both pictures have the same size.
template <class DisplaceRun, class Tint = displaced::TNoTint>
void RenderDisplacedBoxRunsRestoring(const TDib& source, TDib& work, const TSampleArea& area, const TSubSamples& sub,
                                     bool quality, const TPixelBox& box, DisplaceRun&& displaceRun,
                                     Tint&& tint = {})
{
    if (box.lastRow < box.firstRow || box.lastCol < box.firstCol)
        return;
    // The samples' positions are the same float sums RenderRun makes; each is monotone in the
    // column and the offset, so the extreme offsets bound a run's samples.
    const int samples = quality ? displaced::kMaxSamples : 1;
    float offXLo = 0.0f, offXHi = 0.0f, offYLo = 0.0f, offYHi = 0.0f;
    displaced::OffsetRange(sub.offX, samples, offXLo, offXHi);
    displaced::OffsetRange(sub.offY, samples, offYLo, offYHi);
    platform::ParallelRows(box.firstRow, box.lastRow + 1, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            uint8_t* out = work.Row(y);
            const uint8_t* from = source.Row(y);
            for (int32_t x0 = box.firstCol; x0 <= box.lastCol; x0 += displaced::kRunLength) {
                const int32_t n = std::min(displaced::kRunLength, box.lastCol + 1 - x0);
                std::memcpy(out + int64_t(x0) * 3, from + int64_t(x0) * 3, size_t(n) * 3);
                if constexpr (displaced::StillWhereSaid<std::remove_cvref_t<DisplaceRun>>) {
                    if (displaceRun.MovesNoneWithin(double(float(x0) + offXLo), double(float(x0 + n - 1) + offXHi),
                                                    double(float(y) + offYLo), double(float(y) + offYHi)))
                        continue;
                }
                displaced::RenderRun(source, out, area, sub, quality, x0, n, y, displaceRun, tint);
            }
        }
    });
}

// RenderDisplacedBoxByRow with one displacement for every row.
template <class Displace, class Tint = displaced::TNoTint>
void RenderDisplacedBox(const TDib& source, TDib& work, const TSampleArea& area,
                        const TSubSamples& sub, bool quality, const TPixelBox& box,
                        Displace&& displace, Tint&& tint = {})
{
    RenderDisplacedBoxByRow(source, work, area, sub, quality, box,
                            [&](int32_t) -> auto& { return displace; }, tint);
}

// Redraws the clip rectangle of `work` from `snapshot`. The caller has copied the snapshot into
// the work image and checked that both pictures hold the area.
//
// `displace(px, py, dx, dy)` sums the displacement of all live events at the sub-sample
// position (px, py); a sample with dx and dy both exactly 0 keeps the snapshot pixel. `tint(px,
// py, dx, dy, colour)` adds a class's colour term to a displaced sample before it is clamped.
// Rows run in parallel, so both may only read shared state.
template <class Displace, class Tint = displaced::TNoTint>
void RenderDisplaced(const TDib& snapshot, TDib& work, const TSampleArea& area,
                     const TSubSamples& sub, bool quality, Displace&& displace, Tint&& tint = {})
{
    const TPixelBox box{area.firstCol, area.lastCol, area.firstRow, area.lastRow};
    RenderDisplacedBox(snapshot, work, area, sub, quality, box, displace, tint);
}
