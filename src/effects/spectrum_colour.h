// The colour steps shared by the spectrum effects (Aura, Beam, Bolt): the engine's spectrum
// table, the inverting colour mode, the brightness bands and the blend onto the picture.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effects/displaced_sampler.h"

class TQuoEngine;

namespace spectrum_colour {

// The engine's spectrum table (R, G, B per entry); count 0 when there is none.
struct TSpectrum {
    const uint8_t* rgb = nullptr;
    int32_t count = 0;

    // Entry i as a colour in pixel order (blue, green, red); i must lie inside the table.
    TColour At(int32_t i) const
    {
        const uint8_t* e = rgb + int64_t(i) * 3;
        return TColour{e[2], e[1], e[0]};
    }
};

// Builds the table when the engine has none yet; empty when it cannot be had.
TSpectrum EnsureSpectrum(TQuoEngine* engine);

// A float that may be anything, truncated to an int within +-limit (0 when it is no number).
inline int32_t Trunc(float value, float limit = 1.0e9f)
{
    if (!(value == value))
        return 0;
    return int32_t(std::clamp(value, -limit, limit));
}

inline int32_t Floor(float value, float limit = 1.0e9f)
{
    return Trunc(std::floor(value), limit);
}

// Remainders by one divisor without a division each (spectrum positions are wrapped or
// reflected into the table at every pixel): the quotient from a product with the reciprocal,
// which lies within one of the true one for dividends up to 2^31, then mended.
class TModulo {
public:
    TModulo() = default;
    explicit TModulo(int32_t divisor) : divisor_(std::max(divisor, 1)), reciprocal_(1.0 / double(divisor_)) {}

    // i mod divisor in [0, divisor), whatever the sign of i.
    int64_t Of(int64_t i) const
    {
        constexpr int64_t kExactReach = int64_t(1) << 31;
        if (i > kExactReach || i < -kExactReach) {
            const int64_t r = i % divisor_;
            return r < 0 ? r + divisor_ : r;
        }
        int64_t r = i - int64_t(double(i) * reciprocal_) * divisor_;
        if (r < 0)
            r += divisor_;
        else if (r >= divisor_)
            r -= divisor_;
        return r;
    }

private:
    int64_t divisor_ = 1;
    double reciprocal_ = 1.0;
};

// The inverting mode: every picture channel of 128 or more moves toward its inverse by k (its
// halo channel inverted); with `dark` the channels below 128 do, and their halo channel becomes
// 181 minus itself.
inline void InvertTowards(TColour& picture, TColour& halo, float k, bool dark)
{
    for (int c = 0; c < 3; ++c) {
        const int32_t p = picture[c];
        if (dark ? p >= 128 : p < 128)
            continue;
        picture[c] = Trunc(float(255 - p) * k + float(p) * (1.0f - k));
        halo[c] = (dark ? 181 : 255) - halo[c];
    }
}

// A brightness band added to the halo: a sum above 255 becomes 255 and one below 0 becomes 0,
// but a channel already out of range keeps its value unless the clamp flag is set.
inline void AddBand(TColour& halo, int32_t offset, bool clampFlag)
{
    for (int k = 0; k < 3; ++k) {
        int32_t& c = halo[k];
        if (clampFlag || (c >= 0 && c <= 255))
            c = std::clamp(c + offset, 0, 255);
    }
}

// The halo over the picture with opacity a: a result above 255 loses 255, and whatever is left
// outside 0..255 is clamped before it is stored.
inline uint8_t BlendChannel(int32_t picture, int32_t halo, float a)
{
    int32_t v = Trunc(float(picture) * (1.0f - a) + float(halo) * a);
    if (v > 255)
        v -= 255;
    return uint8_t(std::clamp(v, 0, 255));
}

inline void Blend(uint8_t* pixel, const TColour& picture, const TColour& halo, float a)
{
    for (int c = 0; c < 3; ++c)
        pixel[c] = BlendChannel(picture[c], halo[c], a);
}

inline TColour PixelOf(const uint8_t* pixel)
{
    return TColour{pixel[0], pixel[1], pixel[2]};
}

// The same colour steps on the three channels at once, one channel a lane (the fourth lane rides
// along and is never stored), in the compiler's vector types: the same float operations in each
// lane as above, in the same order, so the same bytes. The float terms they take are finite and
// far inside the int range (picture and halo channels stay within a few hundred of 0..255), where
// a truncating conversion is Trunc.
namespace lanes {

using dib_sampler::TFloat4;
using dib_sampler::TInt4;

// Three bytes as three int lanes.
inline TInt4 Bytes(const uint8_t* p)
{
    return TInt4{p[0], p[1], p[2], 0};
}

inline TInt4 Of(const TColour& c)
{
    return TInt4{c[0], c[1], c[2], 0};
}

inline TInt4 Select(TInt4 mask, TInt4 yes, TInt4 no)
{
    return (mask & yes) | (~mask & no);
}

inline TFloat4 Select(TInt4 mask, TFloat4 yes, TFloat4 no)
{
    return TFloat4(Select(mask, TInt4(yes), TInt4(no)));
}

inline TFloat4 Floats(TInt4 v)
{
    return __builtin_convertvector(v, TFloat4);
}

// Truncated toward zero; only for lanes inside the int range.
inline TInt4 Truncated(TFloat4 v)
{
    return __builtin_convertvector(v, TInt4);
}

// Every lane clamped to 0..255.
inline TInt4 Clamped(TInt4 v)
{
    return displaced::ClampLanes(v);
}

// A blended lane above 255 loses 255.
inline TInt4 Wrapped(TInt4 v)
{
    return v - ((v > 255) & 255);
}

// The colour-mode mix of picture lanes that move toward their inverse, each with its own k.
inline TInt4 Inverted(TInt4 picture, TFloat4 k, TFloat4 rest)
{
    return Truncated(Floats(255 - picture) * k + Floats(picture) * rest);
}

inline void InvertTowards(TInt4& picture, TInt4& halo, float k, bool dark)
{
    const TInt4 high = picture > 127;
    const TInt4 moved = dark ? ~high : high;
    const TFloat4 none = {};
    picture = Select(moved, Inverted(picture, none + k, none + (1.0f - k)), picture);
    halo = Select(moved, (dark ? 181 : 255) - halo, halo);
}

inline TInt4 Banded(TInt4 halo, TInt4 offset, bool clampFlag)
{
    const TInt4 banded = Clamped(halo + offset);
    if (clampFlag)
        return banded;
    return Select((halo > -1) & (halo < 256), banded, halo);
}

inline void AddBand(TInt4& halo, int32_t offset, bool clampFlag)
{
    halo = Banded(halo, TInt4{} + offset, clampFlag);
}

inline void Blend(uint8_t* pixel, TInt4 picture, TInt4 halo, float a)
{
    const TInt4 v = Clamped(Wrapped(Truncated(Floats(picture) * (1.0f - a) + Floats(halo) * a)));
    pixel[0] = uint8_t(v[0]);
    pixel[1] = uint8_t(v[1]);
    pixel[2] = uint8_t(v[2]);
}

// ---- four neighbouring pixels at once, a channel of the four in each vector ----
//
// The steps above with a pixel a lane: channel c of the four pixels in v[c]. Each lane takes the
// operations of the one-pixel step in its order, with that pixel's own weights.

// The channels of the four pixels from p.
inline void FourPixels(const uint8_t* p, TInt4 picture[3])
{
    for (int c = 0; c < 3; ++c)
        picture[c] = TInt4{p[c], p[3 + c], p[6 + c], p[9 + c]};
}

inline void InvertTowardsFour(TInt4 picture[3], TInt4 halo[3], TFloat4 k, bool dark)
{
    const TFloat4 rest = 1.0f - k;
    for (int c = 0; c < 3; ++c) {
        const TInt4 high = picture[c] > 127;
        const TInt4 moved = dark ? ~high : high;
        picture[c] = Select(moved, Inverted(picture[c], k, rest), picture[c]);
        halo[c] = Select(moved, (dark ? 181 : 255) - halo[c], halo[c]);
    }
}

inline void AddBandFour(TInt4 halo[3], TInt4 offset, bool clampFlag)
{
    for (int c = 0; c < 3; ++c)
        halo[c] = Banded(halo[c], offset, clampFlag);
}

// Blend of the four pixels from p with opacities a, written back.
inline void BlendFour(uint8_t* p, const TInt4 picture[3], const TInt4 halo[3], TFloat4 a)
{
    const TFloat4 rest = 1.0f - a;
    TInt4 out[3];
    for (int c = 0; c < 3; ++c)
        out[c] = Wrapped(Truncated(Floats(picture[c]) * rest + Floats(halo[c]) * a));
    displaced::WriteFourClamped(p, out[0], out[1], out[2]);
}

}  // namespace lanes

}  // namespace spectrum_colour
