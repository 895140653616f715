#include "kernels/falloff_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "path_kernel_fixture.h"
#include "tools/comb_tool.h"
#include "tools/stylus_tool.h"

namespace {

using quoril_test::PathKernelCanvas;
using quoril_test::WindingStroke;

// The profile without the slope limit, entry i at e = i / 10.
float Profile(int variant, float r, float e)
{
    const float d = (r - e) / r;
    switch (variant) {
    case 0: return d / (e * 0.5f + 1.0f);
    case 1: return d / (e + 1.0f);
    case 3: return d;
    case 6: return float(std::sqrt(double(r * r - e * e))) / r;
    default: return d * d;
    }
}

TEST(FalloffTable, WeightsFollowTheProfileAndRiseByAtMostTheSlopeLimit)
{
    constexpr int32_t n = 101;  // radius 10
    for (int variant : {0, 1, 2, 3, 6, 9}) {
        for (float drag : {4.0f, 40.0f}) {
            std::vector<float> t(n);
            FillFalloffTable(t.data(), n, 10.0f, int16_t(variant), drag, false);
            const float slope = float(0.8 / double(drag));
            EXPECT_FLOAT_EQ(t[n - 1], Profile(variant, 10.0f, 10.0f)) << variant;
            for (int i = n - 2; i >= 0; --i) {
                const float raw = Profile(variant, 10.0f, float(i) / 10.0f);
                // Either the profile itself or capped at the next entry plus the limit.
                EXPECT_FLOAT_EQ(t[i], std::min(raw, t[i + 1] + slope)) << variant << " entry " << i;
            }
        }
    }
}

// Entries worked out by hand from the profiles, radius 10, where a limit of 0.2 per entry
// (drag 4) leaves them alone.
TEST(FalloffTable, EntriesOfTheProfilesWorkedOutByHand)
{
    struct Case {
        int variant;
        int entry;
        float weight;
    };
    const Case cases[] = {
        {3, 0, 1.0f},  {3, 50, 0.5f},   {3, 100, 0.0f},  // straight: d
        {0, 0, 1.0f},  {0, 20, 0.4f},                    // 0.8 / (2 x 0.5 + 1)
        {1, 10, 0.45f},                                  // 0.9 / (1 + 1)
        {2, 50, 0.25f}, {9, 50, 0.25f},                  // d x d, also for a value not listed
        {6, 60, 0.8f},  {6, 100, 0.0f},                  // sqrt(100 - 36) / 10
    };
    for (const Case& c : cases) {
        std::vector<float> t(101);
        FillFalloffTable(t.data(), 101, 10.0f, int16_t(c.variant), 4.0f, false);
        EXPECT_NEAR(t[size_t(c.entry)], c.weight, 1e-6f) << "variant " << c.variant << " entry " << c.entry;
    }
    // Variant 0 under a drag of 40: the profile falls by 0.06 per entry near the path, three
    // times the limit of 0.02, so the limit caps the entries next to the path.
    std::vector<float> steep(101);
    FillFalloffTable(steep.data(), 101, 10.0f, 0, 40.0f, false);
    EXPECT_FLOAT_EQ(steep[0], steep[1] + 0.02f);
    EXPECT_LT(steep[1], 0.99f / 1.05f);
    EXPECT_LT(steep[0], 1.0f);
    EXPECT_FLOAT_EQ(steep[100], 0.0f);
}

TEST(FalloffTable, SidewaysProfilesAreDistancesWithoutTheLimit)
{
    std::vector<float> push(101), pull(101);
    FillFalloffTable(push.data(), 101, 10.0f, 4, 2.0f, true);
    FillFalloffTable(pull.data(), 101, 10.0f, 5, 2.0f, true);
    EXPECT_FLOAT_EQ(push[0], 0.0f);
    EXPECT_FLOAT_EQ(push[100], 10.0f);
    EXPECT_NEAR(push[50], 1.25f, 1e-5f);  // (0.5)^3 x 10
    EXPECT_FLOAT_EQ(pull[0], 0.0f);
    EXPECT_NEAR(pull[50], 8.75f, 1e-5f);  // 10 - (0.5)^3 x 10
    EXPECT_FLOAT_EQ(pull[100], 10.0f);
}

TEST(CombTeeth, ThreeTeethStandOnThePathAndFourBesideIt)
{
    float tooth = 0.0f;
    for (float v : {0.0f, 8.0f, 16.0f})
        EXPECT_FLOAT_EQ(ToothDistance(v, 8.0f, false, tooth), 0.0f) << v;
    EXPECT_FLOAT_EQ(ToothDistance(3.0f, 8.0f, false, tooth), 3.0f);
    EXPECT_FLOAT_EQ(tooth, 0.0f);
    EXPECT_FLOAT_EQ(ToothDistance(5.0f, 8.0f, false, tooth), 3.0f);
    EXPECT_FLOAT_EQ(tooth, 8.0f);
    // Four teeth: at 4 and 12 pixels on either side, none on the path.
    for (float v : {4.0f, 12.0f})
        EXPECT_FLOAT_EQ(ToothDistance(v, 8.0f, true, tooth), 0.0f) << v;
    EXPECT_FLOAT_EQ(ToothDistance(0.0f, 8.0f, true, tooth), 4.0f);
}

using StylusKernel = PathKernelCanvas;

void Stylus(StylusTool& t)
{
    t.prms.x = 40;
    t.prms.y = 60;
    t.prms.size = 14;
    t.prms.size2 = 20;
    t.prms.variant = 0;
}

TEST_F(StylusKernel, RowsOnEveryCoreGiveTheBytesOfOneThread)
{
    for (int quality : {0, 1})
        for (int16_t mode : {0, 150})
            ExpectSameBytesForAnyThreads<StylusTool>(
                [&](StylusTool& t) {
                    Stylus(t);
                    t.prms.colourMode = mode;
                    t.quality = uint8_t(quality);
                },
                WindingStroke());
}

TEST_F(StylusKernel, TheFirstStepTakesItsColoursFromItsOwnLineOnly)
{
    // Rows of one colour each: a horizontal first step drags every pixel along its own row.
    MakePicture(kW, kH, [](int32_t, int32_t y) { return std::tuple<int, int, int>{y * 2, 255 - y, y * 7 % 256}; });
    StylusTool t(engine.get(), nullptr, nullptr, StylusTool::kTypeCode);
    Stylus(t);
    t.prms.y = 40;
    t.quality = 0;
    t.PrepareStroke();
    ASSERT_TRUE(t.StrokeTo(80, 40));
    EXPECT_EQ(t.segCount, 1);
    EXPECT_GT(t.trailCount, 0.0f);
    EXPECT_EQ(ChangedPixels(), 0);
    // Trail points come row by row, from the top, left to right.
    for (int32_t n = 1; n < int32_t(t.trailCount); ++n) {
        const TTrailPt& a = t.trail[n - 1];
        const TTrailPt& b = t.trail[n];
        EXPECT_TRUE(a.y < b.y || (a.y == b.y && a.x < b.x)) << n;
    }
    // Across the rows the same step does move colours.
    StylusTool down(engine.get(), nullptr, nullptr, StylusTool::kTypeCode);
    Stylus(down);
    down.prms.x = 100;
    down.prms.y = 30;
    down.quality = 0;
    down.PrepareStroke();
    ASSERT_TRUE(down.StrokeTo(100, 70));
    EXPECT_GT(ChangedPixels(), 100);
}

TEST_F(StylusKernel, ColourModeAboveOneHundredTintsBlueUpAndGreenDown)
{
    MakePicture(kW, kH, [](int32_t x, int32_t) { return std::tuple<int, int, int>{100, 100, (x * 2) % 256}; });
    StylusTool t(engine.get(), nullptr, nullptr, StylusTool::kTypeCode);
    Stylus(t);
    t.prms.colourMode = 150;
    t.prms.option = 0;
    t.quality = 0;
    t.PrepareStroke();
    ASSERT_TRUE(t.StrokeTo(80, 60));
    // On the path the colour moved farthest: B rose, G fell, R is unchanged by the tint.
    const uint8_t* p = WorkAt(70, 60);
    EXPECT_GT(p[0], 100);
    EXPECT_LT(p[1], 100);
    EXPECT_EQ(p[0] - 100, 100 - p[1]);
}

using CombKernel = PathKernelCanvas;

void Comb(CombTool& t)
{
    t.prms.x = 40;
    t.prms.y = 60;
    t.prms.size = 6;
    t.prms.size2 = 16;
    t.prms.size3 = 4;
    t.prms.strength = 7;
}

TEST_F(CombKernel, RowsOnEveryCoreGiveTheBytesOfOneThread)
{
    for (int16_t variant : {0, 4})
        ExpectSameBytesForAnyThreads<CombTool>(
            [&](CombTool& t) {
                Comb(t);
                t.prms.variant = variant;
                t.quality = 1;
            },
            WindingStroke());
}

TEST_F(CombKernel, AToothSpacingOfZeroActsAsOnePixel)
{
    MakeTexture();
    CombTool t(engine.get(), nullptr, nullptr, CombTool::kTypeCode);
    Comb(t);
    t.PrepareStroke();
    t.prms.strength = 0;  // as a stored stroke may carry it
    t.toothSpacing = 0.0f;
    t.halfWidth = 10.0f;
    t.footprintMargin = 10;
    for (const auto& [x, y] : WindingStroke())
        t.StrokeTo(x, y);
    EXPECT_FLOAT_EQ(t.ToothSpacing(), 1.0f);
    EXPECT_GT(t.trailCount, 0.0f);
}

}  // namespace
