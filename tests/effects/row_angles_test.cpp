// Polar angles taken many at a time for the effects that ask for them sample by sample: the bits
// of the one-at-a-time angle, and the lines of a row's samples they are kept for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "effects/displaced_sampler.h"

namespace {

uint32_t Bits(float v)
{
    uint32_t b = 0;
    std::memcpy(&b, &v, sizeof(b));
    return b;
}

// Offsets around a centre at whole and fractional steps, on both axes with signed zeros, and
// NaNs: every angle has PolarAngle's bits (0 and 3 pi / 2 on the vertical axis, wrapped into
// 0..2 pi below the horizontal one), for every length of tail.
TEST(PolarAngles, GiveThePolarAngleOfEveryOffset)
{
    std::vector<float> dx, dy;
    for (int32_t j = -120; j <= 120; ++j)
        for (int32_t i = -120; i <= 120; ++i)
            for (const float sub : {0.0f, 0.375f}) {
                dx.push_back(float(i) + sub);
                dy.push_back(float(j) - sub);
            }
    for (const float zero : {0.0f, -0.0f})
        for (const float v : {-7.5f, -1.0f, 0.0f, -0.0f, 2.0f, NAN}) {
            dx.push_back(zero);
            dy.push_back(v);
            dx.push_back(v);
            dy.push_back(zero);
        }
    for (size_t cut = 0; cut < 4; ++cut) {
        const size_t n = dx.size() - cut;
        std::vector<float> out(n, -1.0f);
        displaced::PolarAngles(dx.data(), dy.data(), out.data(), int32_t(n));
        int wrong = 0;
        for (size_t i = 0; i < n; ++i) {
            const float want = displaced::PolarAngle(dx[i], dy[i]);
            if (Bits(out[i]) != Bits(want) && !(std::isnan(want) && std::isnan(out[i])) && ++wrong <= 5)
                ADD_FAILURE() << "(" << dx[i] << ", " << dy[i] << "): " << out[i] << " want " << want;
        }
    }
}

// A plain row keeps the line of the first offset, a quality row the first five; samples at the
// other offsets (the last four of a quality pixel) are asked for one by one.
TEST(RowAngles, HoldTheLinesEveryPixelTakes)
{
    const float offX[9] = {0.0f, -0.25f, 0.25f, -0.25f, 0.25f, 0.0f, -0.5f, 0.5f, 0.0f};
    const float offY[9] = {0.0f, -0.25f, -0.25f, 0.25f, 0.25f, -0.5f, 0.0f, 0.0f, 0.5f};
    const float recip[10] = {0.0f, 1.0f, 0.5f, 1.0f / 3, 0.25f, 0.2f, 1.0f / 6, 1.0f / 7, 0.125f, 1.0f / 9};
    const TSubSamples sub{offX, offY, recip, 30};
    constexpr int32_t kColumns = 37;  // a tail after the groups of four
    constexpr float kRowY = 11.0f;
    auto offsets = [&](int32_t i, float ox, float oy, float& dx, float& dy) {
        dx = float(i) + ox - 18.0f;
        dy = kRowY - oy;
    };
    for (const bool quality : {false, true}) {
        displaced::TRowAngles angles;
        angles.Fill(sub, quality, kColumns, offsets);
        const int held = quality ? displaced::kAdaptiveSamples : 1;
        for (int k = 0; k < displaced::kMaxSamples; ++k) {
            const float* line = angles.Line(offX[k], offY[k]);
            if (k >= held) {
                EXPECT_EQ(line, nullptr) << quality << " " << k;
                continue;
            }
            ASSERT_NE(line, nullptr) << quality << " " << k;
            for (int32_t i = 0; i < kColumns; ++i) {
                float dx = 0.0f, dy = 0.0f;
                offsets(i, offX[k], offY[k], dx, dy);
                EXPECT_EQ(Bits(line[i]), Bits(displaced::PolarAngle(dx, dy))) << k << " " << i;
            }
        }
    }
    // Without sub-sample tables the only sample lies at the pixel's own place.
    displaced::TRowAngles plain;
    plain.Fill(TSubSamples{}, true, kColumns, offsets);
    ASSERT_NE(plain.Line(0.0f, 0.0f), nullptr);
    EXPECT_EQ(plain.Line(0.25f, 0.0f), nullptr);
    EXPECT_EQ(Bits(plain.Line(0.0f, 0.0f)[0]), Bits(displaced::PolarAngle(-18.0f, kRowY)));
}

// The row's distances, directions and stretches, four at a time and in the tail, against the
// formulas taken straight (double square roots narrowed), for wide and tall ellipses, a circle
// and a flat one, the centre (direction (0, 1)) included.
TEST(RowEllipseLanes, GivesTheGeometryOfEverySampleItHolds)
{
    const float offX[9] = {0.0f, -0.25f, 0.25f, -0.25f, 0.25f, 0.0f, -0.5f, 0.5f, 0.0f};
    const float offY[9] = {0.0f, -0.25f, -0.25f, 0.25f, 0.25f, -0.5f, 0.0f, 0.0f, 0.5f};
    const float recip[10] = {0.0f, 1.0f, 0.5f, 1.0f / 3, 0.25f, 0.2f, 1.0f / 6, 1.0f / 7, 0.125f, 1.0f / 9};
    const TSubSamples sub{offX, offY, recip, 30};
    constexpr int32_t kColumns = 23;
    for (const float U : {0.37f, 1.0f, 0.0f})
        for (const bool wide : {true, false})
            for (const float rowDy : {0.0f, 6.5f, -3.0f})
                for (const bool quality : {false, true}) {
                    auto offsets = [&](int32_t i, float ox, float oy, float& dx, float& dy) {
                        dx = float(i) + ox - 11.0f;
                        dy = rowDy - oy;
                    };
                    displaced::TRowEllipse ellipse;
                    ellipse.Fill(sub, quality, kColumns, offsets, U, wide);
                    for (int k = 0; k < (quality ? displaced::kAdaptiveSamples : 1); ++k)
                        for (int32_t i = 0; i < kColumns; ++i) {
                            float dx = 0.0f, dy = 0.0f;
                            offsets(i, offX[k], offY[k], dx, dy);
                            const float rho2 = dx * dx + dy * dy;
                            const float rho = float(std::sqrt(double(rho2)));
                            const float c = rho > 0.0f ? dx / rho : 0.0f;
                            const float sn = rho > 0.0f ? dy / rho : 1.0f;
                            const float stretch = wide ? U * c * c + sn * sn : c * c + U * sn * sn;
                            const int64_t at = ellipse.At(offX[k], offY[k], i);
                            ASSERT_GE(at, 0);
                            const size_t n = size_t(at);
                            EXPECT_EQ(Bits(ellipse.rho2[n]), Bits(rho2)) << k << " " << i;
                            EXPECT_EQ(Bits(ellipse.rho[n]), Bits(rho)) << k << " " << i;
                            EXPECT_EQ(Bits(ellipse.c[n]), Bits(c)) << k << " " << i;
                            EXPECT_EQ(Bits(ellipse.sn[n]), Bits(sn)) << k << " " << i;
                            EXPECT_EQ(Bits(ellipse.stretch[n]), Bits(stretch)) << U << " " << wide << " " << k << " " << i;
                            float one[5];
                            displaced::EllipseGeometryOne(dx, dy, U, wide, one[0], one[1], one[2], one[3], one[4]);
                            EXPECT_EQ(Bits(one[4]), Bits(stretch)) << k << " " << i;
                            EXPECT_EQ(Bits(one[1]), Bits(rho)) << k << " " << i;
                        }
                    EXPECT_EQ(ellipse.At(offX[7], offY[7], 0), -1);
                }
}

}  // namespace
