// The colour steps of the spectrum effects: the remainders they wrap and reflect table positions
// with, and the three-channel lanes against the steps of one channel at a time.
#include "effects/spectrum_colour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "effects/displaced_sampler.h"

namespace {

// C++ division rounds towards zero, so % gives a negative remainder for a negative dividend;
// adding m once brings it into 0..m-1. With m = 7, -1 gives -1 and then 6, while -7 gives 0 and
// stays. m must be positive. This is the plain rule that TModulo is measured against.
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
        // k is 64 bits wide, so k * m is too: 3000 times the largest modulus is about 6.4e12, far
        // beyond an int32_t.
        for (int64_t k = -3000; k <= 3000; ++k)
            for (int64_t d = -1; d <= 1; ++d)
                dividends.push_back(k * m + d);
        // Walks down from the last multiple of m within the reach. For m = 1000 the quotient is
        // 2147483, so k = 1 starts at 2147482000. For m = 2147483647 the quotient is 1, so k = 1
        // gives zero and larger k go negative.
        for (int64_t k = 1; k < 1000; ++k)
            for (int64_t d = -1; d <= 1; ++d)
                dividends.push_back((reach / m - k) * m + d);
        // Steps of 69811 from about -997 million to 997 million, all inside the reach and not tied
        // to the multiples of m.
        for (int64_t i = -100000; i <= 100000; i += 7)
            dividends.push_back(i * 9973);
        for (const int64_t i : dividends)
            ASSERT_EQ(modulo.Of(i), Remainder(i, m)) << i;
    }
}

namespace lanes = spectrum_colour::lanes;
using lanes::TFloat4;
using lanes::TInt4;

// Takes the first three lanes and drops the fourth, so comparisons made through this helper say
// nothing about what the fourth lane holds.
TColour ColourOf(TInt4 v)
{
    return TColour{v[0], v[1], v[2]};
}

// Channel c of the four pixels whose colours are colours[0..3].
TInt4 ChannelOfFour(const TColour (&colours)[4], int c)
{
    // Turns the layout round: a TColour keeps the channels of one pixel together, while the
    // four-pixel forms want one channel of four pixels in a vector, lane l belonging to pixel l.
    return TInt4{colours[0][c], colours[1][c], colours[2][c], colours[3][c]};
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
                    // The three channels get different values, so a lane that took its neighbour's
                    // result would show: p = 200 gives 200, 55, 100 and h = -300 gives -300, 555,
                    // -100.
                    TColour picture{p, 255 - p, p / 2}, halo{h, 255 - h, h / 3};
                    // The lanes are loaded before the scalar call because that call leaves its
                    // results in picture and halo; loaded later, they would start from values
                    // already changed.
                    TInt4 pictureLanes = lanes::Of(picture), haloLanes = lanes::Of(halo);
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
                // One vector mixes channels below, inside and above the byte range: h = 100 gives
                // 100, 300 and -100. A clamp decided for the whole vector instead of for each lane
                // would fail here.
                TColour halo{h, h + 200, h - 200};
                TInt4 haloLanes = lanes::Of(halo);
                spectrum_colour::AddBand(halo, offset, clampFlag);
                lanes::AddBand(haloLanes, offset, clampFlag);
                ASSERT_TRUE(Same(ColourOf(haloLanes), halo)) << h << " " << offset << clampFlag;
                // The band's result is compared first, unclamped, because ClampColour then
                // overwrites halo with the values expected of Clamped.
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
    // 128 and 255 have the top bit set: widened as signed bytes they would come out as -128 and
    // -1.
    const uint8_t pixel[3] = {7, 128, 255};
    EXPECT_TRUE(Same(ColourOf(lanes::Bytes(pixel)), TColour{7, 128, 255}));
}

// The four-pixel forms, a pixel a lane with its own weight, against the steps of one channel of
// one pixel at a time; the bytes beyond the four pixels are not written.
TEST(SpectrumLanes, FourPixelsAtOnceGiveTheStepsOfEachPixelAlone)
{
    const float weights[] = {0.0f, 1.0e-7f, 0.013f, 0.3f, 0.5f, 0.77f, 0.99999f, 1.0f, 3.3333f};
    constexpr int kWeights = int(std::size(weights));
    constexpr int kPictures = int(std::size(kPictureValues));
    constexpr int kHalos = int(std::size(kHaloValues));
    // 9 x 10 x 15 = 1350 trials. The picture and halo indices repeat after 150 steps of t and the
    // k index after 27, so together they repeat after 1350: each lane meets every combination of
    // picture value, halo value and k exactly once. Changing a table's length or a divisor below
    // can break this.
    for (int trial = 0; trial < kWeights * kPictures * kHalos; ++trial)
        for (const bool dark : {false, true})
            for (const bool clampFlag : {false, true}) {
                TColour picture[4], halo[4];
                float k[4], a[4];
                int32_t offset[4];
                uint8_t bytes[13];
                for (int l = 0; l < 4; ++l) {
                    // The shift by 37 gives the four pixels of a group different inputs. In trial
                    // 0, t is 0, 37, 74 and 111, which picks the picture values 0, 200, 127 and 1,
                    // so a lane using another lane's data is noticed.
                    const int t = trial + 37 * l;
                    const int32_t p = kPictureValues[t % kPictures];
                    const int32_t h = kHaloValues[(t / kPictures + l) % kHalos];
                    picture[l] = TColour{p, 255 - p, (p * 7) % 256};
                    halo[l] = TColour{h, h + 200, h - 200};
                    k[l] = weights[(t / 3) % kWeights];
                    // The weights table is shared, but a blend weight is held to at most 1; 3.3333
                    // reaches only k.
                    a[l] = std::min(weights[(t / 5 + l) % kWeights], 1.0f);
                    // Gives -33, -11, 11, 33 or 55, so bands of both signs occur.
                    offset[l] = (t % 5) * 22 - 33;
                    for (int c = 0; c < 3; ++c)
                        bytes[3 * l + c] = uint8_t(picture[l][c]);
                }
                bytes[12] = 99;
                TInt4 pictureLanes[3], haloLanes[3];
                lanes::FourPixels(bytes, pictureLanes);
                for (int c = 0; c < 3; ++c)
                    haloLanes[c] = ChannelOfFour(halo, c);
                // The chain runs in the same order as the scalar steps below, each stage working
                // on what the last one left. Only the final bytes are compared, so a difference in
                // an earlier stage shows only if it survives the blend.
                lanes::InvertTowardsFour(pictureLanes, haloLanes, TFloat4{k[0], k[1], k[2], k[3]}, dark);
                lanes::AddBandFour(haloLanes, TInt4{offset[0], offset[1], offset[2], offset[3]}, clampFlag);
                // Writes over the bytes the picture was loaded from; pictureLanes already holds
                // their values.
                lanes::BlendFour(bytes, pictureLanes, haloLanes, TFloat4{a[0], a[1], a[2], a[3]});
                for (int l = 0; l < 4; ++l) {
                    spectrum_colour::InvertTowards(picture[l], halo[l], k[l], dark);
                    spectrum_colour::AddBand(halo[l], offset[l], clampFlag);
                    uint8_t scalar[3];
                    spectrum_colour::Blend(scalar, picture[l], halo[l], a[l]);
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(bytes[3 * l + c], scalar[c]) << trial << " pixel " << l << " channel " << c;
                }
                ASSERT_EQ(bytes[12], 99);
            }
}

}  // namespace
