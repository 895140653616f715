// The effects' own sine and cosine against the math library.
#include "effects/fast_trig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

TEST(FastTrig, AnglesThatAreNoNumbersGiveNoNumber)
{
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(std::isnan(fast_trig::Sin(inf)));
    EXPECT_TRUE(std::isnan(fast_trig::Cos(-inf)));
    EXPECT_TRUE(std::isnan(fast_trig::Sin(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(fast_trig::Sin(3.0e38f)));
}

}  // namespace
