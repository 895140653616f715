// The colour steps of the spectrum effects: the remainders they wrap and reflect table positions
// with, and the three-channel lanes against the steps of one channel at a time.
#include "effects/spectrum_colour.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "effects/displaced_sampler.h"

namespace {

int64_t Remainder(int64_t i, int64_t m)
{
    const int64_t r = i % m;
    return r < 0 ? r + m : r;
}

TEST(SpectrumModulo, GivesTheRemainderOfADivisionForEveryDividend)
{
    // Multiples and their neighbours (where the product with the reciprocal lands just below a
    // whole quotient), both signs, the ends of the exact reach and beyond it.
    const int64_t reach = int64_t(1) << 31;
    for (const int32_t m : {1, 2, 3, 7, 360, 720, 1000, 65535, 2147483647}) {
        SCOPED_TRACE(m);
        const spectrum_colour::TModulo modulo(m);
        std::vector<int64_t> dividends = {0, 1, -1, reach, -reach, reach - 1, -reach + 1, reach + 1, -reach - 1,
                                          int64_t(1) << 40, -(int64_t(1) << 40), INT64_MAX, INT64_MIN + 1};
        for (int64_t k = -3000; k <= 3000; ++k)
            for (int64_t d = -1; d <= 1; ++d)
                dividends.push_back(k * m + d);
        for (int64_t k = 1; k < 1000; ++k)
            for (int64_t d = -1; d <= 1; ++d)
                dividends.push_back((reach / m - k) * m + d);
        for (int64_t i = -100000; i <= 100000; i += 7)
            dividends.push_back(i * 9973);
        for (const int64_t i : dividends)
            ASSERT_EQ(modulo.Of(i), Remainder(i, m)) << i;
    }
}

#if defined(__SSE2__)
namespace lanes = spectrum_colour::lanes;

TColour ColourOf(__m128i v)
{
    alignas(16) int32_t c[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(c), v);
    return TColour{c[0], c[1], c[2]};
}

bool Same(const TColour& a, const TColour& b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// The channels a halo and a picture take on their way: the picture's bytes, halos of the
// additive and inverted modes beyond 0..255, and bands pushing them further.
const int32_t kPictureValues[] = {0, 1, 64, 126, 127, 128, 129, 200, 254, 255};
const int32_t kHaloValues[] = {-300, -74, -1, 0, 1, 100, 127, 128, 181, 254, 255, 256, 300, 510, 565};

TEST(SpectrumLanes, InvertTowardsGivesTheStepsOfEveryChannelAlone)
{
    for (const bool dark : {false, true})
        for (const float k : {0.0f, 0.013f, 0.3f, 0.5f, 0.99999f, 1.0f, 3.3333f})
            for (const int32_t p : kPictureValues)
                for (const int32_t h : kHaloValues) {
                    TColour picture{p, 255 - p, p / 2}, halo{h, 255 - h, h / 3};
                    __m128i pictureLanes = lanes::Of(picture), haloLanes = lanes::Of(halo);
                    spectrum_colour::InvertTowards(picture, halo, k, dark);
                    lanes::InvertTowards(pictureLanes, haloLanes, k, dark);
                    ASSERT_TRUE(Same(ColourOf(pictureLanes), picture)) << p << " " << h << " " << k << dark;
                    ASSERT_TRUE(Same(ColourOf(haloLanes), halo)) << p << " " << h << " " << k << dark;
                }
}

TEST(SpectrumLanes, BandsClampsAndBlendsGiveTheStepsOfEveryChannelAlone)
{
    for (const int32_t h : kHaloValues)
        for (const int32_t offset : {-33, -1, 0, 17, 55})
            for (const bool clampFlag : {false, true}) {
                TColour halo{h, h + 200, h - 200};
                __m128i haloLanes = lanes::Of(halo);
                spectrum_colour::AddBand(halo, offset, clampFlag);
                lanes::AddBand(haloLanes, offset, clampFlag);
                ASSERT_TRUE(Same(ColourOf(haloLanes), halo)) << h << " " << offset << clampFlag;
                displaced::ClampColour(halo);
                ASSERT_TRUE(Same(ColourOf(lanes::Clamped(haloLanes)), halo)) << h << " " << offset << clampFlag;
            }
    for (const float a : {0.0f, 1.0e-7f, 0.1f, 0.33f, 0.5f, 0.77f, 0.9f, 0.999f, 1.0f})
        for (const int32_t p : kPictureValues)
            for (const int32_t h : kHaloValues) {
                const TColour picture{p, 255 - p, (p * 7) % 256}, halo{h, h + 255, h - 255};
                uint8_t scalar[3], inLanes[4] = {0, 0, 0, 99};
                spectrum_colour::Blend(scalar, picture, halo, a);
                lanes::Blend(inLanes, lanes::Of(picture), lanes::Of(halo), a);
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(inLanes[c], scalar[c]) << p << " " << h << " " << a << " channel " << c;
                ASSERT_EQ(inLanes[3], 99);  // the fourth lane is never stored
            }
    const uint8_t pixel[3] = {7, 128, 255};
    EXPECT_TRUE(Same(ColourOf(lanes::Bytes(pixel)), TColour{7, 128, 255}));
}
#endif

}  // namespace
