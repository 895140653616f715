// The mappings of the radial warp kernels (Grow, Shrink, Stretch, Twist, Warp): sample position
// in, source position out. The kernels hand them to RunWarpKernel; tests call them directly.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/noise.h"
#include "kernels/polar_lanes.h"
#include "kernels/warp_sampler.h"
#include "platform/math_consts.h"
#include "platform/narrowed_math.h"

// Angle of (dx, dy), dy counted upward, in [0, 2 pi).
inline float PolarAngle(float dx, float dy)
{
    if (dx == 0.0f)
        return dy < 0.0f ? kThreeHalfPi : kHalfPi;
    double t = std::atan(double(dy / dx));
    if (dx < 0.0f)
        t += kPiD;
    else if (dy < 0.0f)
        t += double(kTwoPi);
    return float(t);
}

// The ratio q = dy / dx of PolarDirection (0 on the vertical).
inline float PolarRatio(float dx, float dy) { return dx == 0.0f ? 0.0f : dy / dx; }

// True where PolarDirection takes the library's cosine and sine of the angle from the start.
inline bool PolarNeedsLibrary(float dx, float q) { return dx == 0.0f || !(std::fabs(q) < 1.0e30f); }

// The cosine and sine of the polar angle from the library.
inline void PolarDirectionByLibrary(float dx, float dy, float& cosA, float& sinA)
{
    const double a = double(PolarAngle(dx, dy));
    cosA = float(std::cos(a));
    sinA = float(std::sin(a));
}

// PolarDirection for the ratio q = PolarRatio(dx, dy) and atanQ = atan(q), where
// PolarNeedsLibrary is false.
inline void PolarDirectionOfAtan(float dx, float dy, float q, double atanQ, float& cosA, float& sinA)
{
    constexpr double kPiError = -1.2246467991473532e-16;  // kPiD - pi
    constexpr double kTwoPiError = double(kTwoPi) - 2.0 * kPiD - 2.4492935982947064e-16;  // kTwoPi - 2 pi
    const double c = 1.0 / std::sqrt(1.0 + double(q) * double(q));
    double cosT = c, sinT = double(q) * c;  // the direction of atanQ, in (-pi/2, pi/2)
    double turn = 0.0, turnError = 0.0;
    if (dx < 0.0f) {
        turn = kPiD;
        turnError = kPiError;
        cosT = -cosT;
        sinT = -sinT;
    } else if (dy < 0.0f) {
        turn = double(kTwoPi);
        turnError = kTwoPiError;
    }
    const double t = atanQ + turn;
    // angle - exact angle = (float rounding) + (rounding of the sum; exact by Sterbenz) + turn error
    const double delta = (double(float(t)) - t) + ((t - turn) - atanQ) + turnError;
    const double half = 0.5 * delta * delta;
    const double cosD = cosT * (1.0 - half) - sinT * delta;
    const double sinD = sinT * (1.0 - half) + cosT * delta;
    cosA = float(cosD);
    sinA = float(sinD);
    // Where a float boundary lies within the error, the library decides.
    constexpr double kSlack = 4.0e-15;
    if (float(cosD - kSlack) != cosA || float(cosD + kSlack) != cosA || float(sinD - kSlack) != sinA ||
        float(sinD + kSlack) != sinA)
        PolarDirectionByLibrary(dx, dy, cosA, sinA);
}

// Cosine and sine of the float angle PolarAngle answers for (dx, dy), without calling cos and
// sin: (1, q) / sqrt(1 + q^2), q = dy / dx, is the direction of the arc tangent's exact angle; the
// half turn or full turn added and the float rounding of the angle turn it by a tiny delta
// (below 1e-6), applied by its Taylor terms. Accurate to about 1e-16; where a float boundary lies
// that close, cos and sin are called, so the narrowed results are always theirs.
inline void PolarDirection(float dx, float dy, float& cosA, float& sinA)
{
    const float q = PolarRatio(dx, dy);
    if (PolarNeedsLibrary(dx, q))
        PolarDirectionByLibrary(dx, dy, cosA, sinA);
    else
        PolarDirectionOfAtan(dx, dy, q, std::atan(double(q)), cosA, sinA);
}

inline TSample SourceSample(float sx, float sy) { return TSample{sx, sy, TSampleKind::Source, false, 1.0f}; }
inline TSample OwnSample() { return TSample{0.0f, 0.0f, TSampleKind::Own, false, 1.0f}; }
inline TSample SkippedSample() { return TSample{0.0f, 0.0f, TSampleKind::Skip, false, 1.0f}; }

// Four-lane helpers for the mappings' MapFour forms: a lane computes what the scalar form
// computes for one sample, by the same float operations in the same order.
namespace radial_lanes {
using dib_sampler::TFloat4;
using dib_sampler::TInt4;

inline TFloat4 Splat(float v) { return TFloat4{v, v, v, v}; }
inline bool All(TInt4 m) { return (m[0] & m[1] & m[2] & m[3]) != 0; }
// The correctly rounded square root of every lane (as the double one narrowed to float).
inline TFloat4 Sqrt(TFloat4 v) { return platform::lanes::SquareRoots(v); }
// std::min({a, b, ...}) lane by lane: a later value replaces the smallest so far only when less.
inline TFloat4 Lesser(TFloat4 smallest, TFloat4 v) { return v < smallest ? v : smallest; }

}  // namespace radial_lanes

// Grow magnifies the disc of radius f to radius b; Shrink reduces the disc of radius b to f.
// Both are the identity at the outer radius a.
struct TGrowShrinkMap {
    float cx = 0.0f, cy = 0.0f;
    float inner = 2.0f;   // b
    float outer = 2.0f;   // a
    float core = 10.0f;   // f
    int32_t variant = 0;  // 1 smooth, other values piecewise linear
    bool shrink = false;

    // Core radius for a current point (x, y) of a stroke started at the integer centre.
    static float CoreRadius(float inner, int32_t centreX, int32_t centreY, int32_t x, int32_t y)
    {
        const int32_t pull = std::max({0, x - centreX, y - centreY});
        return std::max(10.0f, inner - float(pull));
    }

    float SourceRadius(float d) const
    {
        const float a = outer, b = inner, f = core;
        if (variant == 1) {
            const float u = 1.0f - d / a;
            const float k = shrink ? b / f - 1.0f : f / b - 1.0f;
            return std::min(a, d * (1.0f + k * (u * u)));
        }
        if (!shrink) {
            if (d <= b)
                return d * f / b;
            const float z = std::max(a - b, 0.01f);
            return f + (1.0f - (a - d) / z) * std::max(1.0f, a - f);
        }
        if (d <= f)
            return d * b / f;
        return b + (1.0f - (a - d) / std::max(1.0f, a - f)) * (a - b);
    }

    // SourceRadius in lanes, its constants taken once: kept in locals, they are not reloaded
    // after each store of a batch's vectors (which could alias the map's floats).
    struct TRadiusLanes {
        bool smooth = false;
        float a = 0.0f;
        float k = 0.0f;  // the smooth curve's strength
        // The piecewise curve: the inner piece d scale / edge up to the edge, beyond it
        // outerBase + (1 - (a - d) / outerDivisor) outerSpan.
        float edge = 0.0f, scale = 0.0f, outerDivisor = 1.0f, outerBase = 0.0f, outerSpan = 0.0f;

        dib_sampler::TFloat4 operator()(dib_sampler::TFloat4 d) const
        {
            using radial_lanes::Splat;
            if (smooth) {
                const dib_sampler::TFloat4 u = 1.0f - d / a;
                const dib_sampler::TFloat4 r = d * (1.0f + k * (u * u));
                return r < a ? r : Splat(a);
            }
            // Each piece divides once, so a lane picks its piece's dividend and divisor before the
            // one division (dividers are slow), then finishes that piece.
            const dib_sampler::TInt4 within = d <= edge;
            const dib_sampler::TFloat4 quotient =
                (within ? d * scale : a - d) / (within ? Splat(edge) : Splat(outerDivisor));
            return within ? quotient : outerBase + (1.0f - quotient) * outerSpan;
        }
    };
    TRadiusLanes RadiusLanes() const
    {
        const float a = outer, b = inner, f = core;
        TRadiusLanes lanes;
        lanes.smooth = variant == 1;
        lanes.a = a;
        lanes.k = shrink ? b / f - 1.0f : f / b - 1.0f;
        // Grow: d f / b inside b, f + (1 - (a - d) / max(a - b, 0.01)) max(1, a - f) beyond.
        // Shrink: d b / f inside f, b + (1 - (a - d) / max(1, a - f)) (a - b) beyond.
        lanes.edge = shrink ? f : b;
        lanes.scale = shrink ? b : f;
        lanes.outerDivisor = shrink ? std::max(1.0f, a - f) : std::max(a - b, 0.01f);
        lanes.outerBase = shrink ? b : f;
        lanes.outerSpan = shrink ? a - b : std::max(1.0f, a - f);
        return lanes;
    }
    // SourceRadius of four distances in lanes.
    dib_sampler::TFloat4 SourceRadiusLanes(dib_sampler::TFloat4 d) const { return RadiusLanes()(d); }

    // What MapFour takes from the samples' rows alone, so that a row of pixels takes it once.
    struct TRowLanes {
        dib_sampler::TFloat4 dy, dy2;
    };
    TRowLanes FourOnRow(dib_sampler::TFloat4 sy) const
    {
        const dib_sampler::TFloat4 dy = cy - sy;
        return {dy, dy * dy};
    }

    // Four samples in lanes, as operator() maps each; false unless all four lie inside the outer
    // radius (an own-colour sample is for the one-by-one form).
    bool MapFour(dib_sampler::TFloat4 sx, dib_sampler::TFloat4 sy, dib_sampler::TFloat4& ox,
                 dib_sampler::TFloat4& oy) const
    {
        return MapFour(FourOnRow(sy), sx, ox, oy);
    }
    bool MapFour(const TRowLanes& row, dib_sampler::TFloat4 sx, dib_sampler::TFloat4& ox,
                 dib_sampler::TFloat4& oy) const
    {
        const dib_sampler::TFloat4 dx = sx - cx;
        const dib_sampler::TFloat4 d2 = dx * dx + row.dy2;
        if (!radial_lanes::All(d2 < outer * outer))
            return false;
        dib_sampler::TFloat4 cosA{}, sinA{};
        polar_lanes::DirectionFour(dx, row.dy, cosA, sinA);
        const dib_sampler::TFloat4 r = SourceRadiusLanes(radial_lanes::Sqrt(d2));
        ox = cx + cosA * r;
        oy = cy - sinA * r;
        return true;
    }

    // N groups of four samples, as MapFour maps each group, with the directions of all 4 N in one
    // batch (as many at once as the processor takes); false unless all lie inside the outer radius.
    template <int N>
    bool MapFours(const dib_sampler::TFloat4* sx, const dib_sampler::TFloat4* sy, dib_sampler::TFloat4* ox,
                  dib_sampler::TFloat4* oy) const
    {
        using dib_sampler::TFloat4;
        TFloat4 dx[N], dy[N], d2[N];
        dib_sampler::TInt4 inside = {-1, -1, -1, -1};
        for (int k = 0; k < N; ++k) {
            dx[k] = sx[k] - cx;
            dy[k] = cy - sy[k];
            d2[k] = dx[k] * dx[k] + dy[k] * dy[k];
            inside &= d2[k] < outer * outer;
        }
        if (!radial_lanes::All(inside))
            return false;
        float lanesX[4 * N], lanesY[4 * N], cosA[4 * N], sinA[4 * N];
        std::memcpy(lanesX, dx, sizeof lanesX);
        std::memcpy(lanesY, dy, sizeof lanesY);
        polar_lanes::DirectionMany(lanesX, lanesY, cosA, sinA, 4 * N);
        const TRadiusLanes radius = RadiusLanes();
        const float centreX = cx, centreY = cy;
        for (int k = 0; k < N; ++k) {
            TFloat4 c, s;
            std::memcpy(&c, cosA + 4 * k, sizeof c);
            std::memcpy(&s, sinA + 4 * k, sizeof s);
            const TFloat4 r = radius(radial_lanes::Sqrt(d2[k]));
            ox[k] = centreX + c * r;
            oy[k] = centreY - s * r;
        }
        return true;
    }

    TSample operator()(float sx, float sy) const
    {
        const float dx = sx - cx;
        const float dy = cy - sy;
        const float d2 = dx * dx + dy * dy;
        if (!(d2 < outer * outer))
            return OwnSample();
        // The float square root is correctly rounded, as the double one narrowed to float is.
        const float d = std::sqrt(d2);
        float cosA, sinA;
        PolarDirection(dx, dy, cosA, sinA);
        const float r = SourceRadius(d);
        return SourceSample(cx + cosA * r, cy - sinA * r);
    }

    // One sample a pixel: eight pixels mapped together let their arc tangents and the long double
    // chains after them overlap.
    static constexpr bool kMapsPixelsAhead = true;

    // N samples at once, as operator() maps each, four in lanes (the lanes beyond N repeat the
    // first sample).
    template <int N>
    void MapBatch(const float* sx, const float* sy, TSample* out) const
    {
        constexpr int kLanes = 4;
        const TRadiusLanes radius = RadiusLanes();
        for (int first = 0; first < N; first += kLanes) {
            dib_sampler::TFloat4 gx, gy;
            for (int k = 0; k < kLanes; ++k) {
                const int i = first + k < N ? first + k : 0;
                gx[k] = sx[i];
                gy[k] = sy[i];
            }
            const dib_sampler::TFloat4 dx = gx - cx;
            const dib_sampler::TFloat4 dy = cy - gy;
            const dib_sampler::TFloat4 d2 = dx * dx + dy * dy;
            dib_sampler::TFloat4 cosA{}, sinA{};
            polar_lanes::DirectionFour(dx, dy, cosA, sinA);
            const dib_sampler::TFloat4 r = radius(radial_lanes::Sqrt(d2));
            const dib_sampler::TFloat4 ox = cx + cosA * r;
            const dib_sampler::TFloat4 oy = cy - sinA * r;
            for (int k = 0; k < kLanes && first + k < N; ++k)
                out[first + k] = d2[k] < outer * outer ? SourceSample(ox[k], oy[k]) : OwnSample();
        }
    }
};

// Twist turns a ring about the centre; the turn peaks at the tool's size and vanishes at the
// centre and at twice the size.
struct TTwistMap {
    float cx = 0.0f, cy = 0.0f;
    float size = 2.0f;
    float peakTurn = 0.0f;  // radians, positive = counter-clockwise on the screen
    int32_t variant = 0;

    static constexpr bool kMapsPixelsAhead = true;  // neighbours' turns and reads then overlap
    static constexpr bool kMapsQualityAhead = true;  // and so do the first samples of quality pixels

    // Peak turn for a current point (x, y): 2 degrees per pixel along the axis of larger motion.
    static float PeakTurn(int32_t centreX, int32_t centreY, int32_t x, int32_t y)
    {
        const int32_t along = std::abs(centreY - y) > std::abs(centreX - x) ? centreY - y : centreX - x;
        return float(double(along) * 0.03490658503988659);
    }

    static float Profile(int32_t variant, float t)
    {
        auto sinHalfPi = [](float v) { return float(std::sin(double(v * kHalfPi))); };
        // Values above 5 behave like 4, negative values like 0.
        switch (variant > 5 ? 4 : std::max(variant, 0)) {
        case 1: return t * t;
        case 2: return sinHalfPi(t);
        case 3: { const float s = sinHalfPi(t); return s * s; }
        case 4: return sinHalfPi(t * t);
        case 5: { const float s = sinHalfPi(t * t); return s * s; }
        default: return t;
        }
    }

    TSample operator()(float sx, float sy) const
    {
        const float radius = 2.0f * size;
        const float m = sx - cx;
        const float l = cy - sy;
        const float d2 = m * m + l * l;
        if (!(d2 < radius * radius))
            return OwnSample();
        const float d = float(std::sqrt(double(d2)));
        const float t = d <= size ? d / size : (radius - d) / size;
        const float turn = Profile(variant, t) * peakTurn;
        const float c = float(std::cos(double(turn)));
        const float s = float(std::sin(double(turn)));
        return SourceSample(cx + c * m + s * l, cy + s * m - c * l);
    }

    // N samples at once, as operator() maps each: the distances first, then the profile's and
    // the turns' sines and cosines of all samples together (in lanes, with the library's
    // floats), then the sources.
    template <int N>
    void MapBatch(const float* sx, const float* sy, TSample* out) const
    {
        const float radius = 2.0f * size;
        float m[N], l[N], t[N];
        bool inside[N];
        // An outside sample's turn is not used: a plain value keeps its lane off the library's
        // slow cases. The float square root is correctly rounded, as the double one narrowed to
        // float is.
        constexpr float kOutside = 0.5f;
        int first = 0;
        if constexpr (N >= 4) {
            using dib_sampler::TFloat4;
            for (; first + 4 <= N; first += 4) {
                TFloat4 x4, y4;
                std::memcpy(&x4, sx + first, sizeof x4);
                std::memcpy(&y4, sy + first, sizeof y4);
                const TFloat4 m4 = x4 - cx, l4 = cy - y4;
                const TFloat4 d2 = m4 * m4 + l4 * l4;
                const dib_sampler::TInt4 in = d2 < radius * radius;
                const TFloat4 d = radial_lanes::Sqrt(d2);
                const TFloat4 t4 = in ? RiseOrFall(d, radius) / size : radial_lanes::Splat(kOutside);
                std::memcpy(m + first, &m4, sizeof m4);
                std::memcpy(l + first, &l4, sizeof l4);
                std::memcpy(t + first, &t4, sizeof t4);
                for (int k = 0; k < 4; ++k)
                    inside[first + k] = in[k] != 0;
            }
        }
        for (int i = first; i < N; ++i) {
            m[i] = sx[i] - cx;
            l[i] = cy - sy[i];
            const float d2 = m[i] * m[i] + l[i] * l[i];
            inside[i] = d2 < radius * radius;
            const float d = std::sqrt(d2);
            t[i] = !inside[i] ? kOutside : d <= size ? d / size : (radius - d) / size;
        }
        float turn[N];
        ProfileBatch<N>(t, turn);
        // The sine of a zero turn keeps the zero's sign and its cosine is 1; those lanes take a
        // plain turn, as the lanes outside do, so that no lane needs the library.
        float lane[N], c[N], s[N];
        for (int i = 0; i < N; ++i) {
            turn[i] *= peakTurn;
            lane[i] = inside[i] && turn[i] != 0.0f ? turn[i] : 1.0f;
        }
        narrowed_math::SinAndCosNarrowedManyOn(trigPath, lane, s, c, N);
        for (int i = 0; i < N; ++i) {
            if (!inside[i]) {
                out[i] = OwnSample();
                continue;
            }
            if (turn[i] == 0.0f) {
                c[i] = 1.0f;
                s[i] = turn[i];
            }
            out[i] = SourceSample(cx + c[i] * m[i] + s[i] * l[i], cy + s[i] * m[i] - c[i] * l[i]);
        }
    }

    // Four samples in lanes, as operator() maps each; false unless all four lie inside the
    // twisted disc (an own-colour sample is for the one-by-one form).
    bool MapFour(dib_sampler::TFloat4 sx, dib_sampler::TFloat4 sy, dib_sampler::TFloat4& ox,
                 dib_sampler::TFloat4& oy) const
    {
        return MapFours<1>(&sx, &sy, &ox, &oy);
    }

    // N groups of four samples, as MapFour maps each group, with the sines and cosines of all 4 N
    // together; false unless all lie inside the twisted disc.
    template <int N>
    bool MapFours(const dib_sampler::TFloat4* sx, const dib_sampler::TFloat4* sy, dib_sampler::TFloat4* ox,
                  dib_sampler::TFloat4* oy) const
    {
        using dib_sampler::TFloat4;
        const float radius = 2.0f * size;
        TFloat4 m[N], l[N];
        float t[4 * N];
        dib_sampler::TInt4 inside = {-1, -1, -1, -1};
        for (int k = 0; k < N; ++k) {
            m[k] = sx[k] - cx;
            l[k] = cy - sy[k];
            const TFloat4 d2 = m[k] * m[k] + l[k] * l[k];
            inside &= d2 < radius * radius;
            const TFloat4 d = radial_lanes::Sqrt(d2);
            const TFloat4 tk = RiseOrFall(d, radius) / size;
            std::memcpy(t + 4 * k, &tk, sizeof tk);
        }
        if (!radial_lanes::All(inside))
            return false;
        float turn[4 * N], lane[4 * N], c[4 * N], s[4 * N];
        ProfileBatch<4 * N>(t, turn);
        for (int i = 0; i < 4 * N; ++i) {
            turn[i] *= peakTurn;
            lane[i] = turn[i] != 0.0f ? turn[i] : 1.0f;  // as in MapBatch
        }
        narrowed_math::SinAndCosNarrowedManyOn(trigPath, lane, s, c, 4 * N);
        for (int k = 0; k < N; ++k) {
            TFloat4 turns, cosines, sines;
            std::memcpy(&turns, turn + 4 * k, sizeof turns);
            std::memcpy(&cosines, c + 4 * k, sizeof cosines);
            std::memcpy(&sines, s + 4 * k, sizeof sines);
            const dib_sampler::TInt4 still = turns == 0.0f;
            cosines = still ? radial_lanes::Splat(1.0f) : cosines;
            sines = still ? turns : sines;
            ox[k] = cx + cosines * m[k] + sines * l[k];
            oy[k] = cy + sines * m[k] - cosines * l[k];
        }
        return true;
    }

    // The way MapBatch takes its sines and cosines (tests choose each).
    fast_trig::TManyPath trigPath = fast_trig::WidestManyPath();

private:
    // The distance that t measures in sizes: d up to the size, radius - d beyond. Picking it before
    // the one division gives each lane the quotient that its side's own division gives.
    dib_sampler::TFloat4 RiseOrFall(dib_sampler::TFloat4 d, float radius) const { return d <= size ? d : radius - d; }

    // Profile(variant, t[i]) for N samples, the sines together.
    template <int N>
    void ProfileBatch(const float* t, float* out) const
    {
        const int32_t form = variant > 5 ? 4 : std::max(variant, 0);
        if (form <= 1) {
            for (int i = 0; i < N; ++i)
                out[i] = form == 1 ? t[i] * t[i] : t[i];
            return;
        }
        // t lies in [0, 1], so the angles lie within the quarter turn that the sine takes fastest.
        const bool squaredArgument = form >= 4;
        float angle[N];
        for (int i = 0; i < N; ++i)
            angle[i] = (squaredArgument ? t[i] * t[i] : t[i]) * kHalfPi;
        narrowed_math::SinOfQuarterTurnNarrowedManyOn(trigPath, angle, out, N);
        if (form == 3 || form == 5)
            for (int i = 0; i < N; ++i)
                out[i] *= out[i];
    }
};

// Stretch, box form (variant 0): the box [l, r] x [t, h] around the current point is filled with
// the picture stretched from the start point S to the current point.
struct TStretchBoxMap {
    float startX = 0.0f, startY = 0.0f;  // S
    float x = 0.0f, y = 0.0f;            // the current point
    float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;

    static float AwayFromZero(float v) { return std::fabs(v) < 0.1f ? 0.1f : v; }

    // The stretch along one axis: the share q of the sample's way from the box edge to the
    // current point, and the source coordinate s it takes before the two axes are mixed.
    static void AxisPart(float v, float current, float first, float last, float start, float& q, float& s)
    {
        if (current > v) {
            q = 1.0f - (v - first) / AwayFromZero(current - first);
            s = start - q * (start - first);
        } else {
            q = 1.0f - (last - v) / AwayFromZero(last - current);
            s = start + q * (last - start);
        }
    }

    TSample operator()(float sx, float sy) const
    {
        float qx, xs, qy, ys;
        AxisPart(sx, x, left, right, startX, qx, xs);
        AxisPart(sy, y, top, bottom, startY, qy, ys);
        return SourceSample(xs * (1.0f - qy) + qy * sx, ys * (1.0f - qx) + qx * sy);
    }

    // AxisPart of four coordinates in lanes; both sides are computed and each lane keeps its own.
    static void AxisLanes(dib_sampler::TFloat4 v, float current, float first, float last, float start,
                          dib_sampler::TFloat4& q, dib_sampler::TFloat4& s)
    {
        using radial_lanes::Splat;
        const dib_sampler::TInt4 before = Splat(current) > v;
        const dib_sampler::TFloat4 num = before ? v - first : last - v;
        const dib_sampler::TFloat4 den =
            before ? Splat(AwayFromZero(current - first)) : Splat(AwayFromZero(last - current));
        q = 1.0f - num / den;
        s = before ? start - q * (start - first) : start + q * (last - start);
    }

    // What MapFour takes from the samples' rows alone (the row's axis part), so that a row of
    // pixels takes it once.
    struct TRowLanes {
        dib_sampler::TFloat4 sy, qy, ys, keepY;  // keepY = 1 - qy
    };
    TRowLanes FourOnRow(dib_sampler::TFloat4 sy) const
    {
        TRowLanes row;
        row.sy = sy;
        AxisLanes(sy, y, top, bottom, startY, row.qy, row.ys);
        row.keepY = 1.0f - row.qy;
        return row;
    }

    // Four samples in lanes, as operator() maps each; every sample is a plain source sample.
    bool MapFour(dib_sampler::TFloat4 sx, dib_sampler::TFloat4 sy, dib_sampler::TFloat4& ox,
                 dib_sampler::TFloat4& oy) const
    {
        return MapFour(FourOnRow(sy), sx, ox, oy);
    }
    bool MapFour(const TRowLanes& row, dib_sampler::TFloat4 sx, dib_sampler::TFloat4& ox,
                 dib_sampler::TFloat4& oy) const
    {
        dib_sampler::TFloat4 qx, xs;
        AxisLanes(sx, x, left, right, startX, qx, xs);
        ox = xs * row.keepY + row.qy * sx;
        oy = row.ys * (1.0f - qx) + qx * row.sy;
        return true;
    }

    // N samples at once, as operator() maps each: the sub-samples of a pixel share their columns
    // and rows, so each axis part is taken once per distinct coordinate.
    template <int N>
    void MapBatch(const float* sx, const float* sy, TSample* out) const
    {
        float qx[N], xs[N], qy[N], ys[N];
        for (int i = 0; i < N; ++i) {
            int j = 0;
            while (j < i && std::bit_cast<uint32_t>(sx[j]) != std::bit_cast<uint32_t>(sx[i]))
                ++j;
            if (j < i) {
                qx[i] = qx[j];
                xs[i] = xs[j];
            } else {
                AxisPart(sx[i], x, left, right, startX, qx[i], xs[i]);
            }
            j = 0;
            while (j < i && std::bit_cast<uint32_t>(sy[j]) != std::bit_cast<uint32_t>(sy[i]))
                ++j;
            if (j < i) {
                qy[i] = qy[j];
                ys[i] = ys[j];
            } else {
                AxisPart(sy[i], y, top, bottom, startY, qy[i], ys[i]);
            }
            out[i] = SourceSample(xs[i] * (1.0f - qy[i]) + qy[i] * sx[i], ys[i] * (1.0f - qx[i]) + qx[i] * sy[i]);
        }
    }
};

// Stretch, radial drag (other variants): samples within g of the current point are pulled from
// towards the start point; the pull fades out at g and never reaches across the clip edges.
struct TStretchDragMap {
    float x = 0.0f, y = 0.0f;  // the current point
    float reach = 0.0f;        // g
    float length = 0.01f;      // e, distance of the current point from S
    float cosA = 1.0f, sinA = 0.0f;
    bool quadratic = false;    // variant 2
    bool wrapX = false, wrapY = false;
    float clipLeft = 0.0f, clipRight = 0.0f, clipTop = 0.0f, clipBottom = 0.0f;  // right, bottom exclusive

    TSample operator()(float sx, float sy) const
    {
        const float dx = sx - x;
        const float dy = sy - y;
        const float d2 = dx * dx + dy * dy;
        if (!(d2 < reach * reach))
            return SkippedSample();
        float q = float(std::sqrt(double(d2))) / reach;
        if (quadratic)
            q = q * q;
        float m = (1.0f - q) * length;
        if (!wrapX)
            m = std::min({m, clipRight - sx, sx - clipLeft});
        if (!wrapY)
            m = std::min({m, clipBottom - sy, sy - clipTop});
        const float pull = m * (1.0f - q);
        return SourceSample(sx + cosA * pull, sy - sinA * pull);
    }

    // Four samples in lanes, as operator() maps each; false unless all four lie within the reach
    // (a skipped sample is for the one-by-one form).
    bool MapFour(dib_sampler::TFloat4 sx, dib_sampler::TFloat4 sy, dib_sampler::TFloat4& ox,
                 dib_sampler::TFloat4& oy) const
    {
        return MapFour(FourOnRow(sy), sx, ox, oy);
    }

    // What MapFour takes from the samples' rows alone, so that a row of pixels takes it once.
    struct TRowLanes {
        dib_sampler::TFloat4 sy, dy2, toBottom, fromTop;
    };
    TRowLanes FourOnRow(dib_sampler::TFloat4 sy) const
    {
        const dib_sampler::TFloat4 dy = sy - y;
        return {sy, dy * dy, clipBottom - sy, sy - clipTop};
    }
    bool MapFour(const TRowLanes& row, dib_sampler::TFloat4 sx, dib_sampler::TFloat4& ox,
                 dib_sampler::TFloat4& oy) const
    {
        using radial_lanes::Lesser;
        const dib_sampler::TFloat4 dx = sx - x;
        const dib_sampler::TFloat4 d2 = dx * dx + row.dy2;
        if (!radial_lanes::All(d2 < reach * reach))
            return false;
        dib_sampler::TFloat4 q = radial_lanes::Sqrt(d2) / reach;
        if (quadratic)
            q = q * q;
        dib_sampler::TFloat4 m = (1.0f - q) * length;
        if (!wrapX)
            m = Lesser(Lesser(m, clipRight - sx), sx - clipLeft);
        if (!wrapY)
            m = Lesser(Lesser(m, row.toBottom), row.fromTop);
        const dib_sampler::TFloat4 pull = m * (1.0f - q);
        ox = sx + cosA * pull;
        oy = row.sy - sinA * pull;
        return true;
    }
};

// Warp: displaces the samples of a square by a simplex noise field, fading at the border.
struct TWarpNoiseMap {
    int32_t centreX = 0, centreY = 0;  // integer centre, for the fade distances
    float originX = 0.0f, originY = 0.0f;
    float halfW = 1.0f, halfH = 1.0f;
    float offsetX = 0.0f, offsetY = 0.0f;  // field offsets, fractions of the half sizes
    float scaleX = 0.0f, scaleY = 0.0f;    // input scales Kx, Ky
    float amplitude = 0.0f;                // C
    bool gradientMode = true;
    bool fade = false;
    float fadeRadius = 0.0f;    // f
    float fadeWidth = 25.0f;
    float fadeFactor = 0.0f;    // (pi/2) / fade width
    TNoiseState noise;          // offsets, gradient turn and output mode
    TSimplexField field;        // the noise of `noise`'s options; Prepare() sets it
    bool fieldSlopes = false;   // whether `field` gives slopes; Prepare() sets it

    static constexpr bool kMapsPixelsAhead = true;  // four noise evaluations cost little more than one

    // Fixes the noise options for the run; call after setting `noise`.
    void Prepare()
    {
        field = TSimplexField(noise);
        fieldSlopes = noise.derivatives != 0;
    }

    TSample operator()(float sx, float sy) const
    {
        float strength, nx, ny;
        TSample s = Faded(sx, sy, strength, nx, ny);
        if (IsFar(nx) || IsFar(ny))
            return s;  // no displacement where the field is not defined
        float value = 0.0f, slopeX = 0.0f, slopeY = 0.0f;
        field.Eval(nx, ny, value, slopeX, slopeY);
        Displace(s, sx, sy, strength, value, slopeX, slopeY);
        return s;
    }

    // N samples at once, as operator() maps each: the fades and field positions first, then
    // the field of all N in one batch, then the displacements.
    template <int N>
    void MapBatch(const float* sx, const float* sy, TSample* out) const
    {
        float strength[N], nx[N], ny[N];
        bool near[N];
        for (int i = 0; i < N; ++i) {
            out[i] = Faded(sx[i], sy[i], strength[i], nx[i], ny[i]);
            near[i] = !IsFar(nx[i]) && !IsFar(ny[i]);
            if (!near[i])
                nx[i] = ny[i] = 0.0f;  // a position the field can take; its answer is not used
        }
        float value[N], slopeX[N], slopeY[N];
        ClearUnwrittenSlopes(slopeX, slopeY, N);
        field.EvalMany(nx, ny, value, slopeX, slopeY, N);
        for (int k = 0; k < N; ++k)
            if (near[k])
                Displace(out[k], sx[k], sy[k], strength[k], value[k], slopeX[k], slopeY[k]);
    }

    // Four samples in lanes, as operator() maps each; false where one lies in the fade band (its
    // samples carry their fade: one by one).
    bool MapFour(dib_sampler::TFloat4 sx, dib_sampler::TFloat4 sy, dib_sampler::TFloat4& ox,
                 dib_sampler::TFloat4& oy) const
    {
        return MapFours<1>(&sx, &sy, &ox, &oy);
    }

    // N groups of four samples, as MapFour maps each group: the field of all 4 N samples in one
    // batch, as many at once as the processor takes. False where one lies in the fade band.
    template <int N>
    bool MapFours(const dib_sampler::TFloat4* sx, const dib_sampler::TFloat4* sy, dib_sampler::TFloat4* ox,
                  dib_sampler::TFloat4* oy) const
    {
        using dib_sampler::TFloat4;
        using dib_sampler::TInt4;
        if (fade) {
            TInt4 band = {0, 0, 0, 0};
            for (int k = 0; k < N; ++k) {
                const TFloat4 ey = Abs(float(centreY) - sy[k]);
                const TFloat4 ex = Abs(sx[k] - float(centreX));
                band |= (fadeWidth > fadeRadius - ey) | (fadeWidth > fadeRadius - ex);
            }
            if ((band[0] | band[1] | band[2] | band[3]) != 0)
                return false;
        }
        TInt4 near[N];
        float fx[4 * N], fy[4 * N], value[4 * N], slopeX[4 * N], slopeY[4 * N];
        ClearUnwrittenSlopes(slopeX, slopeY, 4 * N);
        // Taken out of the map once: the stores below could otherwise be the map's own floats.
        const float fromX = originX, shiftX = offsetX * halfW, fieldScaleX = scaleX;
        const float fromY = originY, shiftY = offsetY * halfH, fieldScaleY = scaleY;
        for (int k = 0; k < N; ++k) {
            const TFloat4 nx = (sx[k] - fromX - shiftX) * fieldScaleX;
            const TFloat4 ny = (sy[k] - fromY + shiftY) * fieldScaleY;
            // A far position keeps its sample where it is; the field takes 0 there instead.
            near[k] = (Abs(nx) <= 1.0e8f) & (Abs(ny) <= 1.0e8f);
            const TFloat4 fieldX = near[k] ? nx : 0.0f, fieldY = near[k] ? ny : 0.0f;
            std::memcpy(fx + 4 * k, &fieldX, sizeof fieldX);
            std::memcpy(fy + 4 * k, &fieldY, sizeof fieldY);
        }
        if (gradientMode)
            field.EvalSlopesMany(fx, fy, slopeX, slopeY, 4 * N);
        else
            field.EvalMany(fx, fy, value, slopeX, slopeY, 4 * N);
        const float* movesX = gradientMode ? slopeX : value;
        const float* movesY = gradientMode ? slopeY : value;
        const float strength = amplitude;
        for (int k = 0; k < N; ++k) {
            TFloat4 moveX, moveY;
            std::memcpy(&moveX, movesX + 4 * k, sizeof moveX);
            std::memcpy(&moveY, movesY + 4 * k, sizeof moveY);
            ox[k] = near[k] ? sx[k] + moveX * strength : sx[k];
            oy[k] = near[k] ? sy[k] + moveY * strength : sy[k];
        }
        return true;
    }

    static bool IsFar(float v) { return !(std::fabs(v) <= 1.0e8f); }

private:
    // The field writes every value, and its slopes only while they are on; slopes it leaves are
    // read as 0 where the displacement follows them.
    void ClearUnwrittenSlopes(float* slopeX, float* slopeY, int32_t n) const
    {
        if (gradientMode && !fieldSlopes) {
            std::fill_n(slopeX, n, 0.0f);
            std::fill_n(slopeY, n, 0.0f);
        }
    }

    static dib_sampler::TFloat4 Abs(dib_sampler::TFloat4 v)
    {
        return dib_sampler::TFloat4(dib_sampler::TInt4(v) & 0x7fffffff);
    }

    // The sample at (sx, sy) before its displacement, with the strength the fade leaves and the
    // field position.
    TSample Faded(float sx, float sy, float& strength, float& nx, float& ny) const
    {
        TSample s = SourceSample(sx, sy);
        strength = amplitude;
        if (fade) {
            const float ey = std::fabs(float(centreY) - sy);
            const float ex = std::fabs(sx - float(centreX));
            float factor = 1.0f;
            if (fadeWidth > fadeRadius - ey) {
                factor = float(std::sin(double((fadeRadius - ey) * fadeFactor)));
                strength = factor * factor * amplitude;
                s.fading = true;
            }
            if (fadeWidth > fadeRadius - ex) {
                const float g = float(std::sin(double((fadeRadius - ex) * fadeFactor)));
                strength = strength * (g * g);
                factor = factor * g;
                s.fading = true;
            }
            s.fade = factor;
        }
        nx = (sx - originX - offsetX * halfW) * scaleX;
        ny = (sy - originY + offsetY * halfH) * scaleY;
        return s;
    }

    void Displace(TSample& s, float sx, float sy, float strength, float value, float slopeX, float slopeY) const
    {
        if (gradientMode) {
            s.sx = sx + slopeX * strength;
            s.sy = sy + slopeY * strength;
        } else {
            s.sx = sx + value * strength;
            s.sy = sy + value * strength;
        }
    }
};
