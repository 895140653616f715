// The effects' and tools' own sine and cosine against the math library.
#include "platform/fast_trig.h"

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

bool SameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof(a)) == 0 || (a != a && b != b); }

// Angles over the effects' range, every float around each half turn (where the turn count is
// decided), and the edges: zeros, the quick range's end, no numbers.
std::vector<float> AnglesToCheck()
{
    std::vector<float> angles;
    for (float x = -500.0f; x <= 500.0f; x += 0.00097f)
        angles.push_back(x);
    for (int turns = -2000; turns <= 2000; ++turns) {
        float x = float((double(turns) + 0.5) * kTwoPiD);
        for (int i = 0; i < 8; ++i)
            x = std::nextafter(x, -1.0e9f);
        for (int i = 0; i < 16; ++i, x = std::nextafter(x, 1.0e9f))
            angles.push_back(x);
    }
    for (float x : {0.0f, -0.0f, 1.0e-30f, -1.0e-42f, 1.5707964f, 3.1415927f, -3.1415927f, 4.712389f, 6.2831855f,
                    99999.5f, 999999.0f, 2.0e6f, 1.0e12f, std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()})
        angles.push_back(x);
    return angles;
}

// The float sine and cosine skip the series' divisions; they must still narrow to the float the
// division-based series gives, bit for bit, also next to half turns where the turn count is
// decided and at the points where a float boundary is near.
TEST(FastTrig, FloatResultsAreTheSeriesFloatBitForBit)
{
    const std::vector<float> angles = AnglesToCheck();
    int64_t differing = 0;
    for (const float x : angles) {
        differing += !SameFloat(fast_trig::Sin(x), float(fast_trig::SinOfRadians(double(x))));
        differing += !SameFloat(fast_trig::Cos(x), float(fast_trig::SinOfRadians(double(x) + kHalfPiD)));
    }
    EXPECT_GT(angles.size(), 1000000u);
    EXPECT_EQ(differing, 0);
}

// Many at once in lanes: the one-at-a-time floats bit for bit, for counts that leave every tail a
// vector can leave, in place too (a lane redone one at a time still reads its own angle), and
// nothing written past the count.
TEST(FastTrig, ManyInLanesAreTheOneAtATimeFloats)
{
    const std::vector<float> batch = AnglesToCheck();
    for (size_t dropped = 0; dropped < 8; ++dropped) {
        SCOPED_TRACE(testing::Message() << "count " << batch.size() - dropped);
        const int32_t count = int32_t(batch.size() - dropped);
        std::vector<float> sines(batch.size(), 7.0f), cosines(batch.size(), 7.0f);
        fast_trig::SinMany(batch.data(), sines.data(), count);
        fast_trig::CosMany(batch.data(), cosines.data(), count);
        int64_t manyDiffering = 0;
        for (int32_t i = 0; i < count; ++i) {
            manyDiffering += !SameFloat(sines[size_t(i)], fast_trig::Sin(batch[size_t(i)]));
            manyDiffering += !SameFloat(cosines[size_t(i)], fast_trig::Cos(batch[size_t(i)]));
        }
        EXPECT_EQ(manyDiffering, 0);
        for (size_t i = size_t(count); i < batch.size(); ++i)
            ASSERT_TRUE(sines[i] == 7.0f && cosines[i] == 7.0f) << i;
        std::vector<float> inPlace(batch.begin(), batch.begin() + count);
        fast_trig::CosMany(inPlace.data(), inPlace.data(), count);
        int64_t inPlaceDiffering = 0;
        for (int32_t i = 0; i < count; ++i)
            inPlaceDiffering += !SameFloat(inPlace[size_t(i)], cosines[size_t(i)]);
        EXPECT_EQ(inPlaceDiffering, 0);
    }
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
