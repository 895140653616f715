// The small pieces of the figure kernels (Droste, Tint, Relief, Wipe, Mutate) that carry their
// numbers: tone curves, measured values, colour maps and run constants. The kernels use them in
// their pixel loops; tests call them directly.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kernels/warp_sampler.h"
#include "platform/math_consts.h"

// ---------------------------------------------------------------------------------------------
// Tint

// One of the seven tone curves of Tint, chosen by its steps value: a threshold T, the line
// above it and the line at or below it; wrap folds values off 0..255 back once, mix replaces a
// channel by the mean of the other two before the offset.
struct TTintTone {
    int32_t threshold = 202;
    int32_t scaleAbove = -1, offsetAbove = 53;
    int32_t scaleBelow = -1, offsetBelow = 202;
    bool wrap = false;
    bool mix = true;

    static TTintTone ForSteps(int32_t steps)
    {
        switch (steps) {
        case 1: return {127, -1, 255, 1, 0, true, true};
        case 2: return {181, 1, -66, 1, -66, false, false};
        case 3: return {127, 1, -66, -1, 189, true, false};
        case 4: return {127, -1, 130, -1, 130, false, false};
        case 5: return {127, 1, -127, -1, 128, false, false};
        case 6: return {127, 1, 0, 1, 0, false, true};
        default: return {};  // 0, 7 and above
        }
    }

    // Wraps once by 255 (not 256), or clamps. A value beyond one wrap stays off the range.
    int32_t Fold(int32_t c) const
    {
        if (!wrap)
            return ClampByte(c);
        if (c < 0)
            c += 255;
        if (c > 255)
            c -= 255;
        return c;
    }

    // The folded value through the curve, clamped to a byte.
    int32_t Apply(int32_t c) const
    {
        c = Fold(c);
        return ClampByte(c > threshold ? c * scaleAbove + offsetAbove : c * scaleBelow + offsetBelow);
    }
};

// Triangle wave of period 2P from -1 to 1, given r and 1/P.
inline float TintWave(float r, float period, float invPeriod)
{
    const float t = r * invPeriod;
    if (!(std::fabs(t) < 1.0e9f))
        return -1.0f;  // an infinite or undefined ratio has no phase
    const int32_t m = int32_t(t);
    float f = m == 0 ? t : (r - float(m) * period) * invPeriod;
    if (m % 2 != 0)
        f = 1.0f - f;
    return 2.0f * (f - 0.5f);
}

// Rounds half away from zero; values far off the byte range are held there first.
inline int32_t RoundOffset(float q)
{
    if (std::isnan(q))
        return 0;
    if (!(q > -1.0e6f))
        q = -1.0e6f;
    if (!(q < 1.0e6f))
        q = 1.0e6f;
    return q > 0.0f ? int32_t(q + 0.5f) : (q < 0.0f ? int32_t(q - 0.5f) : 0);
}

// ---------------------------------------------------------------------------------------------
// Relief

// The value Relief compares: by the variant, grey, inverted grey or one strong channel.
inline int32_t ReliefValue(int32_t variant, const TColour& c)
{
    const int32_t g = (c.r + c.g + c.b) / 3;
    switch (variant) {
    case 1: return 255 - g;
    case 2: return c.r > g + 20 ? c.r : 0;
    case 3: return c.g > g + 10 ? c.g : 0;
    case 4: return c.b > g + 10 ? c.b : 0;
    case 5: return g >= 138 ? g : 0;
    case 6: return g <= 117 ? g : 0;
    default: return g;
    }
}

// Truncates the difference toward zero to a multiple of the step; a step below 1 counts as 1.
inline int32_t ReliefQuantise(int32_t dv, int32_t step)
{
    step = std::max<int32_t>(step, 1);
    return dv - dv % step;
}

// ---------------------------------------------------------------------------------------------
// Wipe: the colour maps of one channel of variants 10, 11 and 15.

inline int32_t WipeFold(int32_t c) { return c <= 127 ? c : 255 - c; }
inline int32_t WipeLift(int32_t c) { return c < 128 ? 181 - c : c; }
inline int32_t WipeFoldDown(int32_t c) { return c > 127 ? 255 - c : 141 - c; }

// ---------------------------------------------------------------------------------------------
// Mutate

// The band pair (b1, b2) of the spiral stage by |strength|.
struct TMutateBands {
    double b1 = 0.0, b2 = 0.0;

    static TMutateBands ForStrength(double a)
    {
        if (a < double(1.1f))
            return {double(0.914f), double(0.5188f)};
        if (a < double(2.2f))
            return {double(1.218f), double(0.348f)};
        if (a < double(3.3f))
            return {double(1.371f), double(0.285f)};
        if (a < double(4.4f))
            return {double(1.461f), double(0.252f)};
        if (a < 5.5)
            return {double(1.524f), double(0.234f)};
        return {double(1.566f), double(0.22f)};
    }
};

// The spiral's winding e0 = |s| + 1; variant 3 slows it beyond 5.
inline double MutateWinding(int32_t variant, double a)
{
    double e0 = a + 1.0;
    if (variant == 3 && e0 > 5.0)
        e0 = 5.0 + (e0 - 5.0) * double(0.2f);
    return e0;
}

// The Moebius map of a turned pair (A, B): P = (1 - A^2 - B^2) / D and Q = 2B / D with
// D = (A + 1)^2 + B^2 (plus form) or (A - 1)^2 + B^2; a zero denominator gives (0, 0).
inline void MutateMoebius(double a, double b, bool plus, double& p, double& q)
{
    const double s = plus ? a + 1.0 : a - 1.0;
    const double d = s * s + b * b;
    if (d == 0.0) {
        p = q = 0.0;
        return;
    }
    p = (1.0 - a * a - b * b) / d;
    q = 2.0 * b / d;
}

// ---------------------------------------------------------------------------------------------
// Droste

// The spiral form of a Droste variant: the arms used, the exponent's angle phi and scale k, the
// sense sigma of the source's vertical axis and the number of levels walked.
struct TDrosteForm {
    float arms = 1.0f;    // arms'
    float turnDegrees = 0.0f;  // added to the angle
    float phi = 0.0f;
    float k = 1.0f;
    float sigma = 1.0f;
    int32_t levels = 14;

    // Levels by the zoom as stored: finer zooms need fewer levels to reach the centre.
    static int32_t LevelsFor(float zoom) { return zoom < 0.3f ? 9 : (zoom > 0.7f ? 18 : 14); }

    // `zoom` is the zoom already raised to its minimum, `levels` the count LevelsFor gave.
    static TDrosteForm For(int32_t variant, float arms, float zoom, int32_t levels)
    {
        constexpr float kThirdPi = 1.0471976f;
        constexpr float kTurnOffset = 11.0f;
        TDrosteForm f;
        const float a = std::fabs(arms) < 1.0f ? 1.0f : std::fabs(arms);
        const float sign = arms < 0.0f ? -1.0f : 1.0f;
        const float signedArms = sign * a;
        switch (variant) {
        case 0:
        case 1:
        case 3:
        case 4: f.arms = a; break;
        case 2: f.arms = std::min(a, 3.0f); break;
        case 5:
        case 6: f.arms = std::min(a, 2.0f); break;
        case 7: f.arms = a > 3.0f ? 3.0f : std::min(a, 2.0f); break;
        default: f.arms = 1.0f; break;
        }
        f.turnDegrees = variant >= 0 && variant <= 2 ? kTurnOffset : 0.0f;
        float phi0 = 0.0f;
        if (variant != 3 && variant != 4) {
            const float lnz = float(std::log(double(1.0f / zoom)));
            phi0 = float(std::atan(double(lnz * (signedArms / f.arms) / kTwoPi)));
        }
        const float cosPhi0 = float(std::cos(double(phi0)));
        const float phi0Turned = arms > 0.0f ? -phi0 : phi0;
        const float flipped = arms > 0.0f ? -1.0f : 1.0f;
        f.phi = phi0;
        f.k = cosPhi0;
        f.levels = levels;
        switch (variant) {
        case 2:
            f.phi = float(kPiD - double(phi0));
            f.sigma = -1.0f;
            break;
        case 3:
        case 4:
            f.phi = 0.0f;
            f.k = 1.0f;
            break;
        case 5:
            f.phi = kHalfPi;
            f.k = arms < 0.0f ? -cosPhi0 : cosPhi0;
            f.levels = levels + 2;
            break;
        case 6:
            f.sigma = arms < 0.0f ? -1.0f : 1.0f;
            f.phi = f.sigma * kThirdPi;
            f.k = f.sigma * float(std::cos(double(f.phi)));
            f.levels = levels + 2;
            break;
        case 7:
            f.phi = float(kPiD - double(phi0Turned));
            f.sigma = flipped;
            f.k = f.sigma * float(std::tan(double(f.phi / 7.0f)));
            break;
        case 8:
            f.phi = kThirdPi;
            f.k = 1.7320509f;
            f.sigma = -1.0f;
            f.levels = 1;
            break;
        case 9:
            f.phi = float(kPiD - double(phi0));
            f.sigma = -1.0f;
            f.levels = 1;
            break;
        case 10:
            f.phi = float(kPiD - double(phi0Turned));
            f.sigma = flipped;
            f.k = f.sigma * float(std::log(double(f.phi / 2.0f)));
            f.levels = 1;
            break;
        case 11:
            f.phi = -0.7139983f;
            f.k = -0.8665049f;
            f.sigma = -1.0f;
            f.levels = 1;
            break;
        default: break;  // 0, 1 and 12 on
        }
        return f;
    }
};
