// The effects' own sine and cosine against the math library.
#include "effects/fast_trig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

TEST(FastTrig, MatchesTheLibraryOverTheAnglesTheEffectsUse)
{
    for (float x = -2000.0f; x <= 2000.0f; x += 0.137f) {
        ASSERT_NEAR(fast_trig::Sin(x), float(std::sin(double(x))), 2.0e-6f) << x;
        ASSERT_NEAR(fast_trig::Cos(x), float(std::cos(double(x))), 2.0e-6f) << x;
    }
    EXPECT_EQ(fast_trig::Sin(0.0f), 0.0f);
    EXPECT_EQ(fast_trig::Cos(0.0f), 1.0f);
    EXPECT_NEAR(fast_trig::Sin(1.5707964f), 1.0f, 1e-7f);
}

// The float sine and cosine skip the series' divisions; they must still narrow to the float the
// division-based series gives, bit for bit, also next to half turns where the turn count is
// decided and at the points where a float boundary is near.
TEST(FastTrig, FloatResultsAreTheSeriesFloatBitForBit)
{
    auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof(a)) == 0 || (a != a && b != b); };
    int64_t checked = 0, differing = 0;
    std::vector<float> batch;
    auto check = [&](float x) {
        ++checked;
        differing += !same(fast_trig::Sin(x), float(fast_trig::SinOfRadians(double(x))));
        differing += !same(fast_trig::Cos(x), float(fast_trig::SinOfRadians(double(x) + kHalfPiD)));
        batch.push_back(x);
    };
    for (float x = -500.0f; x <= 500.0f; x += 0.00097f)
        check(x);
    for (int turns = -2000; turns <= 2000; ++turns) {
        // Every float around each half turn.
        float x = float((double(turns) + 0.5) * kTwoPiD);
        for (int i = 0; i < 8; ++i)
            x = std::nextafter(x, -1.0e9f);
        for (int i = 0; i < 16; ++i, x = std::nextafter(x, 1.0e9f))
            check(x);
    }
    for (float x : {0.0f, -0.0f, 1.0e-30f, -1.0e-42f, 1.5707964f, 3.1415927f, -3.1415927f, 4.712389f, 6.2831855f,
                    99999.5f, 999999.0f, 2.0e6f, 1.0e12f, std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()})
        check(x);
    EXPECT_GT(checked, 1000000);
    EXPECT_EQ(differing, 0);
    // Many at once (an odd count leaves one for the single path), in pairs of every kind.
    std::vector<float> sines(batch.size()), cosines(batch.size());
    fast_trig::SinMany(batch.data(), sines.data(), int32_t(batch.size()));
    fast_trig::CosMany(batch.data(), cosines.data(), int32_t(batch.size()));
    int64_t manyDiffering = 0;
    for (size_t i = 0; i < batch.size(); ++i) {
        manyDiffering += !same(sines[i], float(fast_trig::SinOfRadians(double(batch[i]))));
        manyDiffering += !same(cosines[i], float(fast_trig::SinOfRadians(double(batch[i]) + kHalfPiD)));
    }
    EXPECT_EQ(manyDiffering, 0);
}

TEST(FastTrig, AnglesThatAreNoNumbersGiveNoNumber)
{
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(std::isnan(fast_trig::Sin(inf)));
    EXPECT_TRUE(std::isnan(fast_trig::Cos(-inf)));
    EXPECT_TRUE(std::isnan(fast_trig::Sin(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(fast_trig::Sin(3.0e38f)));
}

}  // namespace
