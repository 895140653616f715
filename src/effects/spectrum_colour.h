// The colour steps shared by the spectrum effects (Aura, Beam, Bolt): the engine's spectrum
// table, the inverting colour mode, the brightness bands and the blend onto the picture.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// The same colour steps on the three channels at once, one channel a lane (the fourth lane rides
// along and is never stored): the same float operations in each lane as above, in the same
// order, so the same bytes. The float terms they take are finite and far inside the int range
// (picture and halo channels stay within a few hundred of 0..255), where a truncating
// conversion is Trunc.
namespace lanes {

// Three bytes as three int lanes.
inline __m128i Bytes(const uint8_t* p)
{
    const __m128i v = _mm_cvtsi32_si128(int32_t(p[0]) | int32_t(p[1]) << 8 | int32_t(p[2]) << 16);
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero);
}

inline __m128i Of(const TColour& c)
{
    return _mm_setr_epi32(c[0], c[1], c[2], 0);
}

inline __m128i Select(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Every lane clamped to 0..255, as bytes in the low four bytes.
inline __m128i ClampedBytes(__m128i v)
{
    const __m128i words = _mm_packs_epi32(v, v);
    return _mm_packus_epi16(words, words);
}

// Every lane clamped to 0..255.
inline __m128i Clamped(__m128i v)
{
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(ClampedBytes(v), zero), zero);
}

inline void InvertTowards(__m128i& picture, __m128i& halo, float k, bool dark)
{
    const __m128i high = _mm_cmpgt_epi32(picture, _mm_set1_epi32(127));
    const __m128i moved = dark ? _mm_xor_si128(high, _mm_set1_epi32(-1)) : high;
    const __m128 p = _mm_cvtepi32_ps(picture);
    const __m128 inverse = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_set1_epi32(255), picture));
    const __m128 mixed = _mm_add_ps(_mm_mul_ps(inverse, _mm_set1_ps(k)), _mm_mul_ps(p, _mm_set1_ps(1.0f - k)));
    picture = Select(moved, _mm_cvttps_epi32(mixed), picture);
    halo = Select(moved, _mm_sub_epi32(_mm_set1_epi32(dark ? 181 : 255), halo), halo);
}

inline void AddBand(__m128i& halo, int32_t offset, bool clampFlag)
{
    const __m128i banded = Clamped(_mm_add_epi32(halo, _mm_set1_epi32(offset)));
    if (clampFlag) {
        halo = banded;
        return;
    }
    const __m128i inRange =
        _mm_and_si128(_mm_cmpgt_epi32(halo, _mm_set1_epi32(-1)), _mm_cmplt_epi32(halo, _mm_set1_epi32(256)));
    halo = Select(inRange, banded, halo);
}

inline void Blend(uint8_t* pixel, __m128i picture, __m128i halo, float a)
{
    const __m128 mixed = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(picture), _mm_set1_ps(1.0f - a)),
                                    _mm_mul_ps(_mm_cvtepi32_ps(halo), _mm_set1_ps(a)));
    __m128i v = _mm_cvttps_epi32(mixed);
    v = _mm_sub_epi32(v, _mm_and_si128(_mm_cmpgt_epi32(v, _mm_set1_epi32(255)), _mm_set1_epi32(255)));
    const uint32_t bytes = uint32_t(_mm_cvtsi128_si32(ClampedBytes(v)));
    pixel[0] = uint8_t(bytes);
    pixel[1] = uint8_t(bytes >> 8);
    pixel[2] = uint8_t(bytes >> 16);
}

// ---- four neighbouring pixels at once, a channel of the four in each vector ----
//
// The steps above with a pixel a lane: channel c of the four pixels in v[c]. Each lane takes the
// operations of the one-pixel step in its order, with that pixel's own weights.

// The channels of the four pixels from p.
inline void FourPixels(const uint8_t* p, __m128i picture[3])
{
    for (int c = 0; c < 3; ++c)
        picture[c] = _mm_setr_epi32(p[c], p[3 + c], p[6 + c], p[9 + c]);
}

inline void InvertTowardsFour(__m128i picture[3], __m128i halo[3], __m128 k, bool dark)
{
    const __m128 rest = _mm_sub_ps(_mm_set1_ps(1.0f), k);
    for (int c = 0; c < 3; ++c) {
        const __m128i high = _mm_cmpgt_epi32(picture[c], _mm_set1_epi32(127));
        const __m128i moved = dark ? _mm_xor_si128(high, _mm_set1_epi32(-1)) : high;
        const __m128 inverse = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_set1_epi32(255), picture[c]));
        const __m128 mixed = _mm_add_ps(_mm_mul_ps(inverse, k), _mm_mul_ps(_mm_cvtepi32_ps(picture[c]), rest));
        picture[c] = Select(moved, _mm_cvttps_epi32(mixed), picture[c]);
        halo[c] = Select(moved, _mm_sub_epi32(_mm_set1_epi32(dark ? 181 : 255), halo[c]), halo[c]);
    }
}

inline void AddBandFour(__m128i halo[3], __m128i offset, bool clampFlag)
{
    for (int c = 0; c < 3; ++c) {
        const __m128i banded = Clamped(_mm_add_epi32(halo[c], offset));
        const __m128i inRange = _mm_and_si128(_mm_cmpgt_epi32(halo[c], _mm_set1_epi32(-1)),
                                              _mm_cmplt_epi32(halo[c], _mm_set1_epi32(256)));
        halo[c] = clampFlag ? banded : Select(inRange, banded, halo[c]);
    }
}

// Blend of the four pixels from p with opacities a, written back.
inline void BlendFour(uint8_t* p, const __m128i picture[3], const __m128i halo[3], __m128 a)
{
    const __m128 rest = _mm_sub_ps(_mm_set1_ps(1.0f), a);
    dib_sampler::TInt4 out[3];
    for (int c = 0; c < 3; ++c) {
        const __m128 mixed =
            _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(picture[c]), rest), _mm_mul_ps(_mm_cvtepi32_ps(halo[c]), a));
        __m128i v = _mm_cvttps_epi32(mixed);
        v = _mm_sub_epi32(v, _mm_and_si128(_mm_cmpgt_epi32(v, _mm_set1_epi32(255)), _mm_set1_epi32(255)));
        out[c] = dib_sampler::TInt4(v);
    }
    displaced::WriteFourClamped(p, out[0], out[1], out[2]);
}

}  // namespace lanes
#endif

}  // namespace spectrum_colour
