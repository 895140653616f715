/*
 * Checks one- and two-dimensional noise through TNoiseState, which carries the input point, the
 * options and the results of a call. Because a call can also change the inputs it was given, the
 * tests set x and y again before reusing a state.
 */
#include "engine/noise.h"

#include <gtest/gtest.h>

namespace {

TEST(Noise1D, ZeroAtIntegersAndKnownValueAtAHalf)
{
    TNoiseState s;
    for (float x : {-3.0f, -1.0f, 0.0f, 1.0f, 2.0f, 17.0f}) {
        s.x = x;
        Noise1D(s);
        EXPECT_EQ(s.value, 0.0f) << x;
    }
    s.x = 0.5f;
    Noise1D(s);
    EXPECT_FLOAT_EQ(s.value, 0.27685547f);
}

TEST(Noise1D, OffsetWrapsAt256AndNegativeInputsAreSafe)
{
    TNoiseState a, b;
    a.x = b.x = 3.7f;
    // An offset of 256 must act like 0, while -300 with a negative x below checks that indexes
    // wrap from under zero too.
    b.permX = 256;
    Noise1D(a);
    Noise1D(b);
    EXPECT_EQ(a.value, b.value);
    TNoiseState n;
    n.x = -1000.25f;
    n.permX = -300;
    Noise1D(n);
    EXPECT_LT(std::abs(n.value), 3.0f);
}

TEST(SimplexNoise2D, OriginSymmetryAndOptions)
{
    TNoiseState s;
    SimplexNoise2D(s);
    EXPECT_EQ(s.value, 0.0f);

    TNoiseState pos, neg;
    pos.x = 1.3f;
    pos.y = 2.9f;
    neg.x = -1.3f;
    neg.y = -2.9f;
    SimplexNoise2D(pos);
    SimplexNoise2D(neg);
    EXPECT_EQ(pos.value, neg.value);
    // The call leaves the turned point in the state, which is why both signs give one value.
    EXPECT_EQ(neg.x, 1.3f);
    EXPECT_EQ(neg.y, 2.9f);

    TNoiseState kept;
    kept.x = 0.4f;
    kept.y = 0.8f;
    kept.dx = 5.0f;
    kept.dy = 6.0f;
    SimplexNoise2D(kept);
    // With derivatives off the old slopes 5 and 6 stay untouched.
    EXPECT_EQ(kept.dx, 5.0f);
    EXPECT_EQ(kept.dy, 6.0f);
    kept.derivatives = 1;
    SimplexNoise2D(kept);
    EXPECT_NE(kept.dx, 5.0f);

    TNoiseState turned = pos;
    turned.x = 1.3f;
    turned.y = 2.9f;
    turned.turned = 1;
    // Sine 0 and cosine 1 turn the gradients by nothing, so the value must not change.
    turned.gradSin = 0.0f;
    turned.gradCos = 1.0f;
    SimplexNoise2D(turned);
    EXPECT_EQ(turned.value, pos.value);
}

// The derivatives follow the value: a small step changes the value by about derivative x step.
TEST(SimplexNoise2D, DerivativesMatchFiniteDifferences)
{
    for (float x : {0.3f, 1.7f, 5.2f}) {
        TNoiseState a;
        a.x = x;
        a.y = 0.9f;
        a.derivatives = 1;
        SimplexNoise2D(a);
        TNoiseState b = a;
        b.x = x + 1e-3f;
        SimplexNoise2D(b);
        EXPECT_NEAR((b.value - a.value) / 1e-3f, a.dx, 0.05f * (1.0f + std::abs(a.dx)));
    }
}

}  // namespace
