// The shared displaced-sampling scheme: edge folding, bilinear reads and adaptive sub-sampling.
#include "effects/displaced_sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/shared_ctx.h"

namespace {

using displaced::FoldMirror;
using displaced::FoldMirrorInt;
using displaced::PlaceCoord;

TEST(FoldMirror, ReflectsByWholePeriods)
{
    struct Case {
        float s;
        float lo, hi;
        int32_t period;
        float expected;
    };
    const Case cases[] = {
        {5.0f, 0, 9, 10, 5.0f},      // inside: unchanged
        {-3.0f, 0, 9, 10, 3.0f},     // just below: mirrored at the lower bound
        {-13.0f, 0, 9, 10, 6.0f},    // one whole period further: lands near the upper bound
        {-23.0f, 0, 9, 10, 3.0f},    // two periods: back near the lower bound
        {12.0f, 0, 9, 10, 6.0f},     // just above: mirrored at the upper bound
        {22.0f, 0, 9, 10, 3.0f},     // one period above: near the lower bound
        {-2.5f, 0, 9, 10, 2.5f},     // fractions keep their remainder
        {5.0f, 10, 19, 10, 15.0f},   // a range that does not start at 0
        {-5.0f, 10, 19, 10, 14.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(FoldMirror(c.s, c.lo, c.hi, c.period), c.expected) << c.s;
}

TEST(FoldMirror, IntegerFoldAgreesOnWholeCoordinates)
{
    for (int64_t s = -45; s <= 55; ++s) {
        const int64_t folded = FoldMirrorInt(s, 0, 9, 10);
        EXPECT_GE(folded, 0) << s;
        EXPECT_LE(folded, 9) << s;
        EXPECT_FLOAT_EQ(float(folded), FoldMirror(float(s), 0.0f, 9.0f, 10)) << s;
    }
}

TEST(PlaceCoord, ClampsOrFoldsAndRejectsNoPositions)
{
    TMirrorAxis axis{0, 9, 10, 0.0f, 9.0f};
    float s = -5.5f;
    ASSERT_TRUE(PlaceCoord(s, false, axis, 0, 9));
    EXPECT_EQ(s, 0.0f);
    s = 120.25f;
    ASSERT_TRUE(PlaceCoord(s, false, axis, 0, 9));
    EXPECT_EQ(s, 9.0f);
    // Truncation toward zero keeps a sample just left of column 0 where it is.
    s = -0.5f;
    ASSERT_TRUE(PlaceCoord(s, false, axis, 0, 9));
    EXPECT_EQ(s, -0.5f);
    s = -3.0f;
    ASSERT_TRUE(PlaceCoord(s, true, axis, 0, 9));
    EXPECT_EQ(s, 3.0f);

    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity(), 1.0e9f, -3.0e7f}) {
        float v = bad;
        EXPECT_FALSE(PlaceCoord(v, false, axis, 0, 9)) << bad;
        v = bad;
        EXPECT_FALSE(PlaceCoord(v, true, axis, 0, 9)) << bad;
    }
}

class SamplerTest : public ::testing::Test {
protected:
    SamplerTest()
    {
        snap.Create(4, 3, 0, 0);
        work.Create(4, 3, 0, 0);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                for (int c = 0; c < 3; ++c)
                    snap.Row(y)[3 * x + c] = uint8_t(10 * x + 40 * y + c);
        work.CopyFrom(snap);
        area.firstCol = 0;
        area.lastCol = 3;
        area.firstRow = 0;
        area.lastRow = 2;
        area.mirrorX = {0, 3, 4, 0.0f, 3.0f};
        area.mirrorY = {0, 2, 3, 0.0f, 2.0f};
        area.background[0] = 1;
        area.background[1] = 2;
        area.background[2] = 3;
        sub.offX = ctx.subX.data();
        sub.offY = ctx.subY.data();
        sub.recip = ctx.recip.data();
        sub.threshold = ctx.colourThreshold;
    }

    TDib snap;
    TDib work;
    TSampleArea area;
    TSharedCtx ctx;
    TSubSamples sub;
};

TEST_F(SamplerTest, BilinearReadsBetweenPixelsAndStopsAtTheLastColumnAndRow)
{
    const TColour mid = displaced::SampleBilinear(snap, 1.5f, 0.5f, area);
    EXPECT_EQ(mid[0], 15 + 20);  // halfway between columns 1, 2 and rows 0, 1
    EXPECT_EQ(mid[2], 15 + 20 + 2);
    // On the last column and row the missing neighbours are not read.
    const TColour corner = displaced::SampleBilinear(snap, 3.75f, 2.5f, area);
    EXPECT_EQ(corner[0], 30 + 80);
}

TEST_F(SamplerTest, UndisplacedPixelsKeepTheSnapshotAndOutsideSamplesTakeTheBackground)
{
    RenderDisplaced(snap, work, area, sub, false, [](float px, float, float& dx, float& dy) {
        dx = 0.0f;
        dy = px >= 2.0f ? std::numeric_limits<float>::quiet_NaN() : 0.0f;
    });
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(work.Row(y)[0], snap.Row(y)[0]);
        EXPECT_EQ(work.Row(y)[3], snap.Row(y)[3]);
        EXPECT_EQ(work.Row(y)[6 + 0], 1);
        EXPECT_EQ(work.Row(y)[6 + 1], 2);
        EXPECT_EQ(work.Row(y)[6 + 2], 3);
    }
}

TEST_F(SamplerTest, ShiftedSampleReadsItsNeighbour)
{
    RenderDisplaced(snap, work, area, sub, false, [](float, float, float& dx, float& dy) {
        dx = -1.0f;  // every pixel shows the pixel to its right
        dy = 0.0f;
    });
    EXPECT_EQ(work.Row(1)[0], snap.Row(1)[3]);
    EXPECT_EQ(work.Row(1)[3 * 3], snap.Row(1)[3 * 3]);  // clamped at the last column
}

// The first sample is colour a, all others colour b: the distance of the two decides whether
// five or nine samples are taken.
struct AdaptiveCase {
    int distance;
    int expectedSamples;
    int expectedBlue;
};

class AdaptiveSampling : public SamplerTest, public ::testing::WithParamInterface<AdaptiveCase> {};

TEST_P(AdaptiveSampling, ThresholdDecidesBetweenFiveAndNineSamples)
{
    const AdaptiveCase c = GetParam();
    area.lastCol = 0;
    area.lastRow = 0;
    int calls = 0;
    auto displace = [&](float, float, float& dx, float& dy) {
        ++calls;
        dx = 0.25f;
        dy = 0.25f;
    };
    auto tint = [&](float px, float py, float, float, TColour& colour) {
        const bool first = px == 0.0f && py == 0.0f;
        colour[0] = first ? 100 : 100 + c.distance;
        colour[1] = 50;
        colour[2] = 50;
    };
    RenderDisplaced(snap, work, area, sub, true, displace, tint);
    EXPECT_EQ(calls, c.expectedSamples);
    EXPECT_EQ(work.Row(0)[0], c.expectedBlue);
    EXPECT_EQ(work.Row(0)[1], 50);
}

INSTANTIATE_TEST_SUITE_P(Threshold, AdaptiveSampling,
                         ::testing::Values(AdaptiveCase{30, 5, (100 + 4 * 130) / 5},
                                           AdaptiveCase{31, 9, int((100 + 8 * 131) * (1.0f / 9))},
                                           AdaptiveCase{0, 5, 100}));

TEST_F(SamplerTest, PlainQualityTakesOneSampleAndClampsTheColourTerm)
{
    area.lastCol = 0;
    area.lastRow = 0;
    int calls = 0;
    RenderDisplaced(
        snap, work, area, sub, false,
        [&](float, float, float& dx, float& dy) {
            ++calls;
            dx = 0.5f;
            dy = 0.0f;
        },
        [](float, float, float, float, TColour& colour) {
            colour[0] = 400;
            colour[1] = -20;
        });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(work.Row(0)[0], 255);
    EXPECT_EQ(work.Row(0)[1], 0);
}

}  // namespace

namespace {

// The crater stamps take the polar angle with its cosine and sine at once; they must be
// PolarAngle's angle and the library's cosine and sine of it, narrowed, on every sub-sample
// position of a wide area and on both axes.
TEST(PolarAngleDirection, IsThePolarAngleWithTheLibraryCosineAndSine)
{
    int64_t checked = 0, differing = 0;
    auto check = [&](float dx, float dy) {
        float theta = 0.0f, c = 0.0f, s = 0.0f;
        displaced::PolarAngleDirection(dx, dy, theta, c, s);
        const float angle = displaced::PolarAngle(dx, dy);
        ++checked;
        differing += theta != angle || c != float(std::cos(double(angle))) || s != float(std::sin(double(angle)));
    };
    for (float dx = -300.0f; dx <= 300.0f; dx += 0.33333334f)
        for (float dy = -300.0f; dy <= 300.0f; dy += 0.77777f)
            check(dx, dy);
    for (float v : {-1000.0f, -3.0f, -0.33333334f, 0.0f, 0.33333334f, 2.5f, 1.0e6f}) {
        check(0.0f, v);
        check(v, 0.0f);
        check(v, -0.0f);
    }
    EXPECT_GT(checked, 600000);
    EXPECT_EQ(differing, 0);
}

}  // namespace
