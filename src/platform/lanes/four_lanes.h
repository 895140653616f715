// Four 32-bit lanes held in the compiler's vector types, for loops that take four pixels or four
// channels at a time outside Highway's code: the two steps those types can only say lane by lane.
// Each has a portable twin that gives the same values; where the processor has SSE2 (every
// x86-64), its own instruction does the step at once, as the displacement effects' inner loops
// did before.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::lanes {

using TFourInts = int32_t __attribute__((vector_size(16)));
using TFourFloats = float __attribute__((vector_size(16)));

// The lanes whose value is true (all bits set), lane k in bit k.
inline int MaskBits(TFourInts v)
{
#if defined(__SSE2__)
    return _mm_movemask_ps(_mm_castsi128_ps(__m128i(v)));
#else
    return (v[0] ? 1 : 0) | (v[1] ? 2 : 0) | (v[2] ? 4 : 0) | (v[3] ? 8 : 0);
#endif
}

// The four bytes from p on as floats, byte k in lane k (the compiler converts the bytes of its
// own types one at a time).
inline TFourFloats FourBytesAsFloats(const uint8_t* p)
{
#if defined(__SSE2__)
    int32_t word;
    std::memcpy(&word, p, sizeof word);
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(word);
    return TFourFloats(_mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero)));
#else
    return TFourFloats{float(p[0]), float(p[1]), float(p[2]), float(p[3])};
#endif
}

// The correctly rounded square root of every lane, as std::sqrt answers each (the compiler takes
// the library's call for a negative lane one lane at a time, to set errno).
inline TFourFloats SquareRoots(TFourFloats v)
{
#if defined(__SSE2__)
    return TFourFloats(_mm_sqrt_ps(__m128(v)));
#else
    return TFourFloats{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
}

// Writes lanes 0-2 of v, each clamped to 0..255, as the three bytes of one pixel.
inline void StoreClampedPixel(uint8_t* p, TFourInts v)
{
#if defined(__SSE2__)
    // Saturating to 16 and then to 8 bits clamps to 0..255.
    const __m128i words = _mm_packs_epi32(__m128i(v), __m128i(v));
    const uint32_t bgr = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    p[0] = uint8_t(bgr);
    p[1] = uint8_t(bgr >> 8);
    p[2] = uint8_t(bgr >> 16);
#else
    for (int c = 0; c < 3; ++c)
        p[c] = uint8_t(std::clamp(v[c], 0, 255));
#endif
}

// Writes four neighbouring pixels from p on: channel lanes b, g, r (pixel k in lane k), each
// clamped to 0..255, as B G R bytes.
inline void StoreFourClampedPixels(uint8_t* p, TFourInts b, TFourInts g, TFourInts r)
{
#if defined(__SSE2__)
    // Saturating to 16 and then to 8 bits clamps to 0..255.
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(__m128i(b), __m128i(g)),
                                           _mm_packs_epi32(__m128i(r), _mm_setzero_si128()));
    // B0..B3 G0..G3 R0..R3 0..0 into one 32-bit lane per pixel: B G R 0.
    const __m128i bg = _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 4));
    const __m128i r0 = _mm_unpacklo_epi8(_mm_srli_si128(bytes, 8), _mm_setzero_si128());
    const __m128i pixels = _mm_unpacklo_epi16(bg, r0);
    uint32_t words[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words), pixels);
    // Each word's spare byte is overwritten by the next pixel; the last pixel's is not written.
    std::memcpy(p, &words[0], 4);
    std::memcpy(p + 3, &words[1], 4);
    std::memcpy(p + 6, &words[2], 4);
    std::memcpy(p + 9, &words[3], 3);
#else
    for (int k = 0; k < 4; ++k) {
        p[3 * k] = uint8_t(std::clamp(b[k], 0, 255));
        p[3 * k + 1] = uint8_t(std::clamp(g[k], 0, 255));
        p[3 * k + 2] = uint8_t(std::clamp(r[k], 0, 255));
    }
#endif
}

}  // namespace platform::lanes
